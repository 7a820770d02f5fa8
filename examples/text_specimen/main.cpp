// Draws a sheet of sample texts without a GPU, for judging the text system by eye.
//
//   text_specimen OUT.ppm [SCALE]

#include <algorithm>
#include <cmath>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/files.h"
#include "base/number.h"
#include "support/environment.h"
#include "weft/text/pill_chips.h"
#include "weft/text/text_system.h"

namespace {

using namespace std::string_literals;
using namespace weft;
using namespace weft::text;

// The colours are in linear light; Canvas::paint() encodes them to sRGB when it mixes them in.
constexpr Color kInk{0.01f, 0.01f, 0.015f, 1};
constexpr Color kBlue{0.03f, 0.2f, 0.8f, 1};
constexpr Color kTint = kBlue.with_alpha(0.18f);
// In units before scaling. What falls below the height is clipped by paint(), so more samples may
// need a taller sheet.
constexpr Size kSheet{640, 810};
constexpr float kMargin = 12;

// pill_sample() passes the array itself as a pointer to one icon, so the first entry is also the
// one shown in pills.
constexpr Icon kIcons[] = {
    {"barrel", R"(<ellipse cx="12" cy="5" rx="8" ry="3" stroke="x" stroke-width="2"/>
       <path d="M4 5v14a8 3 0 0 0 16 0V5M4 12a8 3 0 0 0 16 0" stroke="x" stroke-width="2"/>)"},
    {"warning", R"(<path d="M12 3l10 18H2zM12 10v4m0 3.5h.01" stroke="x" stroke-width="2"
       stroke-linecap="round" stroke-linejoin="round"/>)"},
    {"card", R"(<rect x="2" y="4" width="20" height="16" rx="4" opacity="0.3"/>
       <circle cx="9" cy="12" r="3"/><line x1="14" y1="12" x2="19" y2="12" stroke="x"/>)"},
    {"frame", R"(<path fill-rule="evenodd" d="M3 3h18v18H3zM7 12Q7 7 12 7T17 12 12 17 7 12z"/>)"}};

/// Blends in sRGB-encoded values.
class Canvas {
 public:
  // Three bytes a pixel, all 0xff, which makes the sheet white.
  explicit Canvas(Size size)
      : width_(static_cast<int>(size.width)),
        height_(static_cast<int>(size.height)),
        rgb_(static_cast<std::size_t>(width_ * height_) * 3, '\xff') {}

  // Works out how deep each pixel's centre lies inside the rounded rectangle, negative outside,
  // and takes coverage and ring from it. For 20 by 10 with radius 4, pixel (0, 5) has depth 0.5:
  // full coverage, and within a ring of width 1. Pixel (1, 5) has 1.5 and gets the fill. Pixel (0,
  // 0) has about -0.95 and stays clear.
  void fill(const PaintedDeco& deco) {
    paint(deco.rect, [&](int x, int y) {
      const Vec2 half{deco.rect.width / 2, deco.rect.height / 2};
      const Vec2 corner{std::abs(static_cast<float>(x) + 0.5f - half.x) - half.x + deco.radius,
                        std::abs(static_cast<float>(y) + 0.5f - half.y) - half.y + deco.radius};
      const float depth = deco.radius - std::min(std::max(corner.x, corner.y), 0.0f) -
                          Vec2{std::max(corner.x, 0.0f), std::max(corner.y, 0.0f)}.length();
      const Color color = deco.ring && depth < deco.ring->width ? deco.ring->color : deco.fill;
      // Half a pixel is added because depth is measured at the centre: an edge that runs through
      // it covers half.
      return color.with_alpha(color.a * std::clamp(depth + 0.5f, 0.0f, 1.0f));
    });
  }

  void draw(const TextSystem& system, const GlyphQuad& quad, Color ink) {
    paint({quad.x, quad.y, quad.w, quad.h}, [&](int x, int y) {
      // Colour images, such as emoji, bring their own colours, so `ink` is not used for them.
      if (quad.image != 0) return image_pixel(system.color_image(quad.image), x, y);
      // `v` counts rows through all atlas pages as if they were stacked: the quotient by
      // kAtlasSize is the page, the remainder the row in it. A texel is one byte of coverage,
      // which becomes the ink's alpha.
      const auto row = static_cast<std::size_t>(quad.v) + y;
      const auto texel = row % kAtlasSize * kAtlasSize + static_cast<std::size_t>(quad.u) + x;
      return ink.with_alpha(system.atlas().pixels(row / kAtlasSize)[texel] / 255.0f);
    });
  }

