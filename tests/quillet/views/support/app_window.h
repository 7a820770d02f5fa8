// The whole application, in this process and on a virtual clock.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quillet/state/app.h"
#include "quillet_core/store/store.h"
#include "support/environment.h"
#include "weft/runtime/harness/harness.h"

namespace test {

class ScratchDatabase;

using weft::Key;
using weft::runtime::test::kCmd;
using weft::runtime::test::kShift;

/// A store in a temporary folder, with its passwords in memory.
class ScratchStore {
 public:
  ScratchStore();

  /// Stores a connection to the database.
  void add(const ScratchDatabase& database);
  /// A real backend over this store, whose agent server takes any free port.
  std::shared_ptr<quillet::model::Backend> backend() const;

  TempDir folder;
  std::shared_ptr<quillet_core::store::Store> store;
};

class AppWindow : public weft::runtime::test::Window {
 public:
  /// The demo, at rest on one of the named screens or as it starts.
  explicit AppWindow(std::string screen = {}, weft::Size size = {1320, 820});
  /// On any backend, after its first loads: `AppWindow window(store.backend())`.
  explicit AppWindow(std::shared_ptr<quillet::model::Backend> backend,
                     weft::Size size = {1320, 820});

  /// Changes the state in a transaction, then runs one frame.
  void update(const weft::el::TxHandler& change);
  /// Runs frames, in real time, until the condition holds. Fatal after 30 seconds.
  void wait_until(const std::function<bool()>& condition);
  /// Waits until no list, schema, page, SQL run, test or save is outstanding. The application
  /// doesn't track writes, so wait for those by their toast.
  void wait_for_loads();

  /// Replaces the text of the input at or inside the named element, by keys.
  void fill(std::string_view name, std::string_view text);
  void paste(std::string_view text);
  /// All the text at and inside the named element, with a line feed after each piece.
  std::string text(std::string_view name = "kit-root");
  bool shows(std::string_view words, std::string_view name = "kit-root") {
    return text(name).contains(words);
  }

  quillet::App& app;

 private:
  explicit AppWindow(std::unique_ptr<weft::runtime::Runtime> made);
};

}  // namespace test
