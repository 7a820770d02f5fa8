/*
 * Writes evidence about one cell's recording when `MOTION_GATE_DUMP` or `MOTION_GATE_SHEET` asks
 * for it. `evidence` reads both variables, `asked` splits each request and matches it to the cell,
 * and `frame_number` parses the frame fields. Output goes to files named after the stem; without
 * one, the dump goes to stderr and the sheet to a path from `private_stem`.
 */
#include "weft/motion_gate/gate.h"

#include <limits>
#include <vector>

#include <fmt/format.h>

#include "base/files.h"
#include "base/folders.h"
#include "weft/motion_gate/check/evidence.h"
#include "weft/render/png.h"

namespace weft::motion_gate::gate {
namespace {

/// The fields of a variable that asks something of this cell; they point into `value`.
std::optional<std::vector<std::string_view>> asked(const std::optional<std::string>& value,
                                                   std::string_view cell) {
  // Requiring a bar is what lets `evidence` read the second field without checking the count. An
  // empty first field matches every cell.
  if (!value || value->find('|') == std::string::npos) return {};
  auto parts = check::split(*value, '|');
  if (!parts[0].empty() && parts[0] != cell) return {};
  return parts;
}

/// Where a sheet goes when the run gave no stem: a folder only this user can reach.
std::expected<std::string, std::string> private_stem() {
  // A relative path is ignored, and the cache folder is used instead.
  if (const auto runtime = base::environment_variable("XDG_RUNTIME_DIR");
      runtime && runtime->starts_with('/')) {
    return *runtime + "/motion-gate";
  }
  const auto cache = base::cache_folder();
  if (!cache) return std::unexpected("no folder for the motion lint's sheet");
  const std::string folder = *cache + "/weft-motion-gate";
  if (const auto made = base::create_private_folders(folder); !made) {
    return std::unexpected(made.error().message());
  }
  return folder + "/motion-gate";
}

std::expected<void, std::string> write_sheet(const check::evidence::Image& image,
                                             const std::string& path) {
  // The product starts as `size_t`, so a large image does not overflow a narrower type.
  std::vector<std::uint8_t> rgba(std::size_t{image.width} * image.height * 4);
  for (std::size_t at = 0, pixels = rgba.size() / 4; at < pixels; ++at) {
    rgba[at * 4] = image.rgb[at * 3];
    rgba[at * 4 + 1] = image.rgb[at * 3 + 1];
    rgba[at * 4 + 2] = image.rgb[at * 3 + 2];
    rgba[at * 4 + 3] = 255;
  }
  auto png = render::encode_png(image.width, image.height, rgba);
  if (!png) return std::unexpected(fmt::format("{}: {}", path, png.error()));
  if (auto written = base::write_atomic(path, *png); !written) {
    return std::unexpected(written.error().message());
  }
  return {};
}

}  // namespace

// Accepts one leading plus sign and then digits only; empty text, other characters and overflow
// give no value.
std::optional<std::uint64_t> frame_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return {};
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return {};
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, because unsigned overflow would wrap silently. With
    // 1844674407370955161 so far, a next digit of 5 just fits and 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return {};
    value = value * 10 + digit;
  }
  return value;
}

std::expected<void, std::string> evidence(std::string_view cell, const check::Recording& recording,
                                          std::optional<std::string> stem) {
  // Both strings must live until the end of the function, since the split fields are views into
  // them.
  const auto dump_value = base::environment_variable("MOTION_GATE_DUMP");
  const auto sheet_value = base::environment_variable("MOTION_GATE_SHEET");
  if (const auto dump = asked(dump_value, cell)) {
    const auto& parts = *dump;
    // Missing or unreadable bounds widen the range to the whole run instead of failing.
    const std::uint64_t first = parts.size() > 2 ? frame_number(parts[2]).value_or(0) : 0;
    const std::uint64_t end =
        parts.size() > 3
            ? frame_number(parts[3]).value_or(std::numeric_limits<std::uint64_t>::max())
            : std::numeric_limits<std::uint64_t>::max();
    const std::string text = check::evidence::dump(recording, parts[1], first, end);
    if (stem) {
      if (auto written = base::write_file(*stem + ".dump", text); !written) {
        return std::unexpected(written.error().message());
      }
    } else {
      fmt::print(stderr, "{}", text);
    }
  }
  if (const auto sheet = asked(sheet_value, cell)) {
    const auto& parts = *sheet;
    // Unlike the dump's bounds, an unreadable frame here means no sheet and no error.
    if (const auto frame = frame_number(parts[1])) {
      const auto image =
          check::evidence::sheet(recording, *frame, parts.size() > 2 ? parts[2] : "");
      // A width of zero marks a frame past the end; it is only printed, and the call still
      // succeeds.
      if (image.width == 0) {
        fmt::print(stderr,
                   "weft: MOTION_GATE_SHEET frame {} is past the run's {} frames; no sheet\n",
                   *frame, recording.frames);
      } else {
        std::string base;
        if (stem) {
          base = *stem;
        } else if (auto chosen = private_stem()) {
          base = *chosen;
        } else {
          return std::unexpected(chosen.error());
        }
        if (auto written = write_sheet(image, base + ".sheet.png"); !written) return written;
      }
    }
  }
  return {};
}

}  // namespace weft::motion_gate::gate
