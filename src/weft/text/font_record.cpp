/*
 * Holds one process-wide record behind a mutex, with an epoch that callers can compare to learn
 * whether their copy is outdated. Reports that change nothing leave the epoch alone, as do those
 * from a thread that is following the record.
 */
#include "weft/text/font_record.h"

#include <algorithm>
#include <mutex>

namespace weft::text {
namespace {

std::mutex record_mutex;
FontRecord record;

/// Set while a text system is built or switched from the record.
thread_local bool following = false;

bool same_file(FontFile a, FontFile b) {
  // Views of the same memory are equal without reading what may be large files.
  return (a.data() == b.data() && a.size() == b.size()) || a == b;
}

}  // namespace

FontRecord font_record() {
  const std::lock_guard lock(record_mutex);
  return record;
}

std::uint64_t font_epoch() {
  const std::lock_guard lock(record_mutex);
  return record.epoch;
}

void note_fonts(std::span<const FontFile> fonts, const Families& families) {
  if (following) return;
  const std::lock_guard lock(record_mutex);
  // The first report counts as new even with an empty font list, so it moves the epoch from 0 to
  // 1.
  const bool new_fonts = record.epoch == 0 || !std::ranges::equal(fonts, record.fonts, same_file);
  if (!new_fonts && families == record.families) return;
  ++record.epoch;
  record.families = families;
  if (new_fonts) {
    record.fonts.assign(fonts.begin(), fonts.end());
    record.fonts_epoch = record.epoch;
  }
}

void note_families(const Families& families) {
  const std::lock_guard lock(record_mutex);
  // Families alone do not start the record; until fonts have been noted, the epoch stays 0.
  if (following || record.epoch == 0 || families == record.families) return;
  ++record.epoch;
  record.families = families;
}

FollowingFontRecord::FollowingFontRecord(bool follows) {
  following = follows;
}

FollowingFontRecord::~FollowingFontRecord() {
  following = false;
}

}  // namespace weft::text
