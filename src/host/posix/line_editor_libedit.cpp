// Editing a typed line at a terminal with libedit (BSD editline). The library reads through
// GetCharacter below, which waits for input the way the rest of the console does, so that the
// run's interrupts end the wait; libedit's own signal handling stays off (it would hand a
// signal to the whole process group and replace the run's handlers). It is loaded only when a
// line is typed at a terminal: a run fed from a pipe or a file, as in scripts, never pays for
// loading it and the three libraries it needs, which took a quarter of a small hatch's time.
// One file, longer than most: the loading, the stop handling and the reading of keys all serve
// one editing session and share its state, which no other file may see.
#include <dlfcn.h>
#include <histedit.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <string>
#include <string_view>

#include "host/code_page.h"
#include "host/errors.h"
#include "host/posix/line_editor.h"
#include "host/posix/posix_io.h"
#include "text/text.h"

namespace zadazi::host::posix {

namespace {

// The library's functions, looked up once; without the library (not installed) none.
struct Editline {
  decltype(&::el_init) init = nullptr;
  decltype(&::el_end) end = nullptr;
  decltype(&::el_set) set = nullptr;
  decltype(&::el_wset) wset = nullptr;
  decltype(&::el_wget) wget = nullptr;
  decltype(&::el_wgets) wgets = nullptr;
  decltype(&::el_wline) wline = nullptr;
  decltype(&::el_wpush) wpush = nullptr;
  decltype(&::el_resize) resize = nullptr;
};

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

Editline LoadEditline() {
  void* library = ::dlopen(ZADAZI_LIBEDIT_SONAME, RTLD_NOW | RTLD_LOCAL);
  Editline found;
  if (library == nullptr) return {};
  const bool whole = Find(library, "el_init", found.init) && Find(library, "el_end", found.end) &&
                     Find(library, "el_set", found.set) && Find(library, "el_wset", found.wset) &&
                     Find(library, "el_wget", found.wget) && Find(library, "el_wgets", found.wgets) &&
                     Find(library, "el_wline", found.wline) && Find(library, "el_wpush", found.wpush) &&
                     Find(library, "el_resize", found.resize);
  if (whole) return found;
  ::dlclose(library);
  return {};
}

const Editline& Library() {
  static const Editline library = LoadEditline();
  return library;
}

// A byte that is not UTF-8 travels through the editor as one of these, and comes out as itself.
constexpr wchar_t kRawByteBase = 0xDC00;

enum class KeyState { text, afterEscape, inSequence, quoted };

// While a line is edited, a stop (Ctrl-Z) hands the terminal back in its own settings and takes
// the editing ones again on continuing, and a new window size is taken: shells do not restore a
// stopped program's terminal settings. Only async-signal-safe calls in the handlers.
struct termios typedSettings {};  // the terminal's settings before the edit
volatile sig_atomic_t redrawWanted = 0;
volatile sig_atomic_t resizeWanted = 0;

extern "C" void StopWhileEditing(int signal) {
  const int saved = errno;
  struct termios editing {};
  const bool known = ::tcgetattr(STDIN_FILENO, &editing) == 0;
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &typedSettings);
  struct sigaction stop {}, ours {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(signal, &stop, &ours);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);  // stopped here until continued
  ::sigaction(signal, &ours, nullptr);
  if (known) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &editing);
  redrawWanted = 1;
  errno = saved;
}

extern "C" void NoteResize(int) { resizeWanted = 1; }

struct StopHandlers {
  struct sigaction stop {}, resize {};
};

StopHandlers WatchStops() {
  StopHandlers previous;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the wait for a key ends, and the line is drawn again
  action.sa_handler = StopWhileEditing;
  ::sigaction(SIGTSTP, &action, &previous.stop);
  action.sa_handler = NoteResize;
  ::sigaction(SIGWINCH, &action, &previous.resize);
  return previous;
}

void RestoreStops(const StopHandlers& previous) {
  ::sigaction(SIGTSTP, &previous.stop, nullptr);
  ::sigaction(SIGWINCH, &previous.resize, nullptr);
}

struct Session {
  EditLine* editor = nullptr;
  bool utf8 = false;
  const std::function<bool(std::string_view)>* fits = nullptr;
  int outputFd = -1;
  std::wstring prompt;
  unsigned char endOfFileKey = 4;  // the terminal's own, read before the editor changes it
  int pendingByte = -1;            // a byte that broke a UTF-8 sequence, decoded afresh next
  std::wstring queued;             // the bytes of a broken sequence, one character each
  KeyState keys = KeyState::text;
  bool endOfInput = false;
  ErrorNumber error = kOk;
};

std::string ToBytes(std::wstring_view line, bool utf8) {
  std::string bytes;
  for (const wchar_t c : line) {
    if (c >= kRawByteBase + 0x80 && c <= kRawByteBase + 0xFF) {
      bytes += static_cast<char>(c - kRawByteBase);
    } else if (utf8) {
      AppendUtf8(bytes, static_cast<char32_t>(c));
    } else {
      bytes += static_cast<char>(c);
    }
  }
  return bytes;
}

