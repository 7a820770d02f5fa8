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

Result<Transaction> Transaction::begin(const std::string& bundle) {
  const fs::path path(bundle);
  const fs::path parent = path.parent_path();
  if (parent.empty()) return fail(Error::Kind::Io, "the bundle has no parent directory");
  const std::string name = base::utf8::repair(path.filename().string());
  if (name.empty() || name == "." || name == "..")
    return fail(Error::Kind::Io, "the bundle has no name");
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) return std::unexpected(Error::io(error.value()));
  const fs::path canonical = fs::canonical(parent, error);
  if (error) return std::unexpected(Error::io(error.value()));

  Transaction transaction;
  transaction.live_ = (canonical / name).string();
  const std::string lock_path = (canonical / ("." + name + ".install.lock")).string();
  transaction.lock_ = base::UniqueFd(
      open(lock_path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!transaction.lock_) return std::unexpected(Error::io(errno));
  while (flock(transaction.lock_.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return std::unexpected(Error::io(errno));
  }
  // With the lock held, staging folders are those of installs that were killed: after a swap
  // they hold an old version, before it a partial copy, and the live folder is whole either way.
  // Those that an install kept after a failed swap back hold the version that the log told the
  // user to recover, and stay.
  const std::string kept =
      base::read_at_most(transaction.lock_.get(), lock_path, 1 << 20).value_or("");
  const std::string stale = "." + name + ".install-";
  for (const std::string& entry :
       base::list_folder(canonical.string()).value_or(std::vector<std::string>{})) {
    if (entry.starts_with(stale) && entry.ends_with(".tmp") && entry.size() == stale.size() + 10 &&
        !kept.contains(kKeptLine + entry + '\n'))
      fs::remove_all(canonical / entry, error);
  }
  struct stat info{};
  transaction.existed_ = lstat(transaction.live_.c_str(), &info) == 0;
  for (;;) {
    const std::string staging =
        (canonical / ("." + name + ".install-" + random_part() + ".tmp")).string();
    if (mkdir(staging.c_str(), 0755) == 0) {
      chmod(staging.c_str(), 0755);
      transaction.staging_ = staging;
      break;
    }
    if (errno != EEXIST) return std::unexpected(Error::io(errno));
  }
  return transaction;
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
    const std::string line = kKeptLine + fs::path(staging_).filename().string() + '\n';
    (void)base::write_all(lock_.get(), line);
    std::fputs(fmt::format("quillet-update: the previous bundle is kept at {}\n", staging_).c_str(),
               stderr);
  }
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
