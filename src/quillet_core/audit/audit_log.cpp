#include "quillet_core/audit/audit_log.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "base/try.h"
#include "quillet_core/audit/entry_json.h"
#include "quillet_core/io.h"

namespace quillet_core::audit {
namespace {

/// A crash, in this process or another, can leave the last line unfinished.
bool ends_mid_line(int fd) {
  const off_t size = lseek(fd, 0, SEEK_END);
  char last = '\n';
  return size > 0 && pread(fd, &last, 1, size - 1) == 1 && last != '\n';
}

/// Appends the line whole at the end, `size`, after a line break if the file ends mid-line, or not
/// at all. `ends_whole` says that the file is known to end with a whole line.
Result<> write_line(int fd, std::string& line, const std::string& path, off_t size,
                    bool ends_whole = false) {
  if (!ends_whole && ends_mid_line(fd)) line.insert(0, 1, '\n');
  if (base::write_all(fd, line)) return {};
  const Result<> failed = last_io_error(path);
  // What did get written is taken back, so that no torn line stays.
  if (size >= 0) (void)ftruncate(fd, size);
  return failed;
}

/// How much more room than asked for is taken from the disk at a time, so that most calls find
/// theirs already there.
constexpr off_t room_ahead = 64 * 1024;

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

/// The log and the one before it, which it was rotated into, as the store keeps them: regular
/// files of this user's, never reached through a link. A file that is removed or replaced, by
/// hand or by another process's rotation, is noticed before each use.
struct AuditLog::File {
  std::string path;
  std::string previous_path;
  std::size_t rotate_at = 0;

  std::atomic<std::uint64_t> generation = 0;

  // Guarded by `mutex`.
  std::mutex mutex;
  /// Shared with the rooms made in it, which keep it open once the path leads elsewhere.
  std::shared_ptr<const base::UniqueFd> fd;
  dev_t device = 0;
  ino_t inode = 0;
  std::optional<std::string> trouble;
  std::optional<std::string> tampered;
  /// Up to where `fd` has room on the disk that this handle took: blocks allocated past its end.
  off_t room_until = 0;
  /// How much of that the rooms not yet used hold, whichever file their records go to.
  off_t promised = 0;
  /// Where the last line written through `fd` ended, unless another write may have come since.
  off_t written_until = -1;