  // A binary PPM: a text header ending in one newline, then the bytes as they are, top row first.
  std::string ppm() const { return fmt::format("P6 {} {} 255\n", width_, height_) + rgb_; }

 private:
  static Color image_pixel(const Pixels& image, int x, int y) {
    // The frame is held in a local for as long as `pixel` points into it.
    const auto frame = image.lock();
    const std::uint8_t* pixel = &frame->rgba[(y * frame->width + x) * 4];
    const auto linear = [&](int channel) { return color::srgb_to_linear(pixel[channel] / 255.0f); };
    // Alpha is a plain share and is only scaled; the three colours are decoded, because paint()
    // expects linear ones.
    return {linear(0), linear(1), linear(2), pixel[3] / 255.0f};
  }

  // The corner is rounded to whole pixels and the area clipped to the sheet, but `color_at` gets
  // coordinates from the unclipped corner. With a left edge at -3, the first pixel drawn asks for
  // x = 3.
  void paint(Rect rect, auto color_at) {
    const auto left = static_cast<int>(std::round(rect.x));
    const auto top = static_cast<int>(std::round(rect.y));
    for (int y = std::max(top, 0); y < std::min(top + static_cast<int>(rect.height), height_);
         ++y) {
      for (int x = std::max(left, 0); x < std::min(left + static_cast<int>(rect.width), width_);
           ++x) {
        const Color color = color_at(x - left, y - top);
        char* byte = &rgb_[static_cast<std::size_t>(y * width_ + x) * 3];
        for (const float channel : {color.r, color.g, color.b}) {
          const float under = static_cast<unsigned char>(*byte);
          // Mixes encoded values, as the bytes under it are already encoded. Black at alpha 0.5
          // over white gives 127.5, and the added half makes that 128.
          const float mixed = std::lerp(under, 255 * color::linear_to_srgb(channel), color.a);
          *byte++ = static_cast<char>(base::saturate_cast<std::uint8_t>(mixed + 0.5f));
        }
      }
    }
  }

  // Both sizes must stay declared before `rgb_`: members are initialised in this order, and its
  // length is computed from them.
  int width_;
  int height_;
  std::string rgb_;
};

// One text with everything that decorates it. The ranges are byte offsets into `text`, so they
// must be set again if it changes.
struct Sample {
  std::string text;
  // A sample that gives a style replaces this whole default. With only a family set, size and line
  // height are TextStyle's own, not 15 and 22.
  TextStyle style{.size = 15, .line_height = 22};
  std::vector<Span> spans{};
  std::vector<PillChip> pills{};
  std::vector<TextHighlight> highlights{};
  std::vector<RingRange> rings{};
  std::vector<StrikeRange> strikes{};
  std::vector<Block> blocks{};
  Align align = Align::Start;

