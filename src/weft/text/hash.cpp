#include "weft/text/hash.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace weft::text {
namespace {

std::uint64_t word_at(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

/// The bytes go in eight at a time over four lanes, each its own chain of mixing steps, so that
/// an editor's long text hashes at about the speed of reading it. The lanes start apart and are
/// mixed in order at the end, so that no word counts the same in another lane.
std::uint64_t bytes_hash(std::string_view text) {
  constexpr std::size_t kStride = 4 * sizeof(std::uint64_t);
  const char* at = text.data();
  const char* const end = at + text.size();
  KeyMixer whole;
  whole.add(text.size());
  if (text.size() >= kStride) {
    // The lanes' states stay in registers, where an array of mixers would not.
    using Step = KeyMixer;
    std::uint64_t first = 1, second = 2, third = 3, fourth = 4;
    for (; end - at >= static_cast<std::ptrdiff_t>(kStride); at += kStride) {
      first = Step::step(first, word_at(at));
      second = Step::step(second, word_at(at + 8));
      third = Step::step(third, word_at(at + 16));
      fourth = Step::step(fourth, word_at(at + 24));
    }
    whole.add(first).add(second).add(third).add(fourth);
  }
  for (; end - at >= static_cast<std::ptrdiff_t>(sizeof(std::uint64_t));
       at += sizeof(std::uint64_t)) {
    whole.add(word_at(at));
  }
  std::uint64_t tail = 0;
  if (at != end) std::memcpy(&tail, at, static_cast<std::size_t>(end - at));
  return whole.add(tail).key();
}

}  // namespace

KeyMixer& KeyMixer::add_text(std::string_view text) {
  return add(text.size() ^ bytes_hash(text)).add(0xff);
}

namespace {

/// The key of a text's spans and style, after `mixer` has taken the text.
std::uint64_t styled_key(KeyMixer mixer, std::span<const Span> spans, const TextStyle& style,
                         float scale) {
  // A highlighted text has thousands of spans, so a span's values go in packed, two or three
  // steps to a span; whether a value is set goes in with the flags.
  for (const Span& span : spans) {
    const std::uint64_t flags = (span.mono ? 1u : 0u) | (span.italic ? 2u : 0u) |
                                (span.weight ? 4u : 0u) | (span.size ? 8u : 0u);
    const std::uint64_t weight = span.weight ? std::bit_cast<std::uint32_t>(*span.weight) : 0;
    mixer.add(std::uint64_t{span.start} | std::uint64_t{span.end} << 32).add(flags | weight << 32);
    if (span.size) mixer.add_float(*span.size);
  }
  mixer.add_float(style.size).add_float(style.weight).add(std::to_underlying(style.family.kind));
  if (style.family.kind == Family::Kind::Named) mixer.add_text(style.family.name);
  mixer.add_float(style.line_height).add_float(style.letter_spacing).add_float(scale);
  mixer.add_text(style.variations).add_text(style.features);
  const auto [mode, value] = style.optical_size;
  mixer.add(std::to_underlying(mode)).add_float(mode == OpticalSize::Mode::Explicit ? value : 0);
  return mixer.add(style.italic).key();
}

}  // namespace

std::uint64_t text_hash(std::string_view text, std::span<const Span> spans, const TextStyle& style,
                        float scale) {
  KeyMixer mixer;
  mixer.add_text(text);
  return styled_key(mixer, spans, style, scale);
}

std::uint64_t run_hash(std::string_view text) {
  return KeyMixer().add_text(text).key();
}

std::uint64_t content_key(const LayoutRequest& request) {
  if (request.key) return *request.key;
  // A revision names its bytes, so that an editor's long text is not read for its key. The mark
  // that follows it keeps it apart from a hash of bytes.
  KeyMixer named;
  if (request.revision) {
    named.add(request.revision->number).add(request.text.size()).add(0xfe);
  } else {
    named.add_text(request.text);
  }
  const std::uint64_t text = styled_key(named, request.spans, request.style, request.scale);
  if (request.pills.empty() && !request.break_anywhere && !request.marks) return text;

  KeyMixer mixer;
  mixer.add(text).add(request.break_anywhere).add(reinterpret_cast<std::uintptr_t>(request.marks));
  for (const PillChip& pill : request.pills) {
    mixer.add(pill.start).add(pill.end).add(pill.icon != nullptr);
  }
  return mixer.key();
}

std::uint64_t break_key(std::uint64_t content, const LayoutRequest& request) {
  const bool indented =
      std::ranges::any_of(request.blocks, [](Block block) { return block != Block{}; });
  if (!request.max_width && request.align == Align::Start && !indented) return content;

  KeyMixer mixer;
  mixer.add(content).add_optional(request.max_width).add(std::to_underlying(request.align));
  if (indented) {
    mixer.add(request.blocks.size());
    for (const Block block : request.blocks) {
      mixer.add(std::to_underlying(block.kind)).add(block.is_list() ? block.level : 0);
    }
  }
  return mixer.key();
}

}  // namespace weft::text
