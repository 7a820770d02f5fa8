/*
 * Gives tests one fixed set of fonts, read from the source tree, and two styles to lay text out
 * with, so that measurements don't depend on installed fonts.
 */
#pragma once

#include <string>
#include <vector>

#include "support/environment.h"
#include "weft/text/text_system.h"

namespace weft::text {

inline const Families kAppFamilies{"Mulish", "JetBrains Mono"};

/// At scale 1, every character of this style is 6 pixels wide and every line 20 high.
inline const TextStyle kGrid{.family = Family::mono(), .size = 10, .line_height = 20};
inline const TextStyle kBody{};

inline std::vector<FontFile> app_fonts() {
  // The files are read on the first call and kept until the program ends; later calls build their
  // list from the same bytes.
  static const std::vector<std::string> files = [] {
    std::vector<std::string> read;
    for (const std::string name : {"Mulish-Regular", "Mulish-Medium", "Mulish-SemiBold",
                                   "Mulish-Bold", "JetBrainsMono-Regular", "JetBrainsMono-Bold"}) {
      read.push_back(test::read_source_file("assets/fonts/" + name + ".ttf"));
    }
    return read;
  }();
  return {files.begin(), files.end()};
}

inline TextSystem app_text_system() {
  return TextSystem(app_fonts(), kAppFamilies);
}

}  // namespace weft::text
