/*
 * Decides which face draws a grapheme and which Font of that face is used. stack() turns a family
 * and its attributes into a cached list of faces, face_for() searches that list and then ever
 * wider fallbacks, and font() gives the chosen face at a weight. Stacks hold plain pointers into
 * `registered_` and `loaded_`, which works because neither map loses an entry and each list is
 * complete before a pointer to it is handed out. Nothing here takes a lock, so calls on one
 * library must not overlap.
 */
#include "weft/text/fonts/font_library.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <utility>

#include <unicode/uchar.h>

#include "base/ascii.h"
#include "embedded/inter_medium.h"
#include "embedded/inter_regular.h"
#include "embedded/inter_semibold.h"

namespace weft::text {
namespace {

constexpr std::uint32_t kWeightAxis = font_tag("wght");

/// Stacks and instances are searched in order. Only a style that animates makes this many.
constexpr std::size_t kMaxVariants = 64;

float nearest_weight(const Face& face, float weight) {
  const VariationAxis* axis = face.design_space().axis(kWeightAxis);
  // A variable face can take any weight in its range, so 900 on an axis from 100 to 700 becomes
  // 700. A face without the axis has just its own weight.
  return axis ? std::min(std::max(weight, axis->min), axis->max) : face.weight();
}

/// The right slant comes first, then the nearest weight, then the lighter one.
const FaceRef* best_face(const std::vector<FaceRef>& faces, FontAttributes wanted) {
  const auto best = std::ranges::min_element(faces, {}, [&](const FaceRef& face) {
    const float weight = nearest_weight(*face, wanted.weight);
    // Tuples compare from left to right, and false sorts before true. For 450, upright faces of
    // 400 and 500 are both 50 away, so the last element decides for 400.
    return std::tuple(face->italic() != wanted.italic, std::abs(weight - wanted.weight), weight);
  });
  // Points into `faces` itself, so the vector must not grow while the result is in use. An empty
  // list gives null.
  return best == faces.end() ? nullptr : &*best;
}

/// Joiners and variation selectors need no glyph.
bool covers(const Face& face, std::u32string_view grapheme) {
  return std::ranges::all_of(grapheme, [&](char32_t code) {
    return face.covers(code) ||
           u_hasBinaryProperty(static_cast<UChar32>(code), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
  });
}

const FaceRef* covering_face(const std::vector<FaceRef>& faces, FontAttributes attributes,
                             std::u32string_view grapheme) {
  // Bold and italic faces often have fewer characters than the regular one.
  for (const FontAttributes wanted : {attributes, FontAttributes{}}) {
    // Each round tests just the nearest face, so at most two faces of the list are tried. The
    // second round asks for upright 400.
    const FaceRef* face = best_face(faces, wanted);
    if (face != nullptr && covers(**face, grapheme)) return face;
  }
  return nullptr;
}

FontSettings axis_settings(const DesignSpace& space, float weight, const FontSettings& asked) {
  // A face without axes gets the same empty settings at every weight, and so one shared Font.
  if (space.axes.empty()) return {};
  FontSettings settings = asked;
  FontSettings implied = hidden_axes(space, weight);
  implied.push_back({kWeightAxis, weight});
  for (const FontSetting& setting : implied) {
    // What the style asks for wins: with `wght` 550 in `asked` and a weight of 400, only the 550
    // is kept.
    if (!has_setting(asked, setting.tag)) settings.push_back(setting);
  }
  // Tags that the face lacks are removed before the cache lookup in font(), so they do not lead to
  // further instances of the same design.
  std::erase_if(settings, [&](FontSetting setting) { return !space.axis(setting.tag); });
  return settings;
}

std::array<FontFile, 3> embedded_fonts() {
  return {inter_regular(), inter_medium(), inter_semibold()};
}

}  // namespace

FontLibrary::FontLibrary(std::span<const FontFile> fonts, Families families,
                         std::shared_ptr<const SystemFonts> system)
    : families_(std::move(families)), system_(std::move(system)) {
  register_fonts(fonts);
  // last_resort() dereferences the first registered entry, so the map must not stay empty when no
  // given file yields a face.
  if (registered_.empty()) register_fonts(embedded_fonts());
}

void FontLibrary::register_fonts(std::span<const FontFile> fonts) {
  for (const FontFile file : fonts) {
    for (const FaceRef& face : Face::from_bytes(file)) {
      registered_[base::ascii::to_lower(face->family())].push_back(face);
    }
  }
}

void FontLibrary::set_families(Families families) {
  families_ = std::move(families);
  ++family_generation_;
  // Stacks were resolved from the old lists. Loaded faces and instances do not depend on them and
  // are kept.
  stacks_.clear();
}

const FontLibrary::Faces& FontLibrary::system_family(std::string_view name) {
  if (const auto known = loaded_.find(name); known != loaded_.end()) return known->second;
  // The entry stays even if no face is found, so a family that is not installed is looked up once.
  // Adding to a std::map leaves references to its other entries valid.
  Faces& faces = loaded_[std::string(name)];
  for (const SystemFace& location : system_->faces_of(name)) {
    if (FaceRef face = Face::from_path(location.path, location.index)) {
      faces.push_back(std::move(face));
    }
  }
  return faces;
}

void FontLibrary::append_registered(std::string_view name,
                                    std::vector<const Faces*>& resolved) const {
  const auto found = registered_.find(base::ascii::to_lower(name));
  if (found != registered_.end()) resolved.push_back(&found->second);
}

void FontLibrary::append_system_mono(std::vector<const Faces*>& resolved) {
  for (const std::string_view name : system_mono_families()) {
    // Empty families are left out because stack() stores the result of best_face() without a check
    // for null, and face_for() dereferences it.
    if (const Faces& faces = system_family(name); !faces.empty()) resolved.push_back(&faces);
  }
}

void FontLibrary::append_list(std::string_view list, std::vector<const Faces*>& resolved) {
  // Named families are sought among the registered fonts alone. Of the generic keywords,
  // `ui-monospace` is the one that adds anything.
  for (const FamilyName& family : parse_family_list(list)) {
    if (!family.generic) {
      append_registered(family.name, resolved);
    } else if (family.name == "ui-monospace") {
      append_system_mono(resolved);
    }
  }
}

std::vector<const FontLibrary::Faces*> FontLibrary::resolve(const Family& family) {
  std::vector<const Faces*> resolved;
  if (family.kind == Family::Kind::Named) append_registered(family.name, resolved);
  if (family.kind == Family::Kind::SystemMono) append_system_mono(resolved);
  if (family.is_monospace()) append_list(families_.mono, resolved);
  // A monospace family takes the sans list only when nothing else was found, while other families
  // always go on to it.
  if (!family.is_monospace() || resolved.empty()) append_list(families_.sans, resolved);
  if (resolved.empty()) resolved.push_back(&last_resort());
  return resolved;
}

const FontLibrary::Faces& FontLibrary::last_resort() {
  // An installed system family goes before the registered one whose name sorts first.
  const Faces& system = system_family(general_families().front());
  return system.empty() ? registered_.begin()->second : system;
}

std::shared_ptr<FontStack> FontLibrary::stack(const Family& family, FontAttributes attributes) {
  for (const CachedStack& cached : stacks_) {
    if (cached.stack->attributes == attributes && cached.family == family) return cached.stack;
  }
  auto stack = std::make_shared<FontStack>(FontStack{.attributes = attributes});
  for (const Faces* faces : resolve(family)) stack->faces.push_back(best_face(*faces, attributes));
  // Callers share ownership of their stacks, so those in use survive this; later requests resolve
  // them again.
  if (stacks_.size() == kMaxVariants) stacks_.clear();
  stacks_.push_back({family, stack});
  return stack;
}

const FaceRef& FontLibrary::face_for(FontStack& stack, std::u32string_view grapheme) {
  const FaceRef* face = search(stack, grapheme);
  // If no face has a letter together with its mark, the letter alone chooses the face.
  if (face == nullptr && grapheme.size() > 1) face = search(stack, grapheme.substr(0, 1));
  return face != nullptr ? *face : *stack.faces.front();
}

const FaceRef* FontLibrary::search(FontStack& stack, std::u32string_view grapheme) {
  // Routed families go before the stack, so U+2764 U+FE0F gets the emoji font even if the text
  // font has a heart. Route::None gives an empty list, and the search moves on.
  const FamilyNames routed = route_families(route_of(grapheme));
  if (const FaceRef* face = search_system(routed, stack.attributes, grapheme)) return face;
  for (const FaceRef* face : stack.faces) {
    if (covers(**face, grapheme)) return face;
  }
  // The cache is keyed by one code point, so a longer grapheme stored there would be taken for its
  // first character.
  if (grapheme.size() > 1) return search_fallbacks(stack.attributes, grapheme);

  const auto [known, is_new] = stack.fallbacks.try_emplace(grapheme.front());
  // A failed search is stored as null and not repeated. The iterator stays valid because
  // search_fallbacks() does not touch this map.
  if (is_new) known->second = search_fallbacks(stack.attributes, grapheme);
  return known->second;
}

const FaceRef* FontLibrary::search_fallbacks(FontAttributes attributes,
                                             std::u32string_view grapheme) {
  // For CJK text, every registered family is tried before any system font, whether or not the
  // style named it.
  if (is_cjk(grapheme.front())) {
    for (const auto& [name, faces] : registered_) {
      if (const FaceRef* face = covering_face(faces, attributes, grapheme)) return face;
    }
  }
  for (const FamilyNames names : {script_families(grapheme), general_families()}) {
    if (const FaceRef* face = search_system(names, attributes, grapheme)) return face;
  }
  // The system is asked about the first character only. covering_face() still checks the whole
  // grapheme, so the family found may be refused.
  const std::optional<std::string> family = system_->family_covering(grapheme.front());
  return family ? covering_face(system_family(*family), attributes, grapheme) : nullptr;
}

const FaceRef* FontLibrary::search_system(FamilyNames names, FontAttributes attributes,
                                          std::u32string_view grapheme) {
  for (const std::string_view name : names) {
    if (const FaceRef* face = covering_face(system_family(name), attributes, grapheme)) return face;
  }
  return nullptr;
}

std::shared_ptr<const Font> FontLibrary::font(const FaceRef& face, float weight,
                                              const FontSettings& variations) {
  FontSettings settings = axis_settings(face->design_space(), weight, variations);
  // The key is a plain pointer, so the face must stay alive as long as its entry; faces held by
  // the library do.
  std::vector<Instance>& instances = instances_[face.get()];
  const auto known = std::ranges::find(instances, settings, &Instance::settings);
  if (known != instances.end()) return known->font;

  // Fonts in use live on through their shared pointers, but asking for the same settings again
  // makes a new Font with a new id.
  if (instances.size() == kMaxVariants) instances.clear();
  auto font = std::make_shared<const Font>(face, settings);
  instances.push_back({std::move(settings), font});
  return font;
}

}  // namespace weft::text