  /// Opens the file at `path`, if it is ours and a regular file. Gives nothing if there is none.
  static Result<std::optional<base::UniqueFd>> open_at(const std::string& path, int flags) {
    auto opened = base::open_file(path, flags | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (!opened && opened.error().is_not_found()) return std::nullopt;
    if (!opened && opened.error().code == ELOOP) {
      return fail(
          Error::Kind::Io,
          fmt::format("{} is a link, and the activity log must be a file of its own", path));
    }
    if (!opened) return fail(Error::Kind::Io, opened.error().message());
    struct stat status{};
    if (fstat(opened->get(), &status) != 0) return last_io_error(path);
    if (!S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
      return fail(Error::Kind::Io, fmt::format("{} isn't a file of this user's", path));
    }
    return std::optional(*std::move(opened));
  }

  /// Leaves in `status` what the new descriptor has open.
  Result<> reopen(int flags, struct stat& status) {
    TRY_ASSIGN(auto opened, open_at(path, O_RDWR | O_APPEND | flags));
    if (!opened) return fail(Error::Kind::Io, fmt::format("{} has gone", path));
    fd = std::make_shared<const base::UniqueFd>(*std::move(opened));
    room_until = 0;
    written_until = -1;
    if (fstat(fd->get(), &status) != 0) return last_io_error(path);
    device = status.st_dev;
    inode = status.st_ino;
    return {};
  }

  /// Whether `path` leads to the file `fd` has open, whose status it then leaves in `status`: the
  /// one look at the path tells its size and its blocks as well.
  bool is_at_path(struct stat& status) const {
    return lstat(path.c_str(), &status) == 0 && is_open(status);
  }

  /// Whether `status` is that of the file `fd` has open.
  bool is_open(const struct stat& status) const {
    return fd && status.st_dev == device && status.st_ino == inode;
  }

  /// Makes `fd` the file that `path` names now, creating one if there is none, and leaves its
  /// status in `status`.
  Result<> follow_path(struct stat& status) {
    if (fd && is_at_path(status)) return {};
    if (lstat(path.c_str(), &status) != 0 && errno != ENOENT) return last_io_error(path);
    return reopen(O_CREAT, status);
  }

  /// Locks the file against other processes' appends and rotations, as it is at `path`. Gives the
  /// descriptor that holds the lock, and leaves the file's status, as of the lock, in `status`.
  Result<int> lock(struct stat& status) {
    // Each miss is a rotation by another process that took the lock first, which a busy machine
    // can let happen many times in a row; only a path replaced without end is given up on.
    if (!fd) TRY(follow_path(status));
    for (int tries = 0; tries < 10'000; ++tries) {
      if (TEMP_FAILURE_RETRY(flock(fd->get(), LOCK_EX)) != 0) return last_io_error(path);
      if (is_at_path(status)) return fd->get();
      flock(fd->get(), LOCK_UN);
      TRY(follow_path(status));
    }
    return fail(Error::Kind::Io, fmt::format("{} keeps being replaced", path));
  }

  /// A link where the log was: it gives way to a new log, which starts with what `held`, the file
  /// the link took the place of, holds. Fails, touching nothing, if anything else is at the path.
  Result<> replace_link(int held) {
    struct stat status{};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      return fail(Error::Kind::Io, fmt::format("{} isn't a link", path));
    }
    if (unlink(path.c_str()) != 0) return last_io_error(path);
    TRY(reopen(O_CREAT | O_EXCL, status));
    std::string chunk(64 * 1024, '\0');
    for (off_t at = 0;;) {
      const ssize_t got = pread(held, chunk.data(), chunk.size(), at);
      if (got < 0) return last_io_error(path);
      if (got == 0) break;
      if (!base::write_all(fd->get(), {chunk.data(), static_cast<std::size_t>(got)}))
        return last_io_error(path);
      at += got;
    }
    tampered = fmt::format(
        "{} was replaced by a link while an agent's call ran; the link is gone, and a new log in "
        "its place holds the records of the old one and the call's",
        path);
    return {};
  }

  /// With the lock held: the log moves to `previous_path`, over the one there, and a new one
  /// starts, whose status it leaves in `status`. The old descriptor goes into `retired`, which
  /// still holds the lock. A log that can't be moved stays where it is and grows past its bound.
  Result<> rotate(std::shared_ptr<const base::UniqueFd>& retired, struct stat& status) {
    if (rename(path.c_str(), previous_path.c_str()) != 0) {
      return fail(Error::Kind::Io,
                  fmt::format("{} can't be moved aside to start a new one past {} KiB: {}", path,
                              rotate_at / 1024, base::FileError::last(previous_path).message()));
    }
    retired = std::move(fd);
    room_until = 0;
    // Another process that found the path empty meanwhile may have made the new log first. Should
    // this fail, the next use creates it, or says why it can't.
    if (!reopen(O_CREAT, status).has_value()) return {};
    // The records of rooms made in the old file come here now. Should the disk have no room for
    // them, the next room made says so.
    if (promised > 0) (void)take_room(0, status);
    return {};
  }

  /// Rotates a log found at its bound before a room is made in it, so that one whose rotation
  /// failed runs no more calls until it can be kept within its bound. `status` is the log's, and
  /// is left as the new one's.
  Result<> rotate_if_full(struct stat& status) {
    if (static_cast<std::size_t>(status.st_size) < rotate_at) return {};
    TRY_ASSIGN(const int locked, lock(status));
    std::shared_ptr<const base::UniqueFd> retired;
    // Another process may have rotated it first.
    Result<> rotated =
        static_cast<std::size_t>(status.st_size) < rotate_at ? Result<>{} : rotate(retired, status);
    flock(locked, LOCK_UN);
    TRY(rotated);
    return fd ? Result<>{} : follow_path(status);
  }

