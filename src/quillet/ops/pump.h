// Keeping the state in step with the backend and the clock.
#pragma once

#include "quillet/ops/tick.h"
#include "quillet/state/app.h"
#include "weft/el/tx.h"

namespace quillet::ops {

/// Starts the first loads.
void load_all(App& app);

/// Applies the messages that have arrived, and says whether there were any. Those of the jobs it
/// starts wait for the next call.
bool pump(App& app);

/// Starts to reload the activity and the approvals if agents have changed them, and takes the
/// server's state. Answers whether that changed what the window shows; the loads answer later.
bool follow_agents(App& app);

/// Ages the toasts, the approvals and the limits' saved note up to the clock's time, and saves the
/// limits once their fields have lost the focus.
Tick tick(App& app);

/// What the window calls before each frame: moves the clock to `now`, applies what jobs and the
/// clock have brought, asks to be woken when there will be more, and answers whether the window
/// must change.
bool poll(App& app, weft::el::Tx& tx, double now);

/// Opens that select's menu and closes any other, or closes it if it was open.
void toggle_select(App& app, std::string key);
void close_select(App& app);
void dismiss_toast(App& app, std::uint64_t id);

}  // namespace quillet::ops