  /// The range record, placed on the first occurrence of `word`.
  template <typename Range>
  Range on(std::string_view word, Range range) const {
    // `word` must occur in the text. In decorated_sample(), "bold" follows 11 bytes, so it gets 11
    // to 15.
    range.start = static_cast<std::uint32_t>(text.find(word));
    range.end = range.start + static_cast<std::uint32_t>(word.size());
    return range;
  }
};

Sample decorated_sample() {
  Sample sample{"Rich text: bold, slanted, large, inline_code(), a link, struck out, a match."};
  // The order matters for colour: a glyph names its span by position, counted from 1.
  sample.spans = {
      sample.on("bold", Span{.weight = 700}), sample.on("slanted", Span{.italic = true}),
      sample.on("large", Span{.size = 22}),
      sample.on("inline_code()", Span{.background = kTint, .background_padding = 2, .mono = true}),
      sample.on("a link", Span{.color = kBlue, .underline = kBlue})};
  sample.rings = {sample.on("inline_code()", RingRange{.ring = {kBlue, 1}})};
  sample.strikes = {sample.on("struck out", StrikeRange{})};
  sample.highlights = {sample.on("match", TextHighlight{.color = {1, 0.8f, 0.1f, 0.6f}})};
  return sample;
}

Sample pill_sample(std::string text, std::initializer_list<std::string_view> words) {
  Sample sample{std::move(text)};
  // The first pill gets an icon and later ones none, because `pills` is still empty when the first
  // is made.
  for (const std::string_view word : words) {
    sample.pills.push_back(
        sample.on(word, PillChip{.icon = sample.pills.empty() ? kIcons : nullptr}));
  }
  return sample;
}

std::vector<Sample> samples() {
  std::vector<Sample> all;
  for (const float size : {11, 12, 13, 14, 16, 18, 24}) {
    all.push_back(
        {fmt::format("{} Quick zephyrs blow, vexing daft Jim. 0123456789", size), {.size = size}});
  }
  const std::string prose =
      "A justified paragraph spreads the room that is left over across the spaces of every line "
      "but its last, so that both of its edges come out straight, however the words happen to "
      "fall.";
  // The "Hostile" text needs its `s` suffix: as a plain literal it would end at the embedded NUL,
  // and what follows would not be tested.
  all.insert(
      all.end(),
      {{"Ligatures: office, fluffier affix; AVATAR, To. Café, Zoë, e\u0301, Ελληνικά, Кириллица"},
       {"Inter: the built-in family -> 3x4, Regular",
        {.family = Family::named("Inter"), .size = 14}},
       {"SELECT\tid,\tname FROM t WHERE a != b -- => no ligatures", {.family = Family::mono()}},
       {"System monospace 0O 1lI", {.family = Family::system_mono()}},
       {"SPACED SEMIBOLD office", {.size = 11, .weight = 600, .letter_spacing = 1}},
       {"مرحبا بالعالم، هذه قاعدة بيانات فيها ١٢٣ جدولاً"},
       {"The table משתמשים (users) has 42 שורות חדשות today."},
       {"הטבלה users מכילה 42 שורות (חדשות)."},
       {"नमस्ते दुनिया, क्षत्रिय हिन्दी · বাংলা ভাষা · தமிழ் · สวัสดีชาวโลก น้ำที่นี่"},
       {"数据库客户端。日本語のテキスト、カタカナ。한국어 데이터"},
       {"Emoji 😀 👍🏽 👩‍👩‍👧 🇯🇵 ❤️ 1️⃣"},
       {"Symbols ⌘ ⇧ ↵ ✓ → … ℝ 𝐀"},
       {"Hostile: \xff\xc3 nul\0 bell\a Z\u0351\u0357\u0350\u0316\u0317"s},
       decorated_sample(),
       pill_sample("Pills such as orders and customers keep whole: this one has to move down, "
                   "a long pill of words, to the next line.",
                   {"orders", "customers", "a long pill of words"}),
       pill_sample("שלום טבלה חדשה עולם", {"טבלה חדשה"}),
       {.text = prose, .align = Align::Justify},
       {.text = "Centred", .align = Align::Center},
       {.text = "A list item\nA nested one\nA quotation",
        .blocks = {{BlockKind::BulletList}, {BlockKind::BulletList, 1}, {BlockKind::Quote}}}});
  return all;
}

/// Returns the height that it took.
float draw_sample(TextSystem& system, Canvas& canvas, const Sample& sample, Point origin,
                  float scale) {
  // The wrap width is scaled like the rest: (640 - 2 * 12) * 2 is 1232 pixels at scale 2.
  const LayoutRef layout = system.layout_keyed({.text = sample.text,
                                                .style = sample.style,
                                                .scale = scale,
                                                .spans = sample.spans,
                                                .blocks = sample.blocks,
                                                .pills = sample.pills,
                                                .max_width = (kSheet.width - 2 * kMargin) * scale,
                                                .align = sample.align});
  // Decorations are collected first and filled in this order, so a later one covers an earlier
  // one: highlights lie over span backgrounds.
  std::vector<PaintedDeco> decos;
  std::vector<ChipIcon> icons;
  pill_chips(*layout, sample.pills, origin, {kTint, sample.style.size, scale}, decos, icons);
  decorations_with_rings(*layout, sample.spans, sample.rings, origin, scale, decos);
  highlight_decorations(*layout, sample.highlights, origin, scale, decos);
  strike_decorations(*layout, sample.spans, sample.strikes, kInk, origin, scale, decos);
  // All decorations are painted before any glyph, so text stays on top of its tints, strikes
  // included.
  for (const PaintedDeco& deco : decos) canvas.fill(deco);

  std::vector<GlyphQuad> quads;
  for (const ChipIcon& icon : icons)
    quads.push_back(*system.icon_quad(*icon.icon, icon.size, icon.position));
  // Must come before glyphs_for_layout(), which isn't given the spans and so can't know their
  // inks.
  system.set_glyph_inks(kInk, sample.spans);
  system.glyphs_for_layout(*layout, origin, quads);
  // Ink 0 is the default and n stands for spans[n - 1]. In decorated_sample() the link is the
  // fifth span, so its glyphs carry 5 and come out blue; a span without a colour falls back to
  // kInk.
  for (const GlyphQuad& quad : quads) {
    canvas.draw(system, quad,
                quad.ink == 0 ? kInk : sample.spans[quad.ink - 1].color.value_or(kInk));
  }
  return layout->height();
}

}  // namespace

