// The FILE_ID.DIZ inside an archive, read with libarchive: every format that holds files, read
// through the platform layer's file calls, nothing unpacked to disk. The library is loaded by
// the first run that reads an archive, so that no other run pays for its start.
#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "files/files.h"
#include "host/file_system.h"
#include "host/libraries.h"
#include "text/text.h"

namespace zadazi {

namespace {

// The library's functions this reader calls.
#define ZADAZI_ARCHIVE_FUNCTIONS(X)                                                                       \
  X(archive_read_new) X(archive_read_free) X(archive_read_support_filter_gzip)                          \
  X(archive_read_support_filter_bzip2) X(archive_read_support_filter_xz) X(archive_read_support_filter_lzma) \
  X(archive_read_support_filter_lzip) X(archive_read_support_filter_zstd) X(archive_read_support_filter_lz4) \
  X(archive_read_support_filter_compress)                                                               \
  X(archive_read_support_format_7zip) X(archive_read_support_format_cab)                                \
  X(archive_read_support_format_cpio) X(archive_read_support_format_iso9660)                            \
  X(archive_read_support_format_lha) X(archive_read_support_format_rar)                                 \
  X(archive_read_support_format_rar5) X(archive_read_support_format_tar)                                \
  X(archive_read_support_format_xar) X(archive_read_support_format_zip) X(archive_read_set_callback_data) \
  X(archive_read_set_read_callback) X(archive_read_set_skip_callback) X(archive_read_set_seek_callback) \
  X(archive_read_open1) X(archive_read_next_header) X(archive_read_data) X(archive_format)               \
  X(archive_error_string) X(archive_set_error) X(archive_entry_pathname) X(archive_entry_filetype)

struct ArchiveLibrary {
#define ZADAZI_DECLARE(name) decltype(&::name) name = nullptr;
  ZADAZI_ARCHIVE_FUNCTIONS(ZADAZI_DECLARE)
#undef ZADAZI_DECLARE
  std::string problem;  // why it can't be used; empty when every function was found
};

ArchiveLibrary LoadArchiveLibrary() {
  ArchiveLibrary lib;
  const host::Library& loaded = host::LoadSharedLibrary(ZADAZI_LIBARCHIVE_SONAME);
  if (loaded.handle == nullptr) {
    lib.problem = loaded.problem;
    return lib;
  }
#define ZADAZI_LOAD(name)                                                               \
  lib.name = reinterpret_cast<decltype(lib.name)>(host::SharedLibraryFunction(loaded, #name)); \
  if (lib.name == nullptr && lib.problem.empty()) lib.problem = ZADAZI_LIBARCHIVE_SONAME " lacks " #name;
  ZADAZI_ARCHIVE_FUNCTIONS(ZADAZI_LOAD)
#undef ZADAZI_LOAD
  return lib;
}

const ArchiveLibrary& Archives() {
  static const ArchiveLibrary lib = LoadArchiveLibrary();
  return lib;
}

constexpr std::size_t kReadBlock = 64 * 1024;

// The archive's file as libarchive's callbacks see it.
struct ArchiveFile {
  host::File file;
  std::uint64_t size = 0;
  std::uint64_t position = 0;
  std::vector<char> block = std::vector<char>(kReadBlock);
  host::ErrorNumber error = host::kOk;
};

la_ssize_t ReadBlock(struct archive* archive, void* data, const void** buffer) {
  auto& file = *static_cast<ArchiveFile*>(data);
  const host::ReadResult read = host::ReadSome(file.file, file.block);
  if (read.error != host::kOk) {
    file.error = read.error;
    Archives().archive_set_error(archive, EIO, "read error %d", static_cast<int>(read.error));
    return -1;
  }
  file.position += read.count;
  *buffer = file.block.data();
  return static_cast<la_ssize_t>(read.count);
}

la_int64_t SeekTo(struct archive* archive, void* data, la_int64_t offset, int whence) {
  auto& file = *static_cast<ArchiveFile*>(data);
  const la_int64_t base = whence == SEEK_SET ? 0
                          : whence == SEEK_CUR ? static_cast<la_int64_t>(file.position)
                                               : static_cast<la_int64_t>(file.size);
  const la_int64_t target = base + offset;
  if (target < 0) return ARCHIVE_FATAL;
  const host::ErrorNumber error = host::SetReadPosition(file.file, static_cast<std::uint64_t>(target));
  if (error != host::kOk) {
    file.error = error;
    Archives().archive_set_error(archive, EIO, "seek error %d", static_cast<int>(error));
    return ARCHIVE_FATAL;
  }
  file.position = static_cast<std::uint64_t>(target);
  return target;
}

la_int64_t SkipAhead(struct archive* archive, void* data, la_int64_t request) {
  auto& file = *static_cast<ArchiveFile*>(data);
  const la_int64_t room = static_cast<la_int64_t>(file.size > file.position ? file.size - file.position : 0);
  const la_int64_t skip = request < room ? request : room;
  return SeekTo(archive, data, skip, SEEK_CUR) < 0 ? -1 : skip;
}

// Outside any folder, in any case; a leading "./" as tar writes it counts as none.
bool IsFileIdDiz(std::string_view name) {
  if (name.starts_with("./")) name.remove_prefix(2);
  return UpperCaseText(name) == "FILE_ID.DIZ";
}

struct ArchiveReader {
  struct archive* archive = Archives().archive_read_new();
  ~ArchiveReader() { Archives().archive_read_free(archive); }
};

std::string Detail(struct archive* archive) {
  const char* text = Archives().archive_error_string(archive);
  return text == nullptr ? std::string("no reason given") : BlankControlBytes(text);
}

// Every format that holds files, and the compressions of a .tar.gz and its kin that the library
// unpacks itself: never one it would hand to an outside program (lrzip, lzop, grzip), which an
// archive's first bytes would then choose and start. Not a list of names (mtree), which a plain
// text file would pass for.
void SupportArchiveFormats(struct archive* archive) {
  Archives().archive_read_support_filter_gzip(archive);
  Archives().archive_read_support_filter_bzip2(archive);
  Archives().archive_read_support_filter_xz(archive);
  Archives().archive_read_support_filter_lzma(archive);
  Archives().archive_read_support_filter_lzip(archive);
  Archives().archive_read_support_filter_zstd(archive);
  Archives().archive_read_support_filter_lz4(archive);
  Archives().archive_read_support_filter_compress(archive);
  Archives().archive_read_support_format_7zip(archive);
  Archives().archive_read_support_format_cab(archive);
  Archives().archive_read_support_format_cpio(archive);
  Archives().archive_read_support_format_iso9660(archive);
  Archives().archive_read_support_format_lha(archive);
  Archives().archive_read_support_format_rar(archive);
  Archives().archive_read_support_format_rar5(archive);
  Archives().archive_read_support_format_tar(archive);
  Archives().archive_read_support_format_xar(archive);
  Archives().archive_read_support_format_zip(archive);
}

// The first FILE_ID.DIZ's bytes, from the archive just opened.
DizText FindDiz(struct archive* archive, const host::ErrorNumber& readError) {
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int next = Archives().archive_read_next_header(archive, &entry);
    if (next == ARCHIVE_EOF) return {{}, DizProblem::missing, {}, host::kOk};
    if (next < ARCHIVE_WARN) return {{}, DizProblem::damaged, Detail(archive), readError};
    const char* name = Archives().archive_entry_pathname(entry);
    if (name == nullptr || Archives().archive_entry_filetype(entry) != AE_IFREG || !IsFileIdDiz(name)) continue;
    DizText diz;
    char chunk[4096];
    for (;;) {
      const la_ssize_t got = Archives().archive_read_data(archive, chunk, sizeof chunk);
      if (got < 0) return {{}, DizProblem::damaged, Detail(archive), readError};
      if (got == 0) return diz;
      diz.bytes.append(chunk, static_cast<std::size_t>(got));
      if (diz.bytes.size() > kMaxDizBytes) return {{}, DizProblem::tooLarge, {}, host::kOk};
    }
  }
}

}  // namespace

DizText ReadFileIdDiz(const std::string& archivePath) {
  if (!Archives().problem.empty()) return {{}, DizProblem::noArchiveSupport, Archives().problem, host::kOk};
  DizText result;
  ArchiveFile file;
  host::OpenResult opened = host::OpenForReading(archivePath);
  if (opened.error != host::kOk) return {{}, DizProblem::unreadable, {}, opened.error};
  // A file that ends too soon is damaged; one that could not be read is the read's failure.
  file.file = opened.file;
  const host::SizeResult size = host::FileSize(file.file);
  file.size = size.size;
  ArchiveReader reader;
  if (reader.archive == nullptr) {
    static_cast<void>(host::CloseFile(file.file));  // only read: its close loses nothing
    throw std::bad_alloc();
  }
  SupportArchiveFormats(reader.archive);
  Archives().archive_read_set_callback_data(reader.archive, &file);
  Archives().archive_read_set_read_callback(reader.archive, ReadBlock);
  Archives().archive_read_set_skip_callback(reader.archive, SkipAhead);
  if (size.error == host::kOk) Archives().archive_read_set_seek_callback(reader.archive, SeekTo);
  if (Archives().archive_read_open1(reader.archive) != ARCHIVE_OK) {
    const bool recognised = Archives().archive_format(reader.archive) != 0;
    result = {{}, recognised ? DizProblem::damaged : DizProblem::notArchive, Detail(reader.archive), file.error};
  } else {
    result = FindDiz(reader.archive, file.error);
  }
  static_cast<void>(host::CloseFile(file.file));  // only read: its close loses nothing
  return result;
}

}  // namespace zadazi
