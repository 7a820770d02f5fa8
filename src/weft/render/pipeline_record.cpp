/*
 * Keeps the pipelines a window used as a short text file, reads that file back, and names the
 * pipelines to make when there is none. Writing and parsing mirror each other line by line, so a
 * change to one needs the same change in the other. Parsing gives back either a complete record or
 * nothing. The driver's compiled data goes into a second file whose path is derived from the
 * record's, and is handled as plain bytes.
 */
#include "weft/render/pipeline_record.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/folders.h"
#include "base/number.h"
#include "weft/render/shader_variant.h"

namespace weft::render {
namespace {

// The parser compares this whole line, so changing it makes it refuse each file written before.
constexpr std::string_view first_line = "weft pipelines 1";
/// More than any window's first frames need: a longer file is not one of ours.
constexpr size_t most_keys = 64;
// Ample for a full record: a key line takes at most 36 bytes, so 64 of them come to 2304.
constexpr size_t most_bytes = 16 * 1024;

// The bound keeps the cast from giving a value above Rgba16Float. A format numbered higher would
// be refused here until the bound is moved.
std::optional<gpu::Format> format_of(std::string_view text) {
  const auto number = base::parse_number<uint8_t>(text);
  if (!number || *number > std::to_underlying(gpu::Format::Rgba16Float)) return std::nullopt;
  return static_cast<gpu::Format>(*number);
}

std::optional<gpu::Blend> blend_of(std::string_view text) {
  const auto number = base::parse_number<uint8_t>(text);
  if (!number || *number > std::to_underlying(gpu::Blend::Add)) return std::nullopt;
  return static_cast<gpu::Blend>(*number);
}

/// Splits off the text up to the next `separator`.
std::string_view take(std::string_view& text, char separator) {
  // Without a separator, find gives npos and the clamp takes the whole text, leaving it empty.
  // Clamping first also keeps end + 1 from wrapping round to zero.
  const size_t end = std::min(text.find(separator), text.size());
  const std::string_view taken = text.substr(0, end);
  text.remove_prefix(std::min(end + 1, text.size()));
  return taken;
}

/// "quads FORMAT BLEND FEATURES SECOND", the last two being the specialization constants.
std::optional<PipelineKey> key_of(std::string_view line) {
  // Each call to take shortens the line, so these statements must stay in the order in which the
  // fields are written. From "quads 3 1 7 0", the first leaves "3 1 7 0".
  if (take(line, ' ') != "quads") return std::nullopt;
  const auto format = format_of(take(line, ' '));
  const auto blend = blend_of(take(line, ' '));
  const auto features = base::parse_number<uint32_t>(take(line, ' '));
  const auto second = base::parse_number<uint32_t>(take(line, ' '));
  // Text left after the fifth field means an unknown layout, so the line is refused, not read in
  // part.
  if (!format || !blend || !features || !second || !line.empty()) return std::nullopt;
  return PipelineKey{Program::Quads, *format, *blend, {*features, *second}};
}

// Shared by writer and parser so that both give the same spelling. The number is padded to 16 hex
// digits, so 0x1f ends in 1f after fourteen zeros.
std::string shaders_line() {
  return fmt::format("shaders {:016x}", PipelineCache::shaders_fingerprint());
}

}  // namespace

PipelineRecord PipelineRecord::of(gpu::Format window_format, std::span<const PipelineKey> keys) {
  PipelineRecord record{.window_format = window_format};
  for (const PipelineKey& key : keys) {
    // The limit applies in the order given, before sorting: with 70 Quads keys the last six are
    // dropped. The parser would refuse a record with more.
    if (key.program == Program::Quads && record.keys.size() < most_keys) record.keys.push_back(key);
  }
  std::ranges::sort(record.keys);
  return record;
}

std::optional<PipelineRecord> PipelineRecord::parse(std::string_view text,
                                                    std::string_view adapter) {
  // A file cut off within a line lacks the final line break. Without this check, a last number 120
  // cut to 12 would pass as valid.
  if (text.size() > most_bytes || !text.ends_with('\n')) return std::nullopt;
  if (take(text, '\n') != first_line) return std::nullopt;
  if (take(text, '\n') != fmt::format("adapter {}", adapter)) return std::nullopt;
  if (take(text, '\n') != shaders_line()) return std::nullopt;
  std::string_view window = take(text, '\n');
  if (take(window, ' ') != "window") return std::nullopt;
  const auto window_format = format_of(window);
  if (!window_format) return std::nullopt;

  PipelineRecord record{.window_format = *window_format};
  while (!text.empty()) {
    const auto key = key_of(take(text, '\n'));
    // One bad line, even an empty one, rejects the whole record. The count is tested before
    // adding, so 64 keys pass and a 65th fails.
    if (!key || record.keys.size() == most_keys) return std::nullopt;
    record.keys.push_back(*key);
  }
  std::ranges::sort(record.keys);
  return record;
}

// The program is not taken from the key: each is written as "quads", which relies on the record
// holding no other program.
std::string PipelineRecord::text(std::string_view adapter) const {
  std::string text = fmt::format("{}\nadapter {}\n{}\nwindow {}\n", first_line, adapter,
                                 shaders_line(), std::to_underlying(window_format));
  for (const PipelineKey& key : keys) {
    text += fmt::format("quads {} {} {} {}\n", std::to_underlying(key.format),
                        std::to_underlying(key.blend), key.constants[0], key.constants[1]);
  }
  return text;
}

std::optional<PipelineRecord> PipelineRecord::read(const std::string& path,
                                                   std::string_view adapter) {
  const auto text = base::read_file(path);
  // A file that can't be read and one that doesn't hold give the same empty result.
  return text ? parse(*text, adapter) : std::nullopt;
}

base::FileResult<void> PipelineRecord::write(const std::string& path,
                                             std::string_view adapter) const {
  if (const auto folder = base::create_private_folders(path.substr(0, path.rfind('/'))); !folder) {
    return folder;
  }
  return base::write_atomic(path, text(adapter));
}

std::optional<std::string> pipeline_record_path(std::string_view identifier) {
  const std::optional<std::string> cache = base::cache_folder();
  // As folder names, "." and ".." would lead to the cache folder itself or to the one above it.
  if (!cache || identifier.empty() || identifier == "." || identifier == "..") return std::nullopt;
  std::string folder(identifier);
  // Keeps the identifier to a single folder level: "a/b" becomes "a_b".
  std::ranges::replace(folder, '/', '_');
  return fmt::format("{}/{}/gpu-pipelines", *cache, folder);
}

namespace {

/// More than a driver keeps for a window's pipelines: a longer file is left unread.
constexpr size_t most_cache_bytes = 64 << 20;

std::string cache_path(const std::string& record_path) {
  return record_path + "-cache";
}

}  // namespace

std::vector<std::byte> read_pipeline_cache(const std::string& record_path) {
  const auto text = base::read_regular_file(cache_path(record_path), most_cache_bytes);
  if (!text) return {};
  const auto bytes = std::as_bytes(std::span(*text));
  return {bytes.begin(), bytes.end()};
}

base::FileResult<void> write_pipeline_cache(const std::string& record_path,
                                            std::span<const std::byte> data) {
  const std::string path = cache_path(record_path);
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  // Having nothing to write counts as success, and leaves an earlier file in place.
  if (text.empty()) return {};
  if (const auto held = base::read_regular_file(path, most_cache_bytes); held && *held == text) {
    return {};
  }
  if (const auto folder = base::create_private_folders(path.substr(0, path.rfind('/'))); !folder) {
    return folder;
  }
  return base::write_atomic(path, text);
}

// Only the first constant is given, so the second stays zero.
PipelineRecord usual_pipelines(gpu::DeviceType type, gpu::Format window_format) {
  return {
      .window_format = window_format,
      .keys = {
          {Program::Quads, window_format, gpu::Blend::Over, {variant_costs(type).commonest()}}}};
}

namespace {

// Shared by the two functions below, so that both ask for the same variant.
constexpr Features colour_text =
    feature::boxes_and_text | feature::of(display::Kind::Image) | feature::any_outline;

}  // namespace

std::vector<PipelineKey> likely_pipelines(gpu::DeviceType type, gpu::Format format) {
  const VariantCosts& costs = variant_costs(type);
  std::vector<PipelineKey> keys;
  for (const Features needed :
       {~Features{0}, feature::of(display::Kind::Box),
        feature::of(display::Kind::Shadow) | feature::soft_clips,
        feature::of(display::Kind::VerticalGradient) | feature::soft_clips, colour_text}) {
    // Different needs may lead to the same variant, since the costs decide which one serves them.
    const PipelineKey key{Program::Quads, format, gpu::Blend::Over, {costs.variant_with(needed)}};
    // Leaves out the variant that usual_pipelines already names, and repeats. The five needs thus
    // give between zero and five keys.
    if (key.constants[0] != costs.commonest() && std::ranges::count(keys, key) == 0)
      keys.push_back(key);
  }
  return keys;
}

std::optional<PipelineKey> colour_text_pipeline(gpu::DeviceType type, gpu::Format format) {
  const VariantCosts& costs = variant_costs(type);
  const PipelineKey key{
      Program::Quads, format, gpu::Blend::Over, {costs.variant_with(colour_text)}};
  if (key.constants[0] == costs.commonest()) return std::nullopt;
  return key;
}

}  // namespace weft::render