int main(int argc, char** argv) {
  // The max() keeps an argc of 0 from turning into a huge length.
  const std::span<char*> words(argv + 1, static_cast<std::size_t>(std::max(argc - 1, 0)));
  const auto asks_for_help = [](std::string_view word) { return word == "-h" || word == "--help"; };
  const bool help = std::ranges::any_of(words, asks_for_help);
  // Without a second word the scale is 1. One that can't be read leaves this empty, and an empty
  // optional compares below any number, so the range test underneath fails. The test is negated as
  // a whole so that NaN is turned away too.
  const std::optional<float> scale = words.size() > 1 ? base::parse_number<float>(words[1]) : 1;
  // A name that starts with "-" is an option this program doesn't have, never a file to write.
  if (help || words.empty() || words.size() > 2 || words[0][0] == '-' ||
      !(scale >= 0.5f && scale <= 8)) {
    fmt::print(stderr, "usage: text_specimen OUT.ppm [SCALE]\n");
    // Asking for help counts as success, wrong use gives 2, and a failed write at the end gives 1.
    return help ? 0 : 2;
  }
  // A deque keeps its elements in place as it grows, so what a FontFile refers to stays valid; a
  // vector could move the strings. Being static, they also outlive `system`.
  static std::deque<std::string> files;
  std::vector<FontFile> fonts;
  for (const std::string name : {"Mulish-Regular.ttf", "Mulish-SemiBold.ttf", "Mulish-Bold.ttf",
                                 "JetBrainsMono-Regular.ttf", "Inter-Regular.otf"}) {
    fonts.push_back(files.emplace_back(test::read_source_file("assets/fonts/" + name)));
  }
  TextSystem system(fonts, {"Mulish", "JetBrains Mono"});
  Canvas canvas(kSheet * *scale);

  Point pen = Point{kMargin, kMargin} * *scale;
  for (const Sample& sample : samples()) {
    // The step is rounded, so each sample starts at the same fraction of a pixel: a height of 22.4
    // at scale 1 moves the pen by 26, not 26.4. The height is already scaled, the gap of 4 is not.
    pen.y += std::round(draw_sample(system, canvas, sample, pen, *scale) + 4 * *scale);
  }
  // The icons go in one row under the last sample: only `pen.x` moves, by the icon's size and a
  // gap of 8.
  for (const float size : {14, 20, 40}) {
    for (const Icon& icon : kIcons) {
      canvas.draw(system, *system.icon_quad(icon, static_cast<std::uint32_t>(size * *scale), pen),
                  kInk);
      pen.x += (size + 8) * *scale;
    }
  }

  const auto written = base::write_file(words[0], canvas.ppm());
  if (!written) fmt::print(stderr, "{}\n", written.error().message());
  return written ? 0 : 1;
}
