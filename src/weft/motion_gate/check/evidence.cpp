/*
 * Turns a recording into evidence a person can read, either as text or as a picture. The text path
 * walks the tracks whose key contains a filter and prints one line per snapshot in a half-open
 * frame range. The picture path lays out quarter-scale thumbnails of the frames around a chosen
 * one, draws track outlines over each frame's colour grid, and adds colour swatches underneath.
 * Both only read the recording, and the drawing goes through a small clipped canvas whose image is
 * moved out at the end.
 */
#include "weft/motion_gate/check/evidence.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "weft/core/color.h"
#include "weft/motion_gate/check/paint.h"
#include "weft/motion_gate/check/raster.h"

namespace weft::motion_gate::check::evidence {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

constexpr Rgb kBackground{16, 18, 22};
constexpr Rgb kCentre{255, 210, 80};
constexpr Rgb kMatched{255, 70, 70};
constexpr Rgb kOther{200, 205, 215};

// Converts a linear channel to an sRGB byte. Input is clamped first, so overbright values
// saturate, and the result is truncated rather than rounded: 0.5 gives about 187.5 and is stored
// as 187.
std::uint8_t encoded(float linear) {
  const float v = std::clamp(linear, 0.0f, 1.0f);
  const float srgb = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
  return static_cast<std::uint8_t>(std::min(srgb * 255, 255.0f));
}

std::string paint_text(const runtime::Paint& paint) {
  std::string text;
  for (const paint::Channel& channel : paint::CHANNELS) {
    const std::string v = paint::value(paint, channel.name);
    // Nine characters is "#" plus eight digits, so a trailing "00" means zero alpha; such a colour
    // is dropped whatever its other digits are.
    const bool transparent = v.size() == 9 && v.front() == '#' && v.ends_with("00");
    if (v == "0.0" || v == "none" || v == "#00000000" || transparent) continue;
    text += fmt::format(" {}={}", channel.name, v);
  }
  text += fmt::format(" z={}", paint.z);
  if (paint.intent != 0) text += fmt::format(" intent={:#x}", paint.intent);
  if (paint.instant) text += " instant";
  return text;
}

// The index order is shared with the swatch rows in sheet(), which loops over 0 to 5. A new case
// needs that loop bound raised too, since any other index falls to the outline.
const Color& colour_of(const runtime::Paint& paint, std::size_t channel) {
  switch (channel) {
    case 0: return paint.fill;
    case 1: return paint.border;
    case 2: return paint.text_color;
    case 3: return paint.shadow;
    case 4: return paint.gradient;
    default: return paint.outline;
  }
}

class Canvas {
 public:
  Canvas(std::uint32_t width, std::uint32_t height) : image_{width, height, {}} {
    image_.rgb.resize(std::size_t{width} * height * 3);
    for (std::size_t at = 0; at < image_.rgb.size(); at += 3) {
      std::copy(kBackground.begin(), kBackground.end(),
                image_.rgb.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }

  void set(std::uint32_t x, std::uint32_t y, Rgb colour) {
    if (x >= image_.width || y >= image_.height) return;
    std::copy(colour.begin(), colour.end(), pixel(x, y));
  }
  // Mixes already encoded bytes, not linear light, and expects strength in 0 to 1. Red 255 at 0.5
  // over background 16 gives 135.
  void blend(std::uint32_t x, std::uint32_t y, Rgb colour, float strength) {
    if (x >= image_.width || y >= image_.height) return;
    auto* at = pixel(x, y);
    for (std::size_t c = 0; c < 3; ++c) {
      at[c] = static_cast<std::uint8_t>(
          std::min(colour[c] * strength + at[c] * (1 - strength), 255.0f));
    }
  }
  // Moves the pixels out, so it must be the last call on the canvas.
  Image take() { return std::move(image_); }

 private:
  std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) {
    return image_.rgb.data() + (std::size_t{y} * image_.width + x) * 3;
  }
  Image image_;
};

}  // namespace

std::string dump(const Recording& recording, std::string_view filter, Frame first, Frame end) {
  std::string out;
  for (const Track& track : recording.tracks) {
    // An empty filter is found in every key, so it dumps all tracks; in sheet() an empty filter
    // matches none.
    if (track.key.find(filter) == std::string::npos) continue;
    out += fmt::format("{}\n", track.key);
    for (std::size_t at = 0; at < track.snaps.size(); ++at) {
      const auto& [frame, snap] = track.snaps[at];
      if (frame < first || frame >= end) continue;
      const bool instant = frame < recording.instants.size() && recording.instants[frame];
      // Paints are looked up by the snapshot's index, not by frame number, and may be fewer than
      // the snapshots or empty.
      const std::string paint =
          at < track.paints.size() && track.paints[at] ? paint_text(*track.paints[at]) : "";
      out += fmt::format(
          "  {:4} [{:7.1f} {:7.1f} {:6.1f} {:6.1f}] vis [{:6.1f} {:6.1f} {:6.1f} {:6.1f}] op "
          "{:.3f} sc {:.3f} {:02b}{}{}\n",
          frame, snap.rect.x, snap.rect.y, snap.rect.width, snap.rect.height, snap.shown.x,
          snap.shown.y, snap.shown.width, snap.shown.height, snap.opacity, snap.scale, snap.flags,
          instant ? " INSTANT" : "", paint);
    }
  }
  return out;
}

Image sheet(const Recording& recording, Frame frame, std::string_view filter) {
  const auto tw = static_cast<std::uint32_t>(std::floor(recording.width * 0.25f));
  const auto th = static_cast<std::uint32_t>(std::floor(recording.height * 0.25f));
  std::vector<Frame> columns;
  // Four frames either side, cut at the recording's ends without wrapping the frame number. Frame
  // 2 of a long recording gives columns 0 to 6.
  const Frame first = frame >= 4 ? frame - 4 : 0;
  const Frame last = frame > std::numeric_limits<Frame>::max() - 4 ? frame : frame + 4;
  for (Frame c = first; c <= last && c < recording.frames; ++c) columns.push_back(c);
  const auto matches = [&](const Track& track) {
    return !filter.empty() && track.key.find(filter) != std::string::npos;
  };
  // A channel earns a row if any matching track shows it in any column, so a given row means the
  // same channel across the whole sheet.
  std::vector<std::size_t> channel_rows;
  for (std::size_t channel = 0; channel < 6; ++channel) {
    const bool seen = std::ranges::any_of(recording.tracks, [&](const Track& track) {
      return matches(track) && std::ranges::any_of(columns, [&](Frame c) {
               const runtime::Paint* paint = track.paint_at(c);
               return paint && colour_of(*paint, channel).a > 0.02f;
             });
    });
    if (seen) channel_rows.push_back(channel);
  }
  const auto columns_count = static_cast<std::uint32_t>(columns.size());
  // Each column has a 6 pixel gutter, and each swatch row takes 12 pixels below a 4 pixel gap. A
  // 1280 by 720 recording with nine columns and two rows gives 2934 by 208.
  Canvas canvas((tw + 6) * columns_count,
                th + 4 + 12 * static_cast<std::uint32_t>(channel_rows.size()));
  for (std::uint32_t column = 0; column < columns_count; ++column) {
    const Frame c = columns[column];
    const std::uint32_t x0 = column * (tw + 6);
    if (c < recording.grids.size() && recording.grids[c]) {
      const raster::Grid& grid = *recording.grids[c];
      for (std::uint32_t y = 0; y < th; ++y) {
        for (std::uint32_t x = 0; x < tw; ++x) {
          // One grid cell covers 3 by 3 thumbnail pixels; pixels beyond the grid keep the
          // background.
          const std::size_t col = x / 3, row = y / 3;
          if (col >= grid.cols || row >= grid.rows) continue;
          const Color colour = grid.color(col + grid.cols * row);
          canvas.set(x0 + x, y, {encoded(colour.r), encoded(colour.g), encoded(colour.b)});
        }
      }
    }
    // Drawn after the grid, which would otherwise paint over this marker of the requested frame.
    if (c == frame) {
      for (std::uint32_t x = 0; x < tw; ++x) canvas.set(x0 + x, 0, kCentre);
    }
    const runtime::Paint* swatch = nullptr;
    for (const Track& track : recording.tracks) {
      const Snap* snap = track.at(c);
      if (!snap) continue;
      // The first matching track with paint at this frame supplies the swatches, even if its box
      // is too small to outline below.
      if (!swatch && matches(track)) swatch = track.paint_at(c);
      const float x = snap->shown.x / 4, y = snap->shown.y / 4;
      const float w = snap->shown.width / 4, h = snap->shown.height / 4;
      if (w < 1 || h < 1) continue;
      const bool matched = matches(track);
      const float opacity = std::clamp(snap->opacity, 0.0f, 1.0f);
      const float strength = matched ? opacity : opacity * 0.5f;
      const Rgb colour = matched ? kMatched : kOther;
      const auto put = [&](float px, float py) {
        // Tested as floats before the unsigned casts, and against the thumbnail rather than the
        // canvas, so a box running off the right edge can't bleed into the next column.
        if (px < 0 || py < 0 || px >= static_cast<float>(tw) || py >= static_cast<float>(th))
          return;
        canvas.blend(x0 + static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py), colour,
                     strength);
      };
      const float left = std::floor(x), top = std::floor(y);
      // The last pixel inside the box: x 10.5 and width 4 give columns 10 to 13, the same span the
      // loop below covers.
      const float right = std::floor(x + w - 1), bottom = std::floor(y + h - 1);
      for (float i = 0; i < std::floor(w); ++i) {
        put(left + i, top);
        put(left + i, bottom);
      }
      for (float i = 0; i < std::floor(h); ++i) {
        put(left, top + i);
        put(right, top + i);
      }
    }
    if (!swatch) continue;
    for (std::size_t k = 0; k < channel_rows.size(); ++k) {
      const Color& colour = colour_of(*swatch, channel_rows[k]);
      for (std::uint32_t i = 0; i < 10; ++i) {
        for (std::uint32_t j = 0; j < std::min<std::uint32_t>(tw, 80); ++j) {
          // A checkerboard of 5 pixel black and white squares, which makes translucency visible.
          const float backing = (i / 5 + j / 5) % 2 == 1 ? 1.0f : 0.0f;
          const auto over = [&](float v) {
            // Composites in linear light and encodes afterwards.
            return encoded(v * colour.a + backing * (1 - colour.a));
          };
          canvas.set(x0 + j, th + 4 + 12 * static_cast<std::uint32_t>(k) + i,
                     {over(colour.r), over(colour.g), over(colour.b)});
        }
      }
    }
  }
  return canvas.take();
}

}  // namespace weft::motion_gate::check::evidence
