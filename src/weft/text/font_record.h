#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "weft/text/families.h"

// The fonts and families that the process's text systems were last given, which code without a
// text system of its own follows (see measure.h). Each text system notes here what it is given.
namespace weft::text {

struct FontRecord {
  std::vector<FontFile> fonts;
  Families families;
  /// 0 until the first text system is built.
  std::uint64_t epoch = 0;
  /// The epoch at which `fonts` last changed.
  std::uint64_t fonts_epoch = 0;
};

/// A copy of the record as it stands.
FontRecord font_record();

/// Grows with every change of fonts or families; 0 before the first text system.
std::uint64_t font_epoch();

/// How text systems report what they were given.
void note_fonts(std::span<const FontFile> fonts, const Families& families);
void note_families(const Families& families);

/// While one that follows lives, what this thread's text systems are given is a copy of the
/// record, not news: they note nothing, so that a copy outdated by another thread is not written
/// back.
class FollowingFontRecord {
 public:
  explicit FollowingFontRecord(bool follows);
  ~FollowingFontRecord();
  FollowingFontRecord(const FollowingFontRecord&) = delete;
  FollowingFontRecord& operator=(const FollowingFontRecord&) = delete;
};

}  // namespace weft::text
