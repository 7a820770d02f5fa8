/*
 * Gives each level of access its name, icon and tone; a connection's levels borrow the looks of
 * the table levels, so that both read alike.
 */
#include "quillet/views/agents/access_levels.h"

#include <utility>

#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/pieces.h"

namespace quillet::views {

// Only Off has a look of its own, since its name and icon differ from those of a hidden table.
LevelLook level_look(const Kit& kit, AgentAccess access) {
  switch (access) {
    case AgentAccess::Off: return {"Off", &icons::kBan, neutral_tone(kit)};
    case AgentAccess::ReadOnly: return level_look(kit, TableAccess::ReadOnly);
    case AgentAccess::AskForWrites: return level_look(kit, TableAccess::AskForWrites);
    case AgentAccess::ReadWrite: return level_look(kit, TableAccess::ReadWrite);
  }
  std::unreachable();
}

LevelLook level_look(const Kit& kit, TableAccess access) {
  const weft_kit::Palette& colors = kit.palette;
  switch (access) {
    case TableAccess::Hidden: return {"Hidden", &icons::kEyeOff, neutral_tone(kit)};
    case TableAccess::ReadOnly: return {"Read only", &icons::kEye, colors.info};
    case TableAccess::AskForWrites: return {"Ask for writes", &icons::kShieldCheck, colors.warning};
    case TableAccess::ReadWrite: return {"Read and write", &icons::kPencil, colors.danger};
  }
  // Getting here is undefined behaviour, so a new level needs its own case above.
  std::unreachable();
}

}  // namespace quillet::views
