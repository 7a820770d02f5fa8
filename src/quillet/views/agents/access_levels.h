// How the levels of access read and look.
#pragma once

#include <string_view>

#include "quillet/views/shared/ui.h"

namespace quillet::views {

using quillet_policy::model::AgentAccess;
using quillet_policy::model::TableAccess;

struct LevelLook {
  std::string_view name;
  const Icon* icon;
  /// Warmer the more an agent may do by itself.
  Tone tone;
};

LevelLook level_look(const Kit& kit, AgentAccess access);
LevelLook level_look(const Kit& kit, TableAccess access);

}  // namespace quillet::views
