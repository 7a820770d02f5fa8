// The pipeline record a start reads from the cache folder, which any program of the user's may
// have written or cut short. The input follows the record's own first lines (format, adapter and
// shaders), so that it reaches the keys; a record read back must be the one its text was made
// from, and as `PipelineRecord::of` would have kept it.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/fatal.h"
#include "weft/render/pipeline_record.h"

using weft::render::PipelineRecord;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view adapter = "10de:2484 driver 2236416";
  // The lines before the window's format, as this build writes them.
  static const std::string head = [&] {
    std::string text = PipelineRecord{}.text(adapter);
    return text.substr(0, text.find("\nwindow ") + 1);
  }();
  const std::string text = head + std::string(reinterpret_cast<const char*>(data), size);
  const auto record = PipelineRecord::parse(text, adapter);
  if (!record) return 0;
  base::require(PipelineRecord::parse(record->text(adapter), adapter) == record,
                "a record reads back differently from its text");
  base::require(PipelineRecord::of(record->window_format, record->keys) == *record,
                "a record holds keys that it would not have kept");
  base::require(!PipelineRecord::parse(record->text(adapter), "another adapter"),
                "a record holds for another adapter");
  return 0;
}