  /// Takes room on the disk past the end of `fd`, whose `status` is just read, for `size` bytes
  /// more than the rooms not yet used hold, and some more ahead, unless it was taken before and is
  /// still there: a truncation, after another process's write failed, gives back what lay past
  /// the end.
  Result<> take_room(off_t size, const struct stat& status) {
    const int file = fd->get();
    const off_t end = status.st_size;
    const off_t wanted = promised + size;
    if (end + wanted <= room_until && static_cast<off_t>(status.st_blocks) * 512 >= room_until) {
      return {};
    }
    room_until = 0;
    for (const off_t ahead : {room_ahead, off_t{0}}) {
      if (fallocate(file, FALLOC_FL_KEEP_SIZE, end, wanted + ahead) == 0) {
        room_until = end + wanted + ahead;
        return {};
      }
      if (errno != ENOSPC) break;
    }
    if (errno != EOPNOTSUPP) return last_io_error(path);
    struct statvfs disk{};
    if (fstatvfs(file, &disk) != 0) return last_io_error(path);
    if (static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize >=
        static_cast<std::uint64_t>(wanted)) {
      return {};
    }
    errno = ENOSPC;
    return last_io_error(path);
  }

  /// Remembers why the log can't be written, or that it can again, and tells readers of a change.
  /// Only room for a call's record says the latter: a short line may fit where a call's won't.
  Result<> note(Result<> result, bool room_was_made = false) {
    if (!result) {
      set_trouble(result.error().display());
    } else if (room_was_made) {
      set_trouble(std::nullopt);
    }
    return result;
  }

  void set_trouble(const std::optional<std::string>& now) {
    if (std::exchange(trouble, now) != now) ++generation;
  }
};

/// What a room holds of the log's room on the disk, until its record is appended or it is dropped.
struct AuditLog::Room::Promise {
  std::shared_ptr<File> log;
  /// The file it was made in.
  std::shared_ptr<const base::UniqueFd> fd;
  off_t size = 0;
  /// Set under the log's mutex. Once a record has taken the room, dropping it needs no lock.
  std::atomic<bool> given_back = false;

  Promise(std::shared_ptr<File> log, off_t size)
      : log(std::move(log)), fd(this->log->fd), size(size) {
    this->log->promised += size;
  }
  Promise(const Promise&) = delete;
  Promise& operator=(const Promise&) = delete;
  ~Promise() {
    if (given_back) return;
    const std::scoped_lock lock(log->mutex);
    give_back();
  }

