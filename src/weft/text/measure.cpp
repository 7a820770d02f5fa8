#include "weft/text/measure.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "weft/text/text_system.h"

namespace weft::text::measure {
namespace {

/// A measurer has no commits, so its caches age by this many measurements instead.
constexpr std::uint32_t kMeasurementsPerCommit = 512;

struct FontRecord {
  std::vector<FontFile> fonts;
  Families families;
  /// 0 until the first text system is built.
  std::uint64_t epoch = 0;
  /// The epoch at which `fonts` last changed.
  std::uint64_t fonts_epoch = 0;
};

std::mutex record_mutex;
FontRecord record;

/// Set while a measurer follows the record, so that it does not write an outdated copy back.
thread_local bool following = false;

FontRecord copy_record() {
  const std::lock_guard lock(record_mutex);
  return record;
}

bool same_file(FontFile a, FontFile b) {
  return (a.data() == b.data() && a.size() == b.size()) || a == b;
}

class Measurer {
 public:
  float advance(std::string_view text, const TextStyle& style) {
    if (!system_ || epoch_ != font_epoch()) follow_record();
    if (++count_ % kMeasurementsPerCommit == 0) system_->end_commit();
    return system_->layout_keyed({.text = text, .style = style})->width();
  }

 private:
  void follow_record() {
    const FontRecord current = copy_record();
    following = current.epoch != 0;
    if (system_ && current.fonts_epoch == fonts_epoch_) {
      system_->set_families(current.families);
    } else {
      system_.emplace(current.fonts, current.families);
    }
    following = false;
    // Without a record, building the text system has just made the first one.
    epoch_ = std::max<std::uint64_t>(current.epoch, 1);
    fonts_epoch_ = std::max<std::uint64_t>(current.fonts_epoch, 1);
  }

  std::optional<TextSystem> system_;
  std::uint64_t epoch_ = 0;
  std::uint64_t fonts_epoch_ = 0;
  std::uint32_t count_ = 0;
};

}  // namespace

float advance(std::string_view text, const TextStyle& style) {
  thread_local Measurer measurer;
  return measurer.advance(text, style);
}

std::uint64_t font_epoch() {
  const std::lock_guard lock(record_mutex);
  return record.epoch;
}

void note_fonts(std::span<const FontFile> fonts, const Families& families) {
  if (following) return;
  const std::lock_guard lock(record_mutex);
  const bool new_fonts = record.epoch == 0 || !std::ranges::equal(fonts, record.fonts, same_file);
  if (!new_fonts && families == record.families) return;
  ++record.epoch;
  record.families = families;
  if (new_fonts) {
    record.fonts.assign(fonts.begin(), fonts.end());
    record.fonts_epoch = record.epoch;
  }
}

void note_families(const Families& families) {
  const std::lock_guard lock(record_mutex);
  if (following || record.epoch == 0 || families == record.families) return;
  ++record.epoch;
  record.families = families;
}

}  // namespace weft::text::measure
