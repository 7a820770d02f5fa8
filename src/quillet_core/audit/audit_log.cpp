#include "quillet_core/audit/audit_log.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

#include "base/try.h"
#include "quillet_core/io.h"
#include "quillet_core/stored_json.h"

namespace quillet_core::audit {
namespace {

/// A crash, in this process or another, can leave the last line unfinished.
bool ends_mid_line(int fd) {
  const off_t size = lseek(fd, 0, SEEK_END);
  char last = '\n';
  return size > 0 && pread(fd, &last, 1, size - 1) == 1 && last != '\n';
}

/// Yields a file's lines from the last to the first.
class BackwardLines {
 public:
  BackwardLines(int fd, const std::string& path)
      : fd_(fd), path_(path), unread_(std::max<off_t>(lseek(fd, 0, SEEK_END), 0)) {}

  bool at_start() const { return unread_ == 0 && buffer_.empty(); }

  Result<std::string> previous() {
    std::size_t line_feed = buffer_.rfind('\n');
    while (line_feed == std::string::npos && unread_ > 0) {
      TRY(read_more());
      line_feed = buffer_.rfind('\n');
    }
    if (line_feed == std::string::npos) return std::exchange(buffer_, {});
    std::string line = buffer_.substr(line_feed + 1);
    buffer_.resize(line_feed);
    return line;
  }

 private:
  Result<> read_more() {
    // Doubling keeps a very long line linear.
    const std::size_t size = std::min(unread_, std::max<std::size_t>(64 * 1024, buffer_.size()));
    unread_ -= size;
    buffer_.insert(0, size, '\0');
    if (pread(fd_, buffer_.data(), size, static_cast<off_t>(unread_)) < 0) {
      return last_io_error(path_);
    }
    return {};
  }

  int fd_;
  const std::string& path_;
  std::size_t unread_;
  std::string buffer_;
};

}  // namespace

std::string_view stored_name(AuditOutcome::Kind kind) {
  constexpr std::array names{"allowed", "approved", "rejected", "denied", "failed"};
  return names[std::to_underlying(kind)];
}

struct AuditLog::File {
  std::string path;
  base::UniqueFd fd;
  std::mutex appending;
  std::atomic<std::uint64_t> generation = 0;
};

Result<AuditLog> AuditLog::open(const std::string& path) {
  auto file = std::make_shared<File>();
  file->path = path;
  TRY_ASSIGN(file->fd, io(base::open_file(path, O_RDWR | O_APPEND | O_CREAT)));
  return AuditLog(std::move(file));
}

Result<> AuditLog::append(const AuditEntry& entry) const {
  std::string line = stored_json::write(entry) + '\n';
  const std::scoped_lock lock(file_->appending);
  if (ends_mid_line(file_->fd.get())) line.insert(0, 1, '\n');
  if (!base::write_all(file_->fd.get(), line)) return last_io_error(file_->path);
  ++file_->generation;
  return {};
}

Result<std::vector<AuditEntry>> AuditLog::recent(std::size_t count) const {
  std::vector<AuditEntry> entries;
  BackwardLines lines(file_->fd.get(), file_->path);
  while (entries.size() < std::min(count, most_recent) && !lines.at_start()) {
    TRY_ASSIGN(const std::string line, lines.previous());
    if (line.empty()) continue;
    if (auto entry = stored_json::read<AuditEntry>(line)) entries.push_back(*std::move(entry));
  }
  return entries;
}

std::uint64_t AuditLog::generation() const {
  return file_->generation;
}

}  // namespace quillet_core::audit
