/*
 * Writes decoded samples to a new WAV file in a private cache folder. The folder is opened and
 * checked first, and the file is then created relative to that open folder. Samples pass through a
 * byte buffer whose first 44 bytes keep the header's place, and the header is written over them at
 * the end. The path doubles as the mark of ownership: while it is set, the destructor deletes the
 * file, and finishing hands it to the returned foreign::Wav. Nothing may be written after that.
 */
#include "weft/video/ffmpeg/audio_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/folders.h"

namespace weft::video::ffmpeg {
namespace {

// The header's place takes 44 bytes of the first block, leaving room for 4074 samples; later full
// blocks hold 4096.
constexpr size_t buffer_size = 8192;
constexpr size_t header_size = 44;

/// Numbers the files of this process.
std::atomic<std::uint64_t> next = 0;

std::string reason(int code) {
  return std::strerror(code);
}

/// Removes the files that were last written more than a day ago. What can't be looked at is
/// left alone.
void remove_stale(int folder) {
  // closedir also closes the descriptor it was given, so the listing works on a duplicate and the
  // caller's folder stays open.
  const int listed = ::dup(folder);
  if (listed < 0) return;
  DIR* entries = ::fdopendir(listed);
  if (entries == nullptr) {
    ::close(listed);
    return;
  }
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status{};
    // Links are not followed, so a link is judged by its own age, and it is the link that unlinkat
    // removes.
    if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(status.st_mode)) continue;
    if (static_cast<double>(now - status.st_mtime) > stale_seconds) {
      ::unlinkat(folder, entry->d_name, 0);
    }
  }
  ::closedir(entries);
}

struct Folder {
  base::UniqueFd fd;
  std::string path;
};

/// The private folder, opened: made if missing, and narrowed to 0700 if it is ours but wider.
std::expected<Folder, std::string> open_folder() {
  const auto cache = base::cache_folder();
  if (!cache) return std::unexpected(write_failure("the user has no cache folder"));
  const std::string path = *cache + "/weft-audio";
  if (auto made = base::create_private_folders(path); !made) {
    return std::unexpected(write_failure(made.error().message()));
  }
  // O_NOFOLLOW refuses a link in the last part of the path. The checks below look at the opened
  // descriptor, not at the path again, so they apply to the very folder that is used.
  base::UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return std::unexpected(write_failure(path + ": " + reason(errno)));
  struct stat status{};
  if (::fstat(folder.get(), &status) != 0) {
    return std::unexpected(write_failure(path + ": " + reason(errno)));
  }
  if (status.st_uid != ::geteuid()) {
    return std::unexpected(write_failure(path + " belongs to another user"));
  }
  // The mask includes the set-id and sticky bits, so any mode other than exactly 0700 is reset,
  // 0755 as well as 0500.
  if ((status.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0) {
    return std::unexpected(write_failure(path + ": " + reason(errno)));
  }
  return Folder{.fd = std::move(folder), .path = path};
}

}  // namespace

std::string write_failure(const std::string& reason) {
  return "can't write decoded audio: " + reason;
}

std::expected<WavOut, std::string> WavOut::create() {
  auto folder = open_folder();
  if (!folder) return std::unexpected(folder.error());
  const std::string prefix = folder->path + "/";
  while (true) {
    // The atomic step gives concurrent callers different numbers, and number 0 comes up once per
    // process, which makes it the trigger for the cleanup.
    const std::uint64_t number = next.fetch_add(1);
    if (number == 0) remove_stale(folder->fd.get());
    const std::string name = std::to_string(::getpid()) + "-" + std::to_string(number) + ".wav";
    // O_EXCL makes an existing name fail with EEXIST instead of opening it, for instance a file
    // left by an earlier process with the same id.
    const int fd = ::openat(folder->fd.get(), name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return WavOut(base::UniqueFd(fd), prefix + name);
    // A file of that name is someone else's: take the next number.
    if (errno != EEXIST)
      return std::unexpected(write_failure(prefix + name + ": " + reason(errno)));
  }
}

WavOut::WavOut(base::UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {
  buffer_.reserve(buffer_size);
  buffer_.resize(header_size);
}

WavOut::~WavOut() {
  // The path is empty after a move or a finish, and then the file belongs to someone else.
  if (!path_.empty()) ::unlink(path_.c_str());
}

std::optional<std::string> WavOut::write(std::span<const std::int16_t> samples) {
  for (const std::int16_t sample : samples) {
    // WAV samples are little-endian: -2 is 0xFFFE as unsigned bits and goes out as FE, then FF.
    const auto bits = static_cast<std::uint16_t>(sample);
    buffer_.push_back(bits & 0xFF);
    buffer_.push_back(bits >> 8);
    if (buffer_.size() >= buffer_size) {
      if (auto failed = flush()) return failed;
    }
  }
  return std::nullopt;
}

std::optional<std::string> WavOut::flush() {
  const std::string_view bytes(reinterpret_cast<const char*>(buffer_.data()), buffer_.size());
  if (!base::write_all(fd_.get(), bytes)) return write_failure(reason(errno));
  buffer_.clear();
  return std::nullopt;
}

std::expected<foreign::Wav, std::string> WavOut::finish(std::uint16_t channels,
                                                        std::uint32_t sample_rate,
                                                        std::uint64_t samples) {
  if (auto failed = flush()) return std::unexpected(*failed);
  const std::uint64_t data_bytes = samples * 2;
  // Cuts off samples beyond the count: 96000 samples leave 44 + 192000 bytes. The count must not
  // exceed what was written, as the file would then grow by zeros.
  if (::ftruncate(fd_.get(), static_cast<off_t>(header_size + data_bytes)) != 0) {
    return std::unexpected(write_failure(reason(errno)));
  }
  const auto header = wav_header(channels, sample_rate, static_cast<std::uint32_t>(data_bytes));
  // Writes at offset 0 whatever the current file position is; a short write counts as a failure.
  if (::pwrite(fd_.get(), header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) {
    return std::unexpected(write_failure(reason(errno)));
  }
  return foreign::Wav(std::exchange(path_, {}));
}

}  // namespace weft::video::ffmpeg
