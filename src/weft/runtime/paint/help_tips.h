#pragma once

#include "weft/runtime/parts.h"

namespace weft::runtime {

struct HelpTipsNeeds {
  const PaintRecords& records_;
  const PointerState& pointer_;
  HelpState& help_;
};

/// Times the tooltip and draws it.
class HelpTips : HelpTipsNeeds {
 public:
  explicit HelpTips(HelpTipsNeeds needs) : HelpTipsNeeds(needs) {}

  /// After every paint, once hover has been decided.
  void after_paint();
};

}  // namespace weft::runtime
