// The application's side of the self-updater: it starts the updater once the window is on
// screen, reports the last install, turns status changes into toasts, offers the sidebar row of
// a ready update and the item "Check for Updates…", and restarts into a ready update only when
// nothing the developer is doing would be lost.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillet/state/app.h"
#include "quillet_update/updater.h"
#include "weft/app/app_handle.h"
#include "weft/core/icon.h"
#include "weft/el/el.h"
#include "weft/el/tx.h"
#include "weft_kit/tokens/kit.h"

namespace quillet::update {

using Handle = weft::app::AppHandle<App>;

/// The footer's icon: a circle with an arrow up through it.
inline constexpr weft::Icon ARROW_UP{
    "qlt-circle-arrow-up",
    "<circle cx=\"12\" cy=\"12\" r=\"10\" fill=\"none\" stroke=\"currentColor\" "
    "stroke-width=\"2\"/>"
    "<path d=\"M16 12L12 8L8 12M12 16V8\" fill=\"none\" stroke=\"currentColor\" "
    "stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>",
    24};

/// A restart into a ready update waits until the App is idle.
extern std::atomic<bool> RESTART_PENDING;

/// The words of the command line that the developer tooling passed on; `init` gives them.
void note_arguments(const std::vector<std::string>& arguments);

/// Once per process, when the first window is ready. Starts nothing for `--demo`, which writes
/// nothing, nor when checks are off, whose reason the menu item gives.
void start(Handle handle);

struct MenuItem {
  std::string id;
  std::string label;
  void (*action)(App&, weft::el::Tx&);
};
/// The application's menu items.
std::vector<MenuItem> menu_items();

/// The footer button (key "app-menu") that pops up the application's menus with their shortcuts,
/// for a window without a menu bar.
weft::el::El menu_button(const weft_kit::Kit& kit);

/// The sidebar's row for a ready update or a manual download, or none.
std::optional<weft::el::El> footer(const App& app, const weft_kit::Kit& kit);

/// Restarts into the ready update now, or once the App is idle.
void request_restart(App& app, weft::el::Tx& tx);

/// Why a restart must wait, or none.
std::optional<std::string> busy_reason(const App& app);

/// The updater's status callback; any thread.
void on_change(const quillet_update::updater::Status& status);

/// Runs with this updater from now on, and reaches the App through `handle` when one is given
/// (for tests, where no window starts it).
void use(std::shared_ptr<quillet_update::updater::Updater> updater,
         std::optional<Handle> handle = std::nullopt);

}  // namespace quillet::update
