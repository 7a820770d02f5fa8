/*
 * Starts the application on the demo or on a given backend, and drives it through the events a
 * host would send. Both public constructors build a runtime with start() and pass it to the
 * private one, which returns only once the first loads are over. What changes the window here also
 * runs a frame, so that text() reads what came of it. Waiting mixes two clocks: frames move the
 * window's own, while backend work takes real time.
 */
#include "app_window.h"

#include <chrono>
#include <thread>

#include "base/fatal.h"
#include "quillet/application/application.h"
#include "quillet/backend/core_backend.h"
#include "scratch_database/scratch_database.h"
#include "weft/runtime/host_event.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/tree/live_values.h"

namespace test {
namespace {

using weft::runtime::NodeIndex;

std::unique_ptr<weft::runtime::Runtime> start(std::shared_ptr<quillet::model::Backend> backend,
                                              weft::app::Arguments arguments, weft::Size size) {
  weft::app::Description description = quillet::describe(std::move(backend));
  return *weft::app::make_runtime(description,
                                  {.arguments = std::move(arguments), .env = {.viewport = size}});
}

// An empty name leaves the choice of screen to the application; "x" gives --demo --screen x.
weft::app::Arguments demo_arguments(std::string screen) {
  if (screen.empty()) return {"--demo"};
  return {"--demo", "--screen", std::move(screen)};
}

}  // namespace

// The folder is declared before the store, so it exists when the store opens in it and goes after
// the store's pointer does.
ScratchStore::ScratchStore()
    : store(must(quillet_core::store::Store::open(folder.path(), memory_secret_store()))) {}

void ScratchStore::add(const ScratchDatabase& database) {
  must(store->save_connection(database.config(), database.password()));
}

std::shared_ptr<quillet::model::Backend> ScratchStore::backend() const {
  auto opened = quillet::backend::open_core_backend(store, 0);
  if (!opened) base::fatal(opened.error());
  return *std::move(opened);
}

// The base takes the runtime first, so app can refer to state inside it; the parameter is already
// moved from by then.
AppWindow::AppWindow(std::unique_ptr<weft::runtime::Runtime> made)
    : Window(std::move(made)), app(runtime.state<quillet::App>()) {
  frame();
  wait_for_loads();
  run_for(0.5);
}

AppWindow::AppWindow(std::string screen, weft::Size size)
    : AppWindow(start(nullptr, demo_arguments(std::move(screen)), size)) {}

AppWindow::AppWindow(std::shared_ptr<quillet::model::Backend> backend, weft::Size size)
    : AppWindow(start(std::move(backend), {}, size)) {}

void AppWindow::update(const weft::el::TxHandler& change) {
  runtime.update(change);
  frame();
}

void AppWindow::wait_until(const std::function<bool()>& condition) {
  using namespace std::chrono_literals;
  // The steady clock keeps the limit true even if the system's time is changed.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // The condition is tested after a frame and before the deadline, so one that the last frame
  // fulfils still counts.
  for (frame(); !condition(); frame()) {
    if (std::chrono::steady_clock::now() > deadline)
      base::fatal("waited in vain; the window shows:\n" + text());
    std::this_thread::sleep_for(5ms);
  }
}

void AppWindow::wait_for_loads() {
  // The demo's jobs are done as soon as they start, even where a screen pretends otherwise.
  if (app.demo) return run_for(3 * weft::runtime::test::kFrame);
  wait_until([&] {
    // The connections must have arrived, not merely be idle, so the wait can't end before their
    // load has begun.
    return app.connections_loaded && !app.schema_loading && !app.grid.loading && !app.sql.running &&
           !app.activity.loading && !app.form.testing && !app.form.saving;
  });
}

void AppWindow::fill(std::string_view name, std::string_view text) {
  NodeIndex input = index(name);
  // The end is taken before input moves on, which keeps the search inside the named element: from
  // 10 with an end of 14 it tries 10 to 13.
  const NodeIndex end = tree().subtree_end(input);
  while (!tree()[input].is_editable()) base::require(++input < end, "the element holds no input");
  const bool focused = runtime.handle(weft::runtime::host_event::Assisted{
      tree()[input].path.str(), weft::runtime::host_event::Assisted::Act::Focus});
  base::require(focused, "the input does not take the focus");
  frame();
  // Select all and delete first, or the typing would join the old text.
  key(Key::command('a'), kCmd);
  key(Key::Backspace);
  type(text);
}

void AppWindow::paste(std::string_view text) {
  runtime.handle(weft::runtime::host_event::Pasted{weft::clipboard::ClipboardContent(text)});
  frame();
}

std::string AppWindow::text(std::string_view name) {
  std::string all;
  const NodeIndex first = index(name);
  for (NodeIndex each = first; each < tree().subtree_end(first); ++each) {
    const auto& shown = part<weft::runtime::LiveValues>().shown_text(tree()[each]);
    // Pieces "Host" and "Port" give "Host\nPort\n", so shows("Host Port") doesn't match across
    // them.
    if (shown) (all += shown->content) += '\n';
  }
  return all;
}

}  // namespace test
