/*
 * Reads, writes, lists and creates files over POSIX calls, returning failures as `FileError`
 * values built from `errno`. Descriptors are held by `UniqueFd`, so early returns close them.
 * Plain writes go straight into the target, whereas the atomic and create-once writes finish and
 * sync a separate file first and only then give it the final name. Both sync the parent folder
 * afterwards, so that the new name is on disk too. Since errors are read from `errno`, cleanup
 * that could change it has to come after the error is captured.
 */
#include "base/files.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/try.h"
#include "base/uuid.h"

namespace base {
namespace {

// Call this straight after the failing call, before anything else can overwrite `errno`.
std::unexpected<FileError> failure(const std::string& path) {
  return std::unexpected(FileError::last(path));
}

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result can always be opened as
// a folder.
std::string parent_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

/// Where `write_atomic` names the new contents of `path` before they replace the old.
std::string unfinished_name(const std::string& path) {
  return path + '.' + Uuid::random().text() + ".tmp";
}

bool is_unfinished_name(std::string_view name, std::string_view file) {
  constexpr std::string_view kSuffix = ".tmp";
  constexpr std::size_t kUuidSize = 36;  // As `Uuid::text` writes one.
  // The length is compared first, which keeps the index and the `substr` below in range. For
  // "a.txt" a match has 5 + 1 + 36 + 4 = 46 characters.
  if (name.size() != file.size() + 1 + kUuidSize + kSuffix.size() || !name.starts_with(file) ||
      name[file.size()] != '.' || !name.ends_with(kSuffix))
    return false;
  return Uuid::parse(name.substr(file.size() + 1, kUuidSize)).has_value();
}

}  // namespace

FileError FileError::last(std::string path) {
  return {std::move(path), errno};
}

bool FileError::is_not_found() const {
  return code == ENOENT;
}

std::string FileError::message() const {
  // A reason given by the caller replaces the system's text for the code.
  return path + ": " + (reason.empty() ? std::generic_category().message(code) : reason);
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) close(fd_);
}

FileResult<UniqueFd> open_file(const std::string& path, int flags, unsigned mode) {
  UniqueFd file(TEMP_FAILURE_RETRY(open(path.c_str(), flags | O_CLOEXEC, mode)));
  if (!file) return failure(path);
  return file;
}

