// What the Windows console and file system share: the one error translation and a full write.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "host/errors.h"

namespace zadazi::host::windows {

// `fallback` is the number for an unexpected failure of this kind of operation:
// kDiskReadError for reads, kDiskWriteError for writes, kAccessDenied for everything else.
ErrorNumber ErrorFromWin32(DWORD err, ErrorNumber fallback);

// A code page 866 path as Win32 takes it; none for a path with a NUL, which would be cut short.
std::optional<std::wstring> Wide(const std::string& path);

// UTF-16 text as code page 866 bytes, exactly: each character code page 866 lacks becomes
// kLostCharacter, never a look-alike.
std::string Narrow(const std::wstring& wide);

// Writes all bytes to the handle, going on after partial writes.
ErrorNumber WriteToHandle(HANDLE handle, std::string_view bytes);

// True for a handle of a console (not a file or pipe).
bool IsConsole(HANDLE handle);
// Puts the console's code pages back as they were before the run; safe to call again.
void RestoreConsole();

// ReadFile on the main thread that an interrupt cancels: once one is pending it fails with
// ERROR_OPERATION_ABORTED, also when it came while the read was waiting.
bool ReadUnlessInterrupted(HANDLE handle, void* buffer, DWORD size, DWORD& got);
// The same for ReadConsoleW on a console: the typed characters as the console holds them, with
// no code page between, size and got in UTF-16 units.
bool ReadConsoleUnlessInterrupted(HANDLE console, wchar_t* buffer, DWORD size, DWORD& got);

}  // namespace zadazi::host::windows