// Bytes as the editor's characters: a byte that is not part of a valid UTF-8 character (an
// overlong form or a surrogate too) stays a byte of its own.
std::wstring ToWide(std::string_view bytes, bool utf8) {
  std::wstring wide;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const Utf8Character c = utf8 ? DecodeUtf8(bytes, i) : Utf8Character{lead, 1, lead < 0x80};
    if (c.valid) {
      wide += static_cast<wchar_t>(c.codePoint);
      i += c.taken;
    } else {
      wide += static_cast<wchar_t>(kRawByteBase + lead);
      i += 1;
    }
  }
  return wide;
}

Session& SessionOf(EditLine* editor) {
  Session* session = nullptr;
  Library().wget(editor, EL_CLIENTDATA, &session);
  return *session;
}

wchar_t* Prompt(EditLine* editor) { return SessionOf(editor).prompt.data(); }

// One byte of the terminal: 1, 0 at its end, -1 when an interrupt or a failure ended the wait.
int ReadByte(Session& session, unsigned char& byte) {
  if (session.pendingByte >= 0) {
    byte = static_cast<unsigned char>(session.pendingByte);
    session.pendingByte = -1;
    return 1;
  }
  for (;;) {
    if (resizeWanted != 0) {
      resizeWanted = 0;
      Library().resize(session.editor);
      redrawWanted = 1;
    }
    if (redrawWanted != 0) {
      redrawWanted = 0;
      // From the start of the cursor's row: right for the one row a description takes.
      WriteToFd(session.outputFd, "\r");
      Library().set(session.editor, EL_REFRESH);
    }
    if (!WaitForInput(STDIN_FILENO)) break;
    // A stop or a new size ends the wait too; the line is drawn again before the next key.
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 0) == 0) continue;
    const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR && errno != EAGAIN) {
      session.error = ErrorFromErrno(errno, kDiskReadError, nullptr);
      return -1;
    }
  }
  session.error = kDiskReadError;  // the run sees the interrupt first
  errno = EINTR;
  return -1;
}

// One character of the terminal, decoded from UTF-8 where the terminal uses it.
int ReadCharacter(Session& session, wchar_t& character) {
  if (!session.queued.empty()) {
    character = session.queued.front();
    session.queued.erase(0, 1);
    return 1;
  }
  unsigned char lead = 0;
  const int got = ReadByte(session, lead);
  if (got <= 0) return got;
  const std::size_t length =
      !session.utf8 || lead < 0xC2 ? 1 : lead >= 0xF5 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (lead < 0x80 || length == 1) {
    character = lead < 0x80 ? static_cast<wchar_t>(lead) : static_cast<wchar_t>(kRawByteBase + lead);
    return 1;
  }
  std::string bytes(1, static_cast<char>(lead));
  while (bytes.size() < length) {
    unsigned char next = 0;
    const int more = ReadByte(session, next);
    if (more < 0) return more;
    if (more == 0 || (next & 0xC0) != 0x80) {
      if (more != 0) session.pendingByte = next;
      break;
    }
    bytes += static_cast<char>(next);
  }
  session.queued = ToWide(bytes, true);
  character = session.queued.front();
  session.queued.erase(0, 1);
  return 1;
}

bool IsTypedText(wchar_t c) { return c >= 0x20 && c != 0x7F; }

// A terminal in bracketed paste mode sends these around a pasted text. They are no keys: the
// editor would take their digits and "~" for typed text.
constexpr std::wstring_view kPasteStart = L"\x1b[200~";
constexpr std::wstring_view kPasteEnd = L"\x1b[201~";

// After an escape: reads on while what came may still be a paste marker. True when it was one,
// which is then dropped; otherwise what was read after the escape comes next, as it came.
bool SkippedPasteMarker(Session& session) {
  std::wstring read(1, L'\x1b');
  while (read.size() < kPasteStart.size()) {
    wchar_t c = 0;
    if (ReadCharacter(session, c) <= 0) break;
    read += c;
    if (!kPasteStart.starts_with(read) && !kPasteEnd.starts_with(read)) break;
  }
  if (read == kPasteStart || read == kPasteEnd) return true;
  session.queued.insert(0, read.substr(1));
  return false;
}

// Whether the key is one that inserts itself: not a control, and not part of an escape
// sequence (the cursor keys send ESC [ D and the like, whose letters must pass).
bool InsertsItself(KeyState& keys, wchar_t c) {
  switch (keys) {
    case KeyState::afterEscape:
      keys = c == L'[' || c == L'O' ? KeyState::inSequence : KeyState::text;
      return false;
    case KeyState::inSequence:
      if (c >= 0x40 && c <= 0x7E) keys = KeyState::text;
      return false;
    case KeyState::quoted:
      keys = KeyState::text;
      return true;
    case KeyState::text:
      if (c == 0x1B) keys = KeyState::afterEscape;
      if (c == 0x16) keys = KeyState::quoted;  // Ctrl-V inserts the next key as it is
      return IsTypedText(c);
  }
  return false;
}