// One `write` may take only part of the bytes, so the loop goes on with the remainder. On false,
// `errno` tells why, and some of the bytes may already be written.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = TEMP_FAILURE_RETRY(write(fd, bytes.data(), bytes.size()));
    if (written < 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

FileResult<std::string> read_file(const std::string& path) {
  TRY_ASSIGN(UniqueFd file, open_file(path, O_RDONLY));
  std::string contents;
  char buffer[16384];
  while (ssize_t size = TEMP_FAILURE_RETRY(read(file.get(), buffer, sizeof buffer))) {
    if (size < 0) return failure(path);
    contents.append(buffer, size);
  }
  return contents;
}

FileResult<UniqueFd> open_regular_file(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here before its type could be
  // checked. O_NOFOLLOW makes a link as the last part of the path fail with ELOOP, and O_NOCTTY
  // keeps a terminal from becoming the process's own.
  auto file = open_file(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (!file && file.error().code == ELOOP) {
    return std::unexpected(FileError{path, ELOOP, "is a symbolic link, not a file"});
  }
  if (!file) return file;
  struct stat status;
  // The open descriptor is examined rather than the path, so the answer holds for the very file
  // that will be read.
  if (fstat(file->get(), &status) != 0) return failure(path);
  if (!S_ISREG(status.st_mode)) {
    return std::unexpected(FileError{path, EINVAL,
                                     S_ISDIR(status.st_mode)
                                         ? "is a folder, not a file"
                                         : "is a FIFO, socket or device, not a file"});
  }
  return file;
}

FileResult<std::string> read_at_most(int fd, const std::string& path, std::size_t limit) {
  std::string contents;
  char buffer[16384];
  while (ssize_t size = TEMP_FAILURE_RETRY(read(fd, buffer, sizeof buffer))) {
    if (size < 0) return failure(path);
    // Checked before appending, so `contents` never exceeds the limit; a file of exactly `limit`
    // bytes is still accepted.
    if (contents.size() + static_cast<std::size_t>(size) > limit) {
      return std::unexpected(
          FileError{path, EFBIG, "is larger than " + std::to_string(limit) + " bytes"});
    }
    contents.append(buffer, size);
  }
  return contents;
}

FileResult<std::string> read_regular_file(const std::string& path, std::size_t limit) {
  TRY_ASSIGN(const UniqueFd file, open_regular_file(path));
  return read_at_most(file.get(), path, limit);
}

FileResult<std::vector<std::string>> list_folder(const std::string& path) {
  DIR* folder = opendir(path.c_str());  // close-on-exec
  if (!folder) return failure(path);
  std::vector<std::string> names;
  for (;;) {
    // `readdir` returns null both at the end and on failure, and only a changed `errno` tells them
    // apart.
    errno = 0;
    const dirent* entry = readdir(folder);
    if (!entry) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // Saved first because `closedir` may change it.
  const int error = errno;
  closedir(folder);
  if (error != 0) return std::unexpected(FileError{path, error});
  return names;
}

FileResult<void> write_file(const std::string& path, std::string_view contents) {
  // O_TRUNC empties the old file at once, so a failure from here on leaves it empty or partly
  // written.
  TRY_ASSIGN(UniqueFd file, open_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666));
  if (!write_all(file.get(), contents)) return failure(path);
  return {};
}

FileResult<void> write_atomic(const std::string& path, std::string_view contents) {
  // The folder is opened before anything is written: it is where the nameless file is made, and it
  // is synced at the end.
  TRY_ASSIGN(UniqueFd folder, open_file(parent_of(path), O_RDONLY | O_DIRECTORY));
  const std::string temporary = unfinished_name(path);
  // A file without a name leaves nothing behind if the process dies while it is written; it is
  // named only once whole, just before it takes the old one's place. Where the file system or
  // /proc can't make one, it is written under its temporary name.
  const auto named_whole = [&](bool nameless) {
    UniqueFd file(TEMP_FAILURE_RETRY(
        nameless ? openat(folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)
                 : open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)));
    // The contents must reach the disk before the rename, or a crash could leave the final name on
    // an incomplete file.
    if (!file || !write_all(file.get(), contents) || fsync(file.get()) != 0) return false;
    if (!nameless) return true;
    // A nameless file is given a name by linking its /proc entry, which AT_SYMLINK_FOLLOW resolves
    // to the file itself.
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0;
  };
  if (!(named_whole(true) || named_whole(false)) ||
      std::rename(temporary.c_str(), path.c_str()) != 0) {
    // Captured before `unlink`, which may set `errno` itself.
    auto error = failure(path);
    unlink(temporary.c_str());
    return error;
  }
  // Some file systems can't sync a folder.
  if (fsync(folder.get()) != 0 && errno != EINVAL) return failure(path);
  return {};
}

// Must not run while `path` is being written, since it would also delete a temporary file about to
// be renamed. A folder that can't be listed counts as empty.
void remove_unfinished_writes(const std::string& path) {
  const std::string folder = parent_of(path);
  // Without a slash, `rfind` gives `npos`, and adding 1 wraps to 0, so the whole path is the name.
  const std::string file = path.substr(path.rfind('/') + 1);
  for (const std::string& name : list_folder(folder).value_or(std::vector<std::string>{})) {
    if (!is_unfinished_name(name, file)) continue;
    std::string unfinished = folder;
    (unfinished += '/') += name;
    unlink(unfinished.c_str());
  }
}

// Returns true if the file was created and false if the name was already taken, in which case the
// existing file is left as it was.
FileResult<bool> create_whole(const std::string& path, std::string_view contents) {
  TRY_ASSIGN(UniqueFd folder, open_file(parent_of(path), O_RDONLY | O_DIRECTORY));
  // A link, unlike a rename, fails where the name is taken. Where the file system or /proc can't
  // make a file without a name, it is written under a temporary one.
  const auto link_whole = [&](bool nameless) {
    const std::string temporary = unfinished_name(path);
    UniqueFd file(TEMP_FAILURE_RETRY(
        nameless ? openat(folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)
                 : open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)));
    if (!file) return false;
    const std::string from = nameless ? "/proc/self/fd/" + std::to_string(file.get()) : temporary;
    const bool linked = write_all(file.get(), contents) && fsync(file.get()) == 0 &&
                        linkat(AT_FDCWD, from.c_str(), AT_FDCWD, path.c_str(),
                               nameless ? AT_SYMLINK_FOLLOW : 0) == 0;
    // The caller decides by `errno` whether the name was taken, so it has to survive the `unlink`.
    const int error = errno;
    if (!nameless) unlink(temporary.c_str());
    errno = error;
    return linked;
  };
  // EEXIST is final; any other failure of the nameless way leads to a second try with a temporary
  // name.
  if (!link_whole(true) && (errno == EEXIST || !link_whole(false))) {
    if (errno == EEXIST) return false;
    return failure(path);
  }
  // Some file systems can't sync a folder.
  if (fsync(folder.get()) != 0 && errno != EINVAL) return failure(path);
  return true;
}

// Creates missing parents first: for "a/b" with neither present, the recursion stops at ".", then
// makes "a" and "a/b". Folders that already exist keep their mode.
FileResult<void> create_private_folders(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return {};
    return std::unexpected(FileError{path, ENOTDIR});
  }
  if (errno != ENOENT || path == ".") return failure(path);
  TRY(create_private_folders(parent_of(path)));
  // EEXIST is accepted because another process may have made the folder since the `stat`.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return failure(path);
  return {};
}

}  // namespace base
