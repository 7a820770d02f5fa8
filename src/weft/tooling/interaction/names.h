#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// Interactions are grouped by what the user did where. Key paths are full of generated parts (row
// ids, counters, typed labels), so they are cut to short, stable shapes and kept once each.
namespace weft::tooling::interaction::names {

/// The text hash of this module: fixed, fast, for keys inside the process only.
std::uint64_t hash(std::string_view text);

/// A shared, immutable name and its hash. Equal hashes mean equal names.
struct Name {
  std::shared_ptr<const std::string> text;
  std::uint64_t hash = 0;

  std::string_view view() const { return text ? std::string_view(*text) : std::string_view(); }
};

/// Appends the last `keep` segments of `path` in their stable shape: digits become "*", long runs
/// with digits one "*", segments with white space "~", other characters "_"; each at most 32 bytes.
/// Empty segments and those starting with "#" are dropped. The output is ASCII.
void normalize(std::string_view path, std::size_t keep, std::string& out);

/// One tracker's names.
class Names {
 public:
  /// The text as it is; "window" names actions that hit no element.
  Name fixed(std::string_view text);
  /// The screen region: its last three segments, or "root", then "+modal:" and the modal's last.
  Name route(std::optional<std::string_view> route, std::optional<std::string_view> modal);
  /// The element hit: its last four segments.
  Name control(std::string_view path);

 private:
  Name intern();

  std::string scratch_;
  std::unordered_map<std::uint64_t, std::shared_ptr<const std::string>> known_;
};

}  // namespace weft::tooling::interaction::names
