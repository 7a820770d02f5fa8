#include "weft/text/measure.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "weft/text/font_record.h"
#include "weft/text/text_system.h"

namespace weft::text::measure {
namespace {

/// A measurer has no commits, so its caches age by this many measurements instead.
constexpr std::uint32_t kMeasurementsPerCommit = 512;

class Measurer {
 public:
  float advance(std::string_view text, const TextStyle& style) {
    if (!system_ || epoch_ != font_epoch()) follow_record();
    if (++count_ % kMeasurementsPerCommit == 0) system_->end_commit();
    return system_->layout_keyed({.text = text, .style = style})->width();
  }

 private:
  void follow_record() {
    const FontRecord current = font_record();
    {
      const FollowingFontRecord following(current.epoch != 0);
      if (system_ && current.epoch != 0 && current.fonts_epoch == fonts_epoch_) {
        system_->set_families(current.families);
      } else {
        system_.emplace(current.fonts, current.families);
        // A new text system starts its caches' aging afresh.
        count_ = 0;
      }
    }
    fonts_epoch_ = current.fonts_epoch;
    // Without a record, building the text system has just made the first one. With one, the
    // epoch is the copy's: a change since then, by another thread, is followed next time.
    epoch_ = current.epoch != 0 ? current.epoch : font_epoch();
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

}  // namespace weft::text::measure
