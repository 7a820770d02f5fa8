/*
 * Indexes the installed fonts once, on a thread of its own, and answers lookups by family name and
 * by character from that index. build_index passes each font that fontconfig lists to index_face,
 * keeps the accepted ones with their character sets and sorts them. InstalledFonts holds the
 * result as a future, so a query made before indexing ends waits for it, and later ones only read.
 */
#include "weft/text/fonts/system_fonts.h"

#include <algorithm>
#include <future>
#include <tuple>

#include <fontconfig/fontconfig.h>

namespace weft::text {
namespace {

// Makes a deleter type out of a fontconfig free function, so that a unique_ptr need not store a
// function pointer.
template <auto destroy>
struct Destroy {
  void operator()(auto* object) const { destroy(object); }
};

using CharSet = std::unique_ptr<FcCharSet, Destroy<FcCharSetDestroy>>;

struct IndexedFace {
  std::string family;
  SystemFace location;
  CharSet characters;
};

struct FontIndex {
  /// Sans-serif families first, since they sit best beside interface text.
  std::vector<IndexedFace> faces;
  // The union of the faces' sets. It settles the case of a character that no face has without a
  // walk through them all.
  CharSet all_characters{FcCharSetCreate()};
};

std::string string_of(const FcPattern* pattern, const char* property) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, property, 0, &value) != FcResultMatch) return {};
  return reinterpret_cast<const char*>(value);
}

// A missing property leaves `otherwise` as the caller passed it.
int integer_of(const FcPattern* pattern, const char* property, int otherwise) {
  FcPatternGetInteger(pattern, property, 0, &otherwise);
  return otherwise;
}

std::optional<IndexedFace> index_face(const FcPattern* pattern) {
  // The upper half of an index names an instance of a variable face, which is listed itself too.
  const int index = integer_of(pattern, FC_INDEX, 0);
  const std::string format = string_of(pattern, FC_FONTFORMAT);
  FcCharSet* characters = nullptr;
  if (index > 0xFFFF || (format != "TrueType" && format != "CFF") ||
      integer_of(pattern, FC_WIDTH, FC_WIDTH_NORMAL) != FC_WIDTH_NORMAL ||
      FcPatternGetCharSet(pattern, FC_CHARSET, 0, &characters) != FcResultMatch) {
    return std::nullopt;
  }
  // The strings are copied and FcCharSetCopy takes a reference, since the pattern goes away with
  // the configuration at the end of build_index.
  return IndexedFace{string_of(pattern, FC_FAMILY),
                     {string_of(pattern, FC_FILE), static_cast<unsigned>(index)},
                     CharSet(FcCharSetCopy(characters))};
}

FontIndex build_index() {
  FontIndex index;
  // A configuration of our own, so that nothing is shared with the window toolkit's thread.
  const std::unique_ptr<FcConfig, Destroy<FcConfigDestroy>> config(FcInitLoadConfigAndFonts());
  // Without a configuration the loop is skipped, and the empty index answers each query with
  // nothing.
  const FcFontSet* fonts = config ? FcConfigGetFonts(config.get(), FcSetSystem) : nullptr;
  for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
    if (auto face = index_face(fonts->fonts[i])) {
      FcCharSetMerge(index.all_characters.get(), face->characters.get(), nullptr);
      index.faces.push_back(*std::move(face));
    }
  }
  // False sorts before true, hence the negation: "B Sans" comes before "A Serif". This order
  // decides which family family_covering picks when several have the character.
  std::ranges::sort(index.faces, {}, [](const IndexedFace& face) {
    return std::tuple<bool, std::string_view, std::string_view>(!face.family.contains("Sans"),
                                                                face.family, face.location.path);
  });
  return index;
}

class InstalledFonts final : public SystemFonts {
 public:
  std::vector<SystemFace> faces_of(std::string_view family) const override {
    std::vector<SystemFace> found;
    for (const IndexedFace& face : index_.get().faces) {
      if (face.family == family) found.push_back(face.location);
    }
    return found;
  }

  std::optional<std::string> family_covering(char32_t code) const override {
    const FontIndex& index = index_.get();
    if (!FcCharSetHasChar(index.all_characters.get(), code)) return std::nullopt;
    for (const IndexedFace& face : index.faces) {
      if (FcCharSetHasChar(face.characters.get(), code)) return face.family;
    }
    return std::nullopt;
  }

 private:
  std::shared_future<FontIndex> index_ = std::async(std::launch::async, build_index);
};

}  // namespace

std::shared_ptr<const SystemFonts> installed_fonts() {
  static const auto fonts = std::make_shared<const InstalledFonts>();
  return fonts;
}

}  // namespace weft::text
