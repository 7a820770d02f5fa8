#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

/// A failed file operation.
struct FileError {
  std::string path;
  int code = 0;  ///< The `errno`.
  /// Said instead of the system's words for `code`, where those would mislead.
  std::string reason = {};

  /// The failure of the system call that was just made.
  static FileError last(std::string path);

  bool is_not_found() const;
  /// "/etc/shadow: Permission denied"
  std::string message() const;
};

template <class T>
using FileResult = std::expected<T, FileError>;

/// Owns a file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~UniqueFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

/// `open(2)` with close-on-exec. A file it creates is private (0600) unless `mode` says otherwise.
FileResult<UniqueFd> open_file(const std::string& path, int flags, unsigned mode = 0600);

/// Writes every byte, through interruptions and short writes. On failure `errno` says why.
[[nodiscard]] bool write_all(int fd, std::string_view bytes);

FileResult<std::string> read_file(const std::string& path);

/// Opens a regular file for reading without following a final symbolic link, and without waiting
/// on a FIFO or a device, which it refuses.
FileResult<UniqueFd> open_regular_file(const std::string& path);

/// Reads what is left of an open file, refusing one longer than `limit` bytes.
FileResult<std::string> read_at_most(int fd, const std::string& path, std::size_t limit);

/// `open_regular_file`, then `read_at_most`.
FileResult<std::string> read_regular_file(const std::string& path, std::size_t limit);

/// The names in a folder, "." and ".." left out, in no order. A read error fails the whole listing;
/// nothing throws.
FileResult<std::vector<std::string>> list_folder(const std::string& path);

/// Creates or overwrites an ordinary output file, with the permissions of the user's umask.
FileResult<void> write_file(const std::string& path, std::string_view contents);

/// Replaces a file with a private (0600) one, so that after a crash or power loss it holds either
/// the old or the new contents, whole.
FileResult<void> write_atomic(const std::string& path, std::string_view contents);

/// Removes what the writes of `path` by `write_atomic` that a crash cut short left beside it: the
/// new contents, named but not yet moved into place. Only for a caller that knows no such write to
/// be under way, such as one that holds the lock every writer of the file takes.
void remove_unfinished_writes(const std::string& path);

/// Creates a private (0600) file that holds all of `contents` from the moment it has its name, and
/// never replaces one: false, and nothing written, where `path` exists already.
FileResult<bool> create_whole(const std::string& path, std::string_view contents);

/// Creates a folder and its missing parents, private (0700). Existing ones are left as they are.
FileResult<void> create_private_folders(const std::string& path);

}  // namespace base