  /// With the log's mutex held.
  void give_back() {
    if (!given_back.exchange(true)) log->promised -= size;
  }
};

Result<AuditLog> AuditLog::open(const std::string& path, std::size_t rotate_at) {
  auto file = std::make_shared<File>();
  file->path = path;
  file->previous_path = path + ".1";
  file->rotate_at = rotate_at;
  struct stat status{};
  TRY(file->reopen(O_CREAT, status));
  return AuditLog(std::move(file));
}

Result<AuditLog::Room> AuditLog::make_room(std::size_t size) const {
  // The path is looked at before the mutex is taken, so that calls making rooms at once don't wait
  // for each other's looks. It is looked at again under the mutex where it led to another file by
  // then, or where a write of this handle's may have been taken back since, which gives back the
  // room past the end; records this handle appended since count towards the file's size.
  struct stat looked{};
  const bool found = lstat(file_->path.c_str(), &looked) == 0;
  const std::scoped_lock lock(file_->mutex);
  const auto made = [&]() -> Result<> {
    struct stat status = looked;
    if (!found || !file_->is_open(status) || file_->written_until < 0) {
      TRY(file_->follow_path(status));
    } else {
      status.st_size = std::max(status.st_size, file_->written_until);
    }
    TRY(file_->rotate_if_full(status));
    // Taken from the disk now, and used by the appends that follow.
    return file_->take_room(static_cast<off_t>(size), status);
  }();
  TRY(file_->note(made, true));
  Room room;
  room.promise_ = std::make_shared<Room::Promise>(file_, static_cast<off_t>(size));
  return room;
}

Result<> AuditLog::append(const AuditEntry& entry, const Room* room) const {
  std::string line = entry_json::write(entry) + '\n';
  const std::scoped_lock lock(file_->mutex);
  std::shared_ptr<const base::UniqueFd> retired;
  Result<> rotated;
  const auto appended = [&]() -> Result<> {
    struct stat status{};
    Result<int> locked = file_->lock(status);
    if (!locked && room && room->promise_ &&
        file_->replace_link(room->promise_->fd->get()).has_value()) {
      locked = file_->lock(status);
    }
    if (!locked && room && room->promise_) {
      // The call ran on the strength of this room, so its record is kept there, and the path's
      // fault is told as the log's trouble.
      const int fd = room->promise_->fd->get();
      if (TEMP_FAILURE_RETRY(flock(fd, LOCK_EX)) != 0) return last_io_error(file_->path);
      const Result<> written = write_line(fd, line, file_->path, lseek(fd, 0, SEEK_END));
      flock(fd, LOCK_UN);
      if (written) (void)file_->note(std::unexpected(locked.error()));
      return written;
    }
    TRY(locked);
    // As the lock found it, which no other process may change while it is held.
    const off_t size = status.st_size;
    // A line of this handle's own ends where the file does, unless another process wrote since.
    Result<> written =
        write_line(*locked, line, file_->path, size, size >= 0 && size == file_->written_until);
    file_->written_until = written ? size + static_cast<off_t>(line.size()) : -1;
    // Taken back, and with it, maybe, the room that lay past the end.
    if (!written) file_->room_until = 0;
    if (written && static_cast<std::size_t>(size) + line.size() >= file_->rotate_at) {
      rotated = file_->rotate(retired, status);
    }
    flock(*locked, LOCK_UN);
    return written;
  }();
  if (appended) ++file_->generation;
  // Its record took the room it held; one that failed holds it until it is dropped.
  if (appended && room && room->promise_ && room->promise_->log == file_) {
    room->promise_->give_back();
  }
  if (!appended) return file_->note(appended);
  // The record is kept; the log's trouble tells that it outgrows its bound, and the next room made
  // tries again.
  if (!rotated) file_->set_trouble(rotated.error().display());
  return {};
}

Result<std::vector<AuditEntry>> AuditLog::recent(std::size_t count) const {
  count = std::min(count, most_recent);
  base::UniqueFd current;
  {
    const std::scoped_lock lock(file_->mutex);
    // The file it had is still worth reading when the one at the path can't be had.
    struct stat status{};
    (void)file_->note(file_->follow_path(status));
    if (file_->fd) current = base::UniqueFd(fcntl(file_->fd->get(), F_DUPFD_CLOEXEC, 0));
  }
  std::vector<AuditEntry> entries;
  const auto read_back = [&](int fd, const std::string& path) -> Result<> {
    BackwardLines lines(fd, path);
    while (entries.size() < count && !lines.at_start()) {
      TRY_ASSIGN(const std::string line, lines.previous());
      if (line.empty()) continue;
      if (auto entry = entry_json::read(line)) entries.push_back(*std::move(entry));
    }
    return {};
  };
  if (current) TRY(read_back(current.get(), file_->path));
  if (entries.size() < count) {
    TRY_ASSIGN(const auto previous, File::open_at(file_->previous_path, O_RDONLY));
    // Unless a rotation since has made the file just read the one before.
    const auto same_file = [&](int one, int other) {
      struct stat a{}, b{};
      return fstat(one, &a) == 0 && fstat(other, &b) == 0 && a.st_dev == b.st_dev &&
             a.st_ino == b.st_ino;
    };
    if (previous && !(current && same_file(current.get(), previous->get()))) {
      TRY(read_back(previous->get(), file_->previous_path));
    }
  }
  return entries;
}

std::uint64_t AuditLog::generation() const {
  return file_->generation;
}

std::optional<std::string> AuditLog::trouble() const {
  const std::scoped_lock lock(file_->mutex);
  return file_->trouble;
}

std::optional<std::string> AuditLog::tampered() const {
  const std::scoped_lock lock(file_->mutex);
  return file_->tampered;
}

}  // namespace quillet_core::audit
