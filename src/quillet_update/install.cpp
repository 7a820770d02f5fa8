#include "quillet_update/install.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <fmt/core.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/files.h"
#include "base/try.h"
#include "base/utf8.h"

namespace quillet_update::install {
namespace {

namespace fs = std::filesystem;

/// How the lock file names a staging folder that holds a previous version for the user.
const std::string kKeptLine = "kept ";

/// Holds SIGINT and SIGTERM back for the calling thread while it lives.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

}  // namespace

std::string random_part() {
  static constexpr std::string_view kCharacters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::string part;
  for (int i = 0; i < 6; ++i) part += kCharacters[device() % kCharacters.size()];
  return part;
}

Result<void> exchange(const std::string& a, const std::string& b) {
  if (a.find('\0') != std::string::npos || b.find('\0') != std::string::npos)
    return fail(Error::Kind::Io, "a path with a NUL byte");
  if (syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
    return std::unexpected(Error::io(errno));
  return {};
}

/// The lock file beside a release folder, held by flock on an open descriptor so that a killed
/// install lets go of it with its last descriptor. Whoever holds it may remove it, and does so only
/// while holding it; a waiter that then gets the lock finds its file no longer at the path and
/// opens the path again.
class InstallLock {
 public:
  InstallLock(std::string folder, const std::string& name)
      : folder_(std::move(folder)), name_(name), path_(folder_ + "/." + name + ".install.lock") {}

  /// Takes the lock, waiting for another install to let go of it when `wait` is set. Answers
  /// false, without error, when it is held and `wait` isn't.
  Result<bool> take(bool wait) {
    for (;;) {
      fd_ = base::UniqueFd(
          open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
      if (!fd_) return std::unexpected(Error::io(errno));
      while (flock(fd_.get(), wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK && !wait) return false;
        if (errno != EINTR) return std::unexpected(Error::io(errno));
      }
      struct stat held{}, named{};
      if (fstat(fd_.get(), &held) != 0) return std::unexpected(Error::io(errno));
      if (lstat(path_.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
          named.st_ino == held.st_ino)
        return true;
    }
  }

  /// With the lock held: removes the staging folders that installs killed before their end left
  /// behind (after a swap they hold an old version, before it a partial copy, and the live folder
  /// is whole either way). Those that an install kept after a failed swap back hold the version
  /// that the log told the user to recover, and stay.
  /// A lock file that can't be read could name any of them: then none is removed, and the file
  /// stays for a later sweep.
  void sweep() {
    auto notes = base::read_at_most(fd_.get(), path_, 1 << 20);
    unread_ = !notes;
    if (!notes) return;
    kept_ = *std::move(notes);
    const std::string stale = "." + name_ + ".install-";
    std::error_code ignored;
    for (const std::string& entry :
         base::list_folder(folder_).value_or(std::vector<std::string>{})) {
      if (entry.starts_with(stale) && entry.ends_with(".tmp") &&
          entry.size() == stale.size() + 10 && !kept_.contains(kKeptLine + entry + '\n'))
        fs::remove_all(fs::path(folder_) / entry, ignored);
    }
  }

  /// Notes a staging folder that holds the previous version for the user, so that no sweep
  /// removes it. Fails with the `errno` where the note couldn't be written.
  Result<void> keep(const std::string& staging) {
    const std::string line = kKeptLine + fs::path(staging).filename().string() + '\n';
    if (!base::write_all(fd_.get(), line)) return std::unexpected(Error::io(errno));
    kept_ += line;
    return {};
  }

  /// Removes the lock file unless it notes a kept folder, or couldn't be read, then lets go of the
  /// lock.
  void release() {
    if (!fd_) return;
    if (kept_.empty() && !unread_) unlink(path_.c_str());
    fd_ = base::UniqueFd();
  }

 private:
  std::string folder_;
  std::string name_;
  std::string path_;
  base::UniqueFd fd_;
  std::string kept_;
  bool unread_ = false;
};

namespace {

struct Place {
  std::string folder;  // canonical
  std::string name;
};

Result<Place> place_of(const std::string& bundle, bool create) {
  const fs::path path(bundle);
  const fs::path parent = path.parent_path();
  if (parent.empty()) return fail(Error::Kind::Io, "the bundle has no parent directory");
  const std::string name = base::utf8::repair(path.filename().string());
  if (name.empty() || name == "." || name == "..")
    return fail(Error::Kind::Io, "the bundle has no name");
  std::error_code error;
  if (create) fs::create_directories(parent, error);
  if (error) return std::unexpected(Error::io(error.value()));
  const fs::path canonical = fs::canonical(parent, error);
  if (error) return std::unexpected(Error::io(error.value()));
  return Place{canonical.string(), name};
}

}  // namespace

Result<Transaction> Transaction::begin(const std::string& bundle) {
  TRY_ASSIGN(const Place place, place_of(bundle, true));
  Transaction transaction;
  transaction.live_ = place.folder + '/' + place.name;
  transaction.lock_ = std::make_unique<InstallLock>(place.folder, place.name);
  TRY(transaction.lock_->take(true));
  transaction.lock_->sweep();
  struct stat info{};
  transaction.existed_ = lstat(transaction.live_.c_str(), &info) == 0;
  for (;;) {
    const std::string staging =
        place.folder + "/." + place.name + ".install-" + random_part() + ".tmp";
    if (mkdir(staging.c_str(), 0755) == 0) {
      chmod(staging.c_str(), 0755);
      transaction.staging_ = staging;
      break;
    }
    if (errno != EEXIST) return std::unexpected(Error::io(errno));
  }
  return transaction;
}

void clear_leftovers(const std::string& bundle) {
  const auto place = place_of(bundle, false);
  if (!place) return;
  InstallLock lock(place->folder, place->name);
  const auto taken = lock.take(false);
  if (!taken || !*taken) return;
  lock.sweep();
  lock.release();
}

Transaction::Transaction(Transaction&& other) noexcept
    : live_(std::move(other.live_)),
      staging_(std::move(other.staging_)),
      lock_(std::move(other.lock_)),
      existed_(other.existed_),
      published_(other.published_),
      kept_(other.kept_) {
  other.moved_ = true;
}

Transaction::~Transaction() {
  if (moved_) return;
  if (!published_ || kept_) {
    std::error_code ignored;
    fs::remove_all(staging_, ignored);
  } else {
    // Noted in the lock file, which the next install reads before it clears what is stale.
    const auto noted = lock_->keep(staging_);
    std::fputs((noted ? fmt::format("quillet-update: the previous bundle is kept at {}\n", staging_)
                      : fmt::format("quillet-update: the previous bundle is at {}, but it couldn't "
                                    "be noted as kept ({}), so the next install may remove it; "
                                    "copy it elsewhere first\n",
                                    staging_, noted.error().message()))
                   .c_str(),
               stderr);
  }
  if (lock_) lock_->release();
}

Result<void> Transaction::publish() {
  const HeldSignals held;
  if (existed_) {
    if (auto swapped = install::exchange(staging_, live_); !swapped) return swapped;
  } else if (rename(staging_.c_str(), live_.c_str()) != 0) {
    return std::unexpected(Error::io(errno));
  }
  published_ = true;
  return {};
}

Result<void> Transaction::restore() {
  if (!published_) return {};
  if (!existed_) return fail(Error::Kind::Io, "there's no previous bundle to restore");
  const HeldSignals held;
  if (auto swapped = install::exchange(staging_, live_); !swapped) return swapped;
  published_ = false;
  return {};
}

Result<void> Transaction::replace(const std::function<Result<void>(bool rolled_back)>& first,
                                  const std::function<Result<void>()>& cleanup) {
  if (auto published = publish(); !published)
    return fail(Error::Kind::Io, published.error().message());
  auto launched = first(false);
  if (launched) {
    kept_ = true;
    return {};
  }
  (void)cleanup();
  if (auto restored = restore(); !restored)
    return fail(Error::Kind::Io, restored.error().message());
  (void)first(true);
  return launched;
}

}  // namespace quillet_update::install
