#include "weft/runtime/paint/help_tips.h"

namespace weft::runtime {

void HelpTips::after_paint() {}

}  // namespace weft::runtime
