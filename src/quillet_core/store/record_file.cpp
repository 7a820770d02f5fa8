#include "quillet_core/store/record_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "base/files.h"
#include "base/try.h"
#include "quillet_core/io.h"
#include "quillet_core/store/private_files.h"
#include "quillet_core/store/records_json.h"

namespace quillet_core::store {
namespace {

std::array<std::int64_t, 4> version_of(const struct stat& status) {
  return {static_cast<std::int64_t>(status.st_ino), status.st_size, status.st_ctim.tv_sec,
          status.st_ctim.tv_nsec};
}

/// Held until the descriptor closes. Each holder opens its own, so it excludes threads as well.
Result<base::UniqueFd> lock_exclusively(const std::string& path) {
  TRY_ASSIGN(base::UniqueFd lock, io(base::open_file(path, O_RDWR | O_CREAT)));
  while (flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return last_io_error(path);
  }
  return lock;
}

}  // namespace

// The file is looked at before the lock is taken, so that threads reading at once don't queue for
// each other's `stat`. A look that a reload overtakes finds the new version unlike its own, and
// only reads the file once more.
template <class Record>
Result<Snapshot<Record>> RecordFile<Record>::read() {
  struct stat status;
  const bool looked = lstat(path_.c_str(), &status) == 0;
  const std::scoped_lock lock(mutex_);
  if (cached_ && looked && version_of(status) == cached_version_) return cached_;
  return load();
}

template <class Record>
std::optional<Snapshot<Record>> RecordFile<Record>::read_if_current() {
  struct stat status;
  if (lstat(path_.c_str(), &status) != 0) return std::nullopt;
  const std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock || !cached_ || version_of(status) != cached_version_) return std::nullopt;
  return cached_;
}

template <class Record>
Result<Snapshot<Record>> RecordFile<Record>::read_known() {
  {
    const std::scoped_lock lock(mutex_);
    if (cached_) return cached_;
  }
  return read();
}

template <class Record>
bool RecordFile<Record>::is_cached(const Snapshot<Record>& snapshot) {
  const std::scoped_lock lock(mutex_);
  return snapshot && cached_ == snapshot;
}

template <class Record>
Result<Snapshot<Record>> RecordFile<Record>::load() {
  cached_ = nullptr;
  TRY(check_private_folder(folder_));
  // The version is that of the descriptor read: if the file is replaced meanwhile, the next read
  // loads it again.
  TRY_ASSIGN(auto file, read_private_file(path_));
  if (!file) return std::make_shared<std::vector<Record>>();
  auto records = records_json::read<std::vector<Record>>(file->text);
  if (!records) return fail(Error::Kind::Config, path_ + ": " + records.error());

  cached_file_ = std::move(file->fd);
  cached_version_ = version_of(file->status);
  cached_ = std::make_shared<std::vector<Record>>(*std::move(records));
  return cached_;
}

template <class Record>
Result<> RecordFile<Record>::update(const std::function<Result<>(std::vector<Record>&)>& change) {
  TRY_ASSIGN(const base::UniqueFd lock, lock_exclusively(path_ + ".lock"));
  // Every writer holds the lock, so what a save left beside the file is that of one killed.
  base::remove_unfinished_writes(path_);
  forget();
  TRY_ASSIGN(const Snapshot<Record> current, read());
  std::vector<Record> records = *current;
  TRY(change(records));
  const auto written = io(base::write_atomic(path_, records_json::write(records)));
  // What was read before the change is no longer what is known, even where no read follows.
  forget();
  return written;
}

template <class Record>
void RecordFile<Record>::forget() {
  const std::scoped_lock lock(mutex_);
  cached_ = nullptr;
}

template class RecordFile<ConnectionConfig>;
template class RecordFile<AgentToken>;

}  // namespace quillet_core::store
