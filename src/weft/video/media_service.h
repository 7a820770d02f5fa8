// The process's side of playback: the clock and main queue it runs on, whether windows play in
// real time, the idle players kept alive, and the audio elements with the tick that steps them.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace weft::video {

class Shared;

/// One per process, made for the event loop on its platform's clock and main queue, so that a
/// desktop in memory drives the tick and the time limits as it drives everything else. Main
/// thread, except `post` and `playing`.
class MediaService : public std::enable_shared_from_this<MediaService> {
 public:
  using Task = std::move_only_function<void()>;
  struct Hooks {
    /// Seconds, on the main thread.
    std::function<double()> now;
    /// Runs a task on the main thread soon; called from any thread.
    std::function<void(Task)> post;
  };

  /// Audio elements are stepped this often while one of them needs it.
  static constexpr double tick_period = 0.05;
  /// Idle players kept alive.
  static constexpr std::size_t parked_limit = 4;
  /// A seek or restart that shows nothing for this long is given up.
  static constexpr double pending_limit = 2;
  /// A player still loading after this long fails.
  static constexpr double loading_limit = 30;

  explicit MediaService(Hooks hooks);

  /// The installed one; before any, one on the steady clock whose posts go nowhere, which is all a
  /// headless run needs.
  static std::shared_ptr<MediaService> current();
  /// Makes `service` the process's; none restores the default.
  static void install(std::shared_ptr<MediaService> service);

  double now() const { return hooks_.now(); }
  void post(Task task) const { hooks_.post(std::move(task)); }

  /// From the first window's start on, elements play in real time. Answers whether this call was
  /// the first, which starts the audio elements registered before.
  bool enable_playback();
  bool playing() const { return playback_; }

  /// Keeps `video` among the most recently parked, and answers the records that no longer fit.
  /// `idle` is asked, for each other record, whether it still is; it must not wait on a lock.
  std::vector<std::shared_ptr<Shared>> park(const std::shared_ptr<Shared>& video,
                                            const std::function<bool(Shared&)>& idle);
  void unpark(const Shared& video);
  std::size_t parked() const;

  void add_audio(const std::shared_ptr<Shared>& audio);
  /// The live ones, in the order they came.
  std::vector<std::shared_ptr<Shared>> audio();

  /// Steps the audio elements; answers whether one wants another tick.
  using Tick = bool (*)(MediaService& service);
  /// Some audio element wants stepping: `tick` runs every period until it finds none that does.
  void want_ticks(Tick tick);
  std::optional<double> tick_deadline() const { return next_tick_; }
  /// Runs the tick when it is due.
  void run_due();

 private:
  Hooks hooks_;
  std::atomic<bool> playback_ = false;

  mutable std::mutex parked_mutex_;
  /// The least recently parked first.
  std::vector<std::weak_ptr<Shared>> parked_;

  std::mutex audio_mutex_;
  std::vector<std::weak_ptr<Shared>> audio_;

  std::optional<double> next_tick_;
  Tick tick_ = nullptr;
};

}  // namespace weft::video