int GetCharacter(EditLine* editor, wchar_t* out) {
  Session& session = SessionOf(editor);
  for (;;) {
    wchar_t c = 0;
    const int got = ReadCharacter(session, c);
    if (got <= 0) return got;
    if (c == 0x1B && session.keys == KeyState::text && SkippedPasteMarker(session)) continue;
    const LineInfoW* line = Library().wline(editor);
    const bool empty = line->lastchar == line->buffer;
    if (session.keys == KeyState::text && c == session.endOfFileKey && empty) {
      session.endOfInput = true;
      return 0;
    }
    if (InsertsItself(session.keys, c)) {
      std::wstring longer(line->buffer, line->lastchar);
      longer += c;
      if (!(*session.fits)(ToBytes(longer, session.utf8))) {
        WriteToFd(session.outputFd, "\a");  // full: the key is not taken
        continue;
      }
    }
    *out = c;
    return 1;
  }
}

void BindKeys(EditLine* editor) {
  Library().set(editor, EL_EDITOR, "emacs");
  // What terminals send for Home, End and Delete, whatever the terminal description says.
  const char* const keys[][2] = {
      {"\033[H", "ed-move-to-beg"},  {"\033OH", "ed-move-to-beg"},      {"\033[1~", "ed-move-to-beg"},
      {"\033[7~", "ed-move-to-beg"}, {"\033[F", "ed-move-to-end"},      {"\033OF", "ed-move-to-end"},
      {"\033[4~", "ed-move-to-end"}, {"\033[8~", "ed-move-to-end"},     {"\033[3~", "ed-delete-next-char"},
      {"\033[C", "ed-next-char"},    {"\033[D", "ed-prev-char"},        {"\033OC", "ed-next-char"},
      {"\033OD", "ed-prev-char"},    {"^D", "ed-delete-next-char"},
  };
  for (const auto& key : keys) Library().set(editor, EL_BIND, key[0], key[1], nullptr);
}

}  // namespace

bool CanEditLines() { return Library().init != nullptr; }

EditedLine EditTypedLine(int outputFd, std::string_view prompt, std::string_view startWith, bool utf8,
                         const std::function<bool(std::string_view)>& fits) {
  if (!CanEditLines()) return {std::string(), false, kFileNotOpen};
  Session session;
  session.utf8 = utf8;
  session.fits = &fits;
  session.outputFd = outputFd;
  session.prompt = ToWide(prompt, utf8);
  if (::tcgetattr(STDIN_FILENO, &typedSettings) != 0) return {std::string(), false, kFileNotOpen};
  if (typedSettings.c_cc[VEOF] != _POSIX_VDISABLE) session.endOfFileKey = typedSettings.c_cc[VEOF];

  // The library draws wide characters in the terminal's code set; the program itself keeps to
  // the "C" locale, so it is set for the edit alone.
  if (utf8) std::setlocale(LC_CTYPE, "");
  FILE* output = outputFd == STDOUT_FILENO ? stdout : stderr;
  // The library's own complaints (a terminal type it does not know, say) would break into the
  // prompt's line; it manages with a plain terminal then.
  char complaints[256];
  FILE* discard = ::fmemopen(complaints, sizeof complaints, "w");
  EditLine* editor = Library().init("zadazi", stdin, output, discard != nullptr ? discard : stderr);
  if (editor == nullptr) {
    if (discard != nullptr) std::fclose(discard);
    std::setlocale(LC_CTYPE, "C");
    return {std::string(), false, kFileNotOpen};
  }
  session.editor = editor;
  Library().set(editor, EL_SIGNAL, 0);
  Library().wset(editor, EL_CLIENTDATA, &session);
  Library().wset(editor, EL_GETCFN, GetCharacter);
  Library().wset(editor, EL_PROMPT, Prompt);
  BindKeys(editor);
  std::wstring start;
  for (const wchar_t c : ToWide(startWith, utf8)) start += IsTypedText(c) ? c : L' ';
  if (!start.empty()) Library().wpush(editor, start.c_str());

  // The editor draws the prompt with the line, from the start of the line.
  WriteToFd(outputFd, "\r");
  redrawWanted = 0;
  resizeWanted = 0;
  const StopHandlers previous = WatchStops();
  int count = 0;
  const wchar_t* typed = Library().wgets(editor, &count);
  RestoreStops(previous);
  EditedLine result;
  if (typed != nullptr && count > 0 && session.error == kOk && !session.endOfInput) {
    std::wstring_view line(typed, static_cast<std::size_t>(count));
    if (!line.empty() && line.back() == L'\n') line.remove_suffix(1);
    result.text = ToBytes(line, utf8);
  } else {
    result.endOfInput = session.error == kOk;
    result.error = session.error;
  }
  Library().end(editor);
  if (discard != nullptr) std::fclose(discard);
  std::setlocale(LC_CTYPE, "C");
  return result;
}

}  // namespace zadazi::host::posix
