/*
 * Holds the process-wide service and the bookkeeping that playback shares between elements.
 * `current` makes a headless service when none is installed. The parked and audio lists hold weak
 * pointers, each list under its own mutex, so being listed keeps no element alive. The tick is a
 * deadline that `want_ticks` sets and `run_due` checks, so something must call `run_due` for it to
 * run.
 */
#include "weft/video/media_service.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace weft::video {
namespace {

std::mutex installed_mutex;
std::shared_ptr<MediaService> installed;

std::shared_ptr<MediaService> headless_service() {
  return std::make_shared<MediaService>(MediaService::Hooks{
      .now =
          [] {
            const auto since = std::chrono::steady_clock::now().time_since_epoch();
            return std::chrono::duration<double>(since).count();
          },
      .post = [](MediaService::Task) {},
  });
}

}  // namespace

MediaService::MediaService(Hooks hooks) : hooks_(std::move(hooks)) {}

std::shared_ptr<MediaService> MediaService::current() {
  const std::lock_guard lock(installed_mutex);
  if (!installed) installed = headless_service();
  return installed;
}

void MediaService::install(std::shared_ptr<MediaService> service) {
  const std::lock_guard lock(installed_mutex);
  installed = std::move(service);
}

bool MediaService::enable_playback() {
  // The exchange gives the old value, so even among concurrent calls just one is told it was
  // first.
  return !playback_.exchange(true);
}

std::vector<std::shared_ptr<Shared>> MediaService::park(const std::shared_ptr<Shared>& video,
                                                        const std::function<bool(Shared&)>& idle) {
  std::vector<std::shared_ptr<Shared>> evicted;
  const std::lock_guard lock(parked_mutex_);
  std::erase_if(parked_, [&](const std::weak_ptr<Shared>& entry) {
    const std::shared_ptr<Shared> record = entry.lock();
    // Drops dead records and those no longer idle; the latter are not reported as evicted, so they
    // keep their players.
    return !record || (record != video && !idle(*record));
  });
  const bool listed = std::ranges::any_of(
      parked_, [&](const std::weak_ptr<Shared>& entry) { return entry.lock() == video; });
  // A record already listed keeps its place; only `unpark` followed by `park` moves it to the
  // back.
  if (!listed) parked_.push_back(video);
  while (parked_.size() > parked_limit) {
    // With a limit of 4, a fifth record pushes out the one at the front.
    if (auto record = parked_.front().lock()) evicted.push_back(std::move(record));
    parked_.erase(parked_.begin());
  }
  return evicted;
}

void MediaService::unpark(const Shared& video) {
  const std::lock_guard lock(parked_mutex_);
  std::erase_if(parked_, [&](const std::weak_ptr<Shared>& entry) {
    const std::shared_ptr<Shared> record = entry.lock();
    return !record || record.get() == &video;
  });
}

std::size_t MediaService::parked() const {
  const std::lock_guard lock(parked_mutex_);
  return std::ranges::count_if(parked_,
                               [](const std::weak_ptr<Shared>& entry) { return !entry.expired(); });
}

void MediaService::add_audio(const std::shared_ptr<Shared>& audio) {
  const std::lock_guard lock(audio_mutex_);
  audio_.push_back(audio);
}

std::vector<std::shared_ptr<Shared>> MediaService::audio() {
  std::vector<std::shared_ptr<Shared>> alive;
  const std::lock_guard lock(audio_mutex_);
  std::erase_if(audio_, [&](const std::weak_ptr<Shared>& entry) {
    if (auto record = entry.lock()) {
      alive.push_back(std::move(record));
      return false;
    }
    return true;
  });
  return alive;
}

void MediaService::want_ticks(Tick tick) {
  tick_ = tick;
  // A deadline already set stands, so repeated calls can't keep pushing the tick back.
  if (!next_tick_) next_tick_ = now() + tick_period;
}

void MediaService::run_due() {
  if (!next_tick_ || now() < *next_tick_) return;
  // Cleared before the tick runs, so that a `want_ticks` made during it survives an answer of
  // false.
  next_tick_.reset();
  if (tick_ != nullptr && tick_(*this)) next_tick_ = now() + tick_period;
}

}  // namespace weft::video
