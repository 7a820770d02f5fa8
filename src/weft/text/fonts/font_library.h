#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "weft/core/text_style.h"
#include "weft/text/families.h"
#include "weft/text/fonts/fallback.h"
#include "weft/text/fonts/font.h"
#include "weft/text/fonts/system_fonts.h"

namespace weft::text {

using FaceRef = std::shared_ptr<const Face>;

struct FontAttributes {
  float weight = 400;
  bool italic = false;

  bool operator==(const FontAttributes&) const = default;
};

/// The faces that one style asks for, best first.
struct FontStack {
  FontAttributes attributes;
  /// Never empty.
  std::vector<const FaceRef*> faces;
  /// What stood in for single characters that none of `faces` has.
  std::unordered_map<char32_t, const FaceRef*> fallbacks;
};

/// Resolves families to faces and characters to fallbacks. A system font is opened only when a
/// text needs it. Faces stay where they are for the library's lifetime.
class FontLibrary {
 public:
  FontLibrary(std::span<const FontFile> fonts, Families families,
              std::shared_ptr<const SystemFonts> system);

  const Families& families() const { return families_; }
  void set_families(Families families);
  /// Grows with every `set_families`, which makes earlier stacks stale.
  std::uint64_t family_generation() const { return family_generation_; }

  std::shared_ptr<FontStack> stack(const Family& family, FontAttributes attributes);

  /// The first face that has the whole grapheme, else the first that has its first character, else
  /// the stack's first, which draws it as missing.
  const FaceRef& face_for(FontStack& stack, std::u32string_view grapheme);

  /// The face at a weight. Settings for axes that it lacks are ignored.
  std::shared_ptr<const Font> font(const FaceRef& face, float weight,
                                   const FontSettings& variations);

 private:
  using Faces = std::vector<FaceRef>;

  struct CachedStack {
    Family family;
    std::shared_ptr<FontStack> stack;
  };

  struct Instance {
    FontSettings settings;
    std::shared_ptr<const Font> font;
  };

  void register_fonts(std::span<const FontFile> fonts);
  const Faces& system_family(std::string_view name);
  std::vector<const Faces*> resolve(const Family& family);
  void append_registered(std::string_view name, std::vector<const Faces*>& resolved) const;
  void append_system_mono(std::vector<const Faces*>& resolved);
  void append_list(std::string_view list, std::vector<const Faces*>& resolved);
  const Faces& last_resort();

  const FaceRef* search(FontStack& stack, std::u32string_view grapheme);
  const FaceRef* search_fallbacks(FontAttributes attributes, std::u32string_view grapheme);
  const FaceRef* search_system(FamilyNames names, FontAttributes attributes,
                               std::u32string_view grapheme);

  Families families_;
  std::uint64_t family_generation_ = 0;
  std::shared_ptr<const SystemFonts> system_;
  /// By family name in lower case.
  std::map<std::string, Faces, std::less<>> registered_;
  /// Every system family that was asked for, whether installed or not.
  std::map<std::string, Faces, std::less<>> loaded_;
  std::vector<CachedStack> stacks_;
  std::unordered_map<const Face*, std::vector<Instance>> instances_;
};

}  // namespace weft::text
