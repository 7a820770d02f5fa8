#pragma once

#include "weft_kit/syntax/scan/scan.h"
#include "weft_kit/syntax/scan/word_set.h"

namespace weft_kit::syntax::scan {

/// The reserved words of a C-like language.
struct Vocabulary {
  const WordSet& keywords;
  const WordSet& more_keywords;
  const WordSet& types;
  const WordSet& constants;
};

Vocabulary vocabulary_of(Lang lang);

}  // namespace weft_kit::syntax::scan
