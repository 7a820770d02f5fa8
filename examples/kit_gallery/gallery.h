#pragma once

// Every widget of the kit, in every look and state, on pages that can be tried out.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "weft/app/description.h"
#include "weft/edit/text_edit.h"
#include "weft_kit/builder.h"
#include "weft_kit/shell/pane.h"
#include "weft_kit/table/table_state.h"

namespace gallery {

using namespace weft_kit;
using weft::edit::TextEdit;

struct Gallery {
  std::size_t page = 0;
  shell::PaneState sidebar = shell::PaneState(248).range(200, 420);
  shell::PaneState inspector = shell::PaneState(280).range(240, 480);

  int presses = 0;
  bool switched_on = true;
  std::size_t segment = 1;

  TextEdit name{"Quarterly report"};
  TextEdit search;
  TextEdit password = TextEdit("correct horse").secure();
  std::string fruit = "Cherry";
  /// The keys of what is open; empty for none.
  std::string menu;
  std::string dialog;
  std::vector<int> toasts;

  std::size_t chosen_row = 1;
  bool section_collapsed = false;

  table::TableState orders{"orders"};
  table::TableState sheet{"numbers"};
  std::size_t sheet_column = 0;
};

El buttons_page(const Gallery& app, const Kit& kit, Overlays& overlays);
El toggles_page(const Gallery& app, const Kit& kit, Overlays& overlays);
El fields_page(const Gallery& app, const Kit& kit, Overlays& overlays);
El overlays_page(const Gallery& app, const Kit& kit, Overlays& overlays);
El rows_page(const Gallery& app, const Kit& kit, Overlays& overlays);
El tables_page(const Gallery& app, const Kit& kit, Overlays& overlays);
El code_page(const Gallery& app, const Kit& kit, Overlays& overlays);

inline constexpr std::pair<ActionState, const char*> kStates[] = {
    {ActionState::Normal, "Normal"},
    {ActionState::Hovered, "Hovered"},
    {ActionState::Pressed, "Pressed"},
    {ActionState::Focused, "Focused"},
    {ActionState::Disabled, "Disabled"}};

/// A padded, scrolling column.
El page();
/// A caption, with room for specimens after it.
El shelf(const Kit& kit, std::string caption);

weft::app::Description describe();

}  // namespace gallery

namespace weft::app {
template <class State>
class App;
}  // namespace weft::app

namespace gallery {

/// The stories of the gallery's playground.
void declare_playground(weft::app::App<Gallery>& app);

}  // namespace gallery
