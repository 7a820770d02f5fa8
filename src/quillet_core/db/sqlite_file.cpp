/*
 * Judges from the file system alone, without the engine, whether a path can be opened as a SQLite
 * database and whether it can be written. The examination asks what the path names, then whether
 * it opens for reading, then what its size and first bytes say, and the first question that fails
 * gives the refusal its text.
 */
#include "quillet_core/db/sqlite_file.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"

namespace quillet_core::db {
namespace {

// Every SQLite database file begins with these 16 bytes.
constexpr std::string_view kHeader{"SQLite format 3\0", 16};

std::string reason(int code) {
  return code == EACCES || code == EPERM ? "permission denied" : std::strerror(code);
}

template <class... Args>
std::unexpected<std::string> refuse(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace

std::expected<SqliteFile, std::string> examine_sqlite_file(const std::string& path) {
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return refuse("there is no file at {}", path);
    return refuse("{} can't be read: {}", path, reason(errno));
  }
  if (S_ISDIR(status.st_mode)) return refuse("{} is a folder, not a SQLite database", path);
  // A FIFO is turned away before the open, which could otherwise wait for a writer.
  if (!S_ISREG(status.st_mode)) return refuse("{} is not a regular file", path);

  const auto file = base::open_file(path, O_RDONLY);
  if (!file) return refuse("{} can't be read: {}", path, reason(file.error().code));
  // Asked only after the open, so that an empty file that can't be read is refused and not given
  // as Empty.
  if (status.st_size == 0) return SqliteFile::Empty;

  char header[kHeader.size()];
  const ssize_t got = ::pread(file->get(), header, sizeof header, 0);
  if (got < 0) return refuse("{} can't be read: {}", path, reason(errno));
  // A file shorter than the header leaves a shorter view, which can't be equal: 5 bytes against
  // 16.
  if (std::string_view(header, static_cast<std::size_t>(got)) != kHeader) {
    return refuse("{} is not a SQLite database", path);
  }
  return SqliteFile::Database;
}

bool sqlite_file_writable(const std::string& path) {
  const auto slash = path.rfind('/');
  // The slash stays, so that "/a.db" gives "/" and not an empty name; a bare "a.db" gives ".".
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const auto may = [](const std::string& name, int mode) {
    // AT_EACCESS asks by the effective user and group, as an open does, and not by the real ones.
    return ::faccessat(AT_FDCWD, name.c_str(), mode, AT_EACCESS) == 0;
  };
  return may(path, W_OK) && may(folder, W_OK | X_OK);
}

}  // namespace quillet_core::db
