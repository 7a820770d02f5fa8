#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace base {

/// A failed file operation.
struct FileError {
  std::string path;
  int code = 0;  ///< The `errno`.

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

/// Creates or overwrites an ordinary output file, with the permissions of the user's umask.
FileResult<void> write_file(const std::string& path, std::string_view contents);

/// Replaces a file with a private (0600) one, so that after a crash or power loss it holds either
/// the old or the new contents, whole.
FileResult<void> write_atomic(const std::string& path, std::string_view contents);

/// Creates a folder and its missing parents, private (0700). Existing ones are left as they are.
FileResult<void> create_private_folders(const std::string& path);

}  // namespace base
