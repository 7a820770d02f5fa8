#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "weft/render/gpu.h"
#include "weft/render/pipeline_record.h"
#include "weft/render/renderer.h"

namespace weft::render {

/// A GPU whose instance can present, and a renderer on it with the pipelines that the last start's
/// first window needed, or else the usual ones.
struct Prewarmed {
  Gpu gpu;
  Renderer renderer;
  /// What the renderer was made from; none when there was no record that held.
  std::optional<PipelineRecord> record;
};

/// Opens the GPU and compiles shaders on a thread of its own while the application starts, so that
/// the first window can draw at once. It runs at most once. Thread-safe. Once it has handed over
/// what a record named, the thread waits for the device to finish those pipelines' rehearsals,
/// completing nothing, and then gives back the compilers' code and the allocator's free memory.
class Prewarm {
 public:
  /// The process's own. Start it with `prewarm_gpu`.
  static Prewarm& shared();

  Prewarm() = default;
  ~Prewarm() { finish(); }

  /// Does nothing after the first call, `take` or `discard`. `record` is the file of a
  /// `PipelineRecord`; without one that holds, the pipelines are made for frames of
  /// `window_format`, the one that the first window is likely to get.
  void start(std::optional<std::string> record = std::nullopt,
             gpu::Format window_format = PipelineRecord{}.window_format);
  /// Waits for what the thread makes. Nothing when it failed: whoever then opens a GPU gets the
  /// error.
  std::optional<Prewarmed> take();
  /// Drops the result, now or when it arrives, without waiting.
  void discard();
  /// Discards, and waits for the thread.
  void finish();

 private:
  void run();
  std::optional<Prewarmed> make();
  bool is_wanted();
  void join();

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::thread thread_;
  std::optional<std::string> record_path_;
  gpu::Format window_format_ = PipelineRecord{}.window_format;
  std::optional<Prewarmed> result_;
  bool made_ = false;
  bool may_start_ = true;
  bool is_wanted_ = true;
};

/// Call it on the main thread, which then joins the prewarm thread before the process exits.
void prewarm_gpu(std::optional<std::string> record = std::nullopt,
                 gpu::Format window_format = PipelineRecord{}.window_format);
inline void discard_prewarm() {
  Prewarm::shared().discard();
}

}  // namespace weft::render
