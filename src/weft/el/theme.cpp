/*
 * Loads a theme document for one appearance and looks up its colours and numbers by name.
 * from_json stores colours as written; try_color corrects them at lookup, from the document's
 * backdrop and the calling thread's srgb_blending flag. Scope sets that flag for a while, so one
 * name can give different alphas inside and outside it. Loading returns its errors as strings,
 * while color and num end in base::fatal for an unknown name.
 */
#include "weft/el/theme.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/debug_quoted.h"
#include "base/fatal.h"

namespace weft::theme {
namespace {

using base::debug_quoted;
using nlohmann::json;

thread_local bool srgb_blending = true;

/// The member of that name when it is an object, else an empty object.
const json& section(const json& parent, const char* name) {
  // Static, so that the returned reference outlives the call; otherwise the reference points into
  // parent.
  static const json empty = json::object();
  const auto found = parent.find(name);
  return found != parent.end() && found->is_object() ? *found : empty;
}

std::optional<std::string> string_at(const json& parent, const std::string& name) {
  const auto found = parent.find(name);
  if (found == parent.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::expected<json, std::string> parse(std::string_view document) {
  try {
    return json::parse(document);
  } catch (const json::exception& error) {
    return std::unexpected(fmt::format("theme: {}", error.what()));
  }
}

std::expected<Color, std::string> resolve_role(const std::string& value, const json& palette) {
  // A hex literal wins over a palette name. A palette entry must itself be hex, as it is not
  // looked up a second time.
  if (const auto literal = color::hex(value)) return *literal;
  const auto entry = string_at(palette, value);
  if (!entry) return std::unexpected("theme: unknown colour " + debug_quoted(value));
  if (const auto named = color::hex(*entry)) return *named;
  return std::unexpected(
      fmt::format("theme: bad hex {} for {}", debug_quoted(*entry), debug_quoted(value)));
}

}  // namespace

std::expected<Theme, std::string> Theme::from_json(std::string_view document, bool dark) {
  const auto root = parse(document);
  if (!root) return std::unexpected(root.error());
  const char* appearance = dark ? "dark" : "light";
  const auto roles = root->find(appearance);
  if (roles == root->end() || !roles->is_object()) {
    return std::unexpected(fmt::format("theme: no \"{}\" section", appearance));
  }

  Theme theme;
  theme.name_ = string_at(*root, "name").value_or("theme");
  theme.dark_ = dark;

  const json& palette = section(*root, "palette");
  // Roles go in before the palette: emplace keeps the first entry, so a role hides a palette
  // colour of the same name. A string role that does not resolve fails the load, while a palette
  // entry that is not hex is passed over.
  for (const auto& [role, value] : roles->items()) {
    if (!value.is_string()) continue;
    const auto color = resolve_role(value.get<std::string>(), palette);
    if (!color) return std::unexpected(fmt::format("{} (token {})", color.error(), role));
    theme.colors_.emplace(role, *color);
  }
  for (const auto& [name, value] : palette.items()) {
    if (!value.is_string()) continue;
    if (const auto color = color::hex(value.get<std::string>())) {
      theme.colors_.emplace(name, *color);
    }
  }
  for (const auto& [name, value] : section(*root, "numbers").items()) {
    if (value.is_number()) theme.numbers_.emplace(name, value.get<float>());
  }
  if (const json& blend = section(*root, "blend"); string_at(blend, "mode") == "srgb") {
    // backdrop_ is still unset during this call, so it gets the colour uncorrected. An unknown
    // name leaves it unset, and lookups then correct nothing.
    theme.backdrop_ = theme.try_color(string_at(blend, "over").value_or(""));
  }
  return theme;
}

std::optional<Color> Theme::try_color(std::string_view name) const {
  const auto found = colors_.find(name);
  if (found == colors_.end()) return std::nullopt;
  return backdrop_ ? for_blend(found->second, *backdrop_) : found->second;
}

Color Theme::color(std::string_view name) const {
  if (const auto found = try_color(name)) return *found;

  constexpr std::size_t kMaxSuggestions = 6;
  // Without a hyphen, rfind gives npos and npos + 1 is 0, so the whole name is searched for;
  // "button-hover" looks for "hover".
  const std::string_view last_word = name.substr(name.rfind('-') + 1);
  std::vector<std::string> similar;
  for (const auto& entry : colors_) {
    if (similar.size() < kMaxSuggestions && entry.first.contains(last_word)) {
      similar.push_back(debug_quoted(entry.first));
    }
  }
  base::fatal(fmt::format("theme {} has no colour {}; similar: [{}]", debug_quoted(name_),
                          debug_quoted(name), fmt::join(similar, ", ")));
}

float Theme::num(std::string_view name) const {
  const auto found = numbers_.find(name);
  if (found != numbers_.end()) return found->second;
  base::fatal(fmt::format("theme {} has no number {}", debug_quoted(name_), debug_quoted(name)));
}

bool blends_srgb() {
  return srgb_blending;
}

// A scope restores what it found, so nested ones must end in reverse order and on the thread that
// made them.
Scope::Scope(bool srgb) : previous_(std::exchange(srgb_blending, srgb)) {}

Scope::~Scope() {
  srgb_blending = previous_;
}

// The luminance-weighted least-squares solution of: under + alpha * (over - under) = designed.
Color srgb_equivalent(Color color, Color backdrop) {
  // Opaque and fully transparent colours blend alike in both spaces.
  if (color.a >= 0.999f || color.a <= 0) return color;
  struct Channel {
    float over, under, weight;
  };
  float numerator = 0;
  float denominator = 0;
  for (const auto [over, under, weight] :
       {Channel{color.r, backdrop.r, 0.2126f}, Channel{color.g, backdrop.g, 0.7152f},
        Channel{color.b, backdrop.b, 0.0722f}}) {
    // Blends the encoded values, then returns to linear light. White at alpha 0.5 over black comes
    // to about 0.214, which is also the final alpha; black at 0.5 over white ends at about 0.786.
    const float designed = color::srgb_to_linear(color.a * color::linear_to_srgb(over) +
                                                 (1 - color.a) * color::linear_to_srgb(under));
    numerator += weight * (over - under) * (designed - under);
    denominator += weight * (over - under) * (over - under);
  }
  // Colour and backdrop are nearly the same, so alpha hardly matters and the quotient would be
  // unstable; the negated test also catches NaN.
  if (!(denominator > 1e-9f)) return color;
  return color.with_alpha(std::clamp(numerator / denominator, 0.0f, 1.0f));
}

Color for_blend(Color color, Color backdrop) {
  return srgb_blending ? color : srgb_equivalent(color, backdrop);
}

}  // namespace weft::theme
