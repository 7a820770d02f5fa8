/*
 * Keeps a recording's position, levels and state for the threads that share it. Each frame goes
 * through follow, which advances the position and then either saves the fake recording at its end
 * or feeds the meter the new audio. Control, meter and generation are used under one lock, the
 * levels pass through an atomic word, and the notifier has its own lock and is called with neither
 * held.
 */
#include "weft/recorder/session.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <vector>

namespace weft::recorder {
namespace {

/// Positions are nudged by this before they are counted in samples, so that an end given in
/// seconds counts the samples it names.
constexpr double nudge = 1e-9;
/// After a long gap the meter looks at no more than this much of the audio, in seconds.
constexpr std::uint64_t metered_seconds = 10;

const std::string gone_away = "the microphone went away";

double steady_seconds() {
  static const auto origin = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
}

/// The samples within `seconds` of audio, never fewer than none.
std::uint64_t samples_in(double seconds, std::uint32_t sample_rate) {
  const double samples = std::floor(seconds * sample_rate);
  return samples > 0 ? static_cast<std::uint64_t>(samples) : 0;
}

float clamp_db(double db) {
  return static_cast<float>(std::clamp(db, Meter::floor_db, 0.0));
}

}  // namespace

// Works the position out from the anchor, not by adding up frames, so rounding doesn't pile up:
// anchored at clock 2 and position 5, clock 2.5 gives 5.5. If the clock then reads 1, the anchor
// becomes clock 1 at 5.5 and nothing is lost. Outside recording the anchor stays as it was, so
// resuming with an old one would count the time in between.
void Control::advance() {
  if (state.kind != State::Kind::Recording) return;
  double now = 0;
  if (virtual_clock) {
    if (!clock) return;
    now = *clock;
  } else {
    now = steady_seconds();
  }
  if (anchor && now >= anchor->clock) {
    position = anchor->position + (now - anchor->clock);
  } else {
    anchor = Anchor{.clock = now, .position = position};
  }
}

Shared::Shared(Control control, std::optional<native::Sender> native)
    : control_(std::move(control)),
      levels_(std::bit_cast<std::uint32_t>(static_cast<float>(Meter::floor_db)) |
              std::uint64_t{std::bit_cast<std::uint32_t>(static_cast<float>(Meter::floor_db))}
                  << 32),
      native_(std::move(native)) {}

Shared::~Shared() {
  std::optional<FakeSession> fake;
  double position = 0;
  State::Kind kind{};
  {
    const std::lock_guard lock(control_mutex_);
    control_.advance();
    // Taken out under the lock and written after it. A recording that follow already ended has no
    // fake left, so it isn't saved twice.
    fake = std::exchange(control_.fake, std::nullopt);
    position = control_.position;
    kind = control_.state.kind;
  }
  if (fake && (kind == State::Kind::Recording || kind == State::Kind::Paused)) {
    const double until = fake->end ? std::min(position, *fake->end) : position;
    // Nobody is left to tell of a failure.
    (void)fake::write_wav(fake->path, fake->source, fake->sample_rate,
                          samples_in(until + nudge, fake->sample_rate));
  }
  if (native_) {
    // The recorder thread ends with its command stream; it must not wait for itself.
    if (!native::on_recorder_thread()) (void)native::stop(*native_);
    native_.reset();
  }
}

void Shared::follow(double clock) {
  std::unique_lock lock(control_mutex_);
  control_.clock = clock;
  control_.advance();
  if (control_.state.kind != State::Kind::Recording || !control_.fake) return;
  const double reached = control_.position + nudge;

  if (control_.fake->end && *control_.fake->end <= reached) {
    const double end = *control_.fake->end;
    // The frame may have overshot: with the end at 2 and the position at 2.016, the recording is 2
    // seconds long.
    control_.position = end;
    control_.anchor.reset();
    const FakeSession fake = std::move(*control_.fake);
    control_.fake.reset();
    // At 48000 Hz the nudge is worth 0.000048 of a sample: enough to undo a rounding just below a
    // whole number, too little to matter otherwise.
    const std::uint64_t count = samples_in(end + nudge, fake.sample_rate);
    auto written = fake::write_wav(fake.path, fake.source, fake.sample_rate, count);
    State next;
    if (written) {
      recorded_ =
          Recorded{.path = fake.path, .seconds = static_cast<double>(count) / fake.sample_rate};
      next = {.kind = State::Kind::Interrupted, .message = gone_away};
    } else {
      next = {.kind = State::Kind::Failed, .message = std::move(written).error()};
    }
    if (control_.state != next) {
      control_.state = std::move(next);
      ++generation_;
    }
    // settle locks the same mutex through generation, so it would deadlock if this were still
    // held.
    lock.unlock();
    store_levels({});
    level_.set(0.0f);
    settle();
    return;
  }

  meter_until(reached);
  // A mean square is already a power, hence 10 and not 20: 0.01 is -20 dB.
  const double level =
      meter_.mean_square > 0 ? 10 * std::log10(meter_.mean_square) : Meter::floor_db;
  const Levels levels{.level = clamp_db(level), .peak = clamp_db(meter_.peak)};
  lock.unlock();
  store_levels(levels);
  // -60 dB and below shows as 0, -30 dB as 0.5.
  level_.set(std::clamp((levels.level + 60) / 60, 0.0f, 1.0f));
}

// Expects the control lock to be held and a fake microphone to be present.
void Shared::meter_until(double position) {
  const FakeSession& fake = *control_.fake;
  const std::uint32_t rate = fake.sample_rate;
  const std::uint64_t chunk = std::max<std::uint64_t>(1, rate / 100);
  const std::uint64_t total = samples_in(position, rate);
  const std::uint64_t window = metered_seconds * rate;
  // Skips ahead to a whole chunk: at 48000 Hz a chunk is 480 samples and the window 480000, so a
  // total of 600100 gives 480 × 250 = 120000. The loop then stops at 600000, and the last 100
  // samples wait for a later call.
  const std::uint64_t recent = total > window ? chunk * ((total - window) / chunk) : 0;
  std::uint64_t start = std::max(metered_, recent);
  std::vector<float> samples(chunk);
  while (start + chunk <= total) {
    for (std::uint64_t index = 0; index < chunk; ++index) {
      samples[index] = fake::sample(fake.source, start + index, rate);
    }
    meter_.push_samples(samples, rate);
    start += chunk;
  }
  metered_ = start;
}

// One word holds both, so a reader never pairs the level of one update with the peak of another.
void Shared::store_levels(Levels levels) {
  levels_.store(std::bit_cast<std::uint32_t>(levels.level) |
                std::uint64_t{std::bit_cast<std::uint32_t>(levels.peak)} << 32);
}

Levels Shared::levels() const {
  const std::uint64_t both = levels_.load();
  return {.level = std::bit_cast<float>(static_cast<std::uint32_t>(both)),
          .peak = std::bit_cast<float>(static_cast<std::uint32_t>(both >> 32))};
}

void Shared::settle() {
  const std::uint64_t now = generation();
  std::shared_ptr<const std::function<void()>> notifier;
  {
    const std::lock_guard lock(notifier_mutex_);
    if (notifier_ && told_ != now) {
      told_ = now;
      // This copy keeps the function alive if set_notifier replaces it during the call.
      notifier = notifier_;
    }
  }
  if (notifier) (*notifier)();
}

void Shared::set_notifier(std::function<void()> notifier) {
  const std::lock_guard lock(notifier_mutex_);
  notifier_ =
      notifier ? std::make_shared<const std::function<void()>>(std::move(notifier)) : nullptr;
  // Lets a new notifier hear of the current generation at the next settle.
  told_.reset();
}

State Shared::state() const {
  const std::lock_guard lock(control_mutex_);
  return control_.state;
}

double Shared::position() const {
  const std::lock_guard lock(control_mutex_);
  return control_.position;
}

std::optional<Recorded> Shared::recorded() const {
  const std::lock_guard lock(control_mutex_);
  return recorded_;
}

std::uint64_t Shared::generation() const {
  const std::lock_guard lock(control_mutex_);
  return generation_;
}

void Shared::restart_clock() {
  const std::lock_guard lock(control_mutex_);
  // Counts the time up to the old clock before that clock is discarded.
  control_.advance();
  if (control_.virtual_clock) control_.clock = 0.0;
  if (control_.anchor) control_.anchor = Control::Anchor{.clock = 0, .position = control_.position};
}

}  // namespace weft::recorder
