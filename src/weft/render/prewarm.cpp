#include "weft/render/prewarm.h"

#include <system_error>
#include <utility>

#include <malloc.h>
#include <pthread.h>

#include "weft/gpu/instance.h"
#include "weft/render/pipeline_record.h"

namespace weft::render {

Prewarm& Prewarm::shared() {
  static Prewarm prewarm;
  return prewarm;
}

void Prewarm::start(std::optional<std::string> record, gpu::Format window_format) {
  const std::lock_guard lock(mutex_);
  if (!std::exchange(may_start_, false)) return;
  record_path_ = std::move(record);
  window_format_ = window_format;
  try {
    thread_ = std::thread(&Prewarm::run, this);
  } catch (const std::system_error&) {
    // The first window will open the GPU itself.
    is_wanted_ = false;
  }
}

void Prewarm::run() {
  pthread_setname_np(pthread_self(), "weft-gpu-prewar");  // all that Linux has room for
  std::optional<Prewarmed> prewarmed = make();
  const bool made = prewarmed.has_value();
  // Without a record, the first frame makes pipelines of its own, and settles them itself.
  std::optional<gpu::Device> device;
  gpu::Submission rehearsals{};
  if (made && prewarmed->record) {
    device = prewarmed->gpu.device;
    rehearsals = device->last_submission();
  }
  {
    const std::lock_guard lock(mutex_);
    if (is_wanted_) result_ = std::move(prewarmed);
    made_ = true;
  }
  arrived_.notify_all();
  if (!made) return;

  // The device compiles each pipeline's draw state as it runs the pipeline's rehearsal, while the
  // first window gets its first frame ready. Once it has, that frame finds what it draws with
  // compiled, and the compilers' code and scratch memory would only stay resident through it.
  if (device && device->wait_quietly(rehearsals)) gpu::release_idle_compiler_code();
  malloc_trim(0);
}

std::optional<Prewarmed> Prewarm::make() {
  const auto instance = gpu::Instance::create({.presentation = true});
  if (!instance) return std::nullopt;
  const std::vector<std::byte> cache =
      record_path_ ? read_pipeline_cache(*record_path_) : std::vector<std::byte>();
  const auto gpu = Gpu::try_for(*instance, nullptr, false, cache);
  if (!gpu) return std::nullopt;
  std::optional<PipelineRecord> record;
  if (record_path_) record = PipelineRecord::read(*record_path_, gpu->adapter.info().identity);
  const PipelineRecord wanted =
      record.value_or(usual_pipelines(gpu->device.type(), window_format_));
  // Without a record, the first frame is likely to want more; those are made meanwhile. With one,
  // what an emoji is drawn with.
  std::vector<PipelineKey> likely = likely_pipelines(gpu->device.type(), wanted.window_format);
  if (record) {
    likely.clear();
    if (const auto colour = colour_text_pipeline(gpu->device.type(), wanted.window_format))
      likely.push_back(*colour);
  }
  return Prewarmed{*gpu,
                   is_wanted() ? Renderer(gpu->device, wanted.window_format, wanted.keys, likely)
                               : Renderer(gpu->device, wanted.window_format),
                   std::move(record)};
}

bool Prewarm::is_wanted() {
  const std::lock_guard lock(mutex_);
  return is_wanted_;
}

void Prewarm::join() {
  std::unique_lock lock(mutex_);
  may_start_ = false;
  std::thread thread = std::move(thread_);
  lock.unlock();
  if (thread.joinable()) thread.join();
}

std::optional<Prewarmed> Prewarm::take() {
  std::unique_lock lock(mutex_);
  may_start_ = false;
  if (!is_wanted_) return std::nullopt;
  if (thread_.joinable()) arrived_.wait(lock, [&] { return made_; });
  return std::exchange(result_, std::nullopt);
}

void Prewarm::discard() {
  const std::lock_guard lock(mutex_);
  may_start_ = false;
  is_wanted_ = false;
  result_.reset();
}

void Prewarm::finish() {
  discard();
  join();
}

void prewarm_gpu(std::optional<std::string> record, gpu::Format window_format) {
  // A static destructor would come too late: the driver is loaded after this, so its own statics
  // go first, while the thread may still be using them. Thread-local ones go before any static.
  struct FinishAtExit {
    ~FinishAtExit() { Prewarm::shared().finish(); }
  };
  thread_local const FinishAtExit finish_at_exit;
  Prewarm::shared().start(std::move(record), window_format);
}

}  // namespace weft::render
