#pragma once

// The runtime's side of an attached playground: regions of the keyboard, keys of the list and the
// side column, what handlers run on, and leaving the old stage when the story changes.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "weft/playground/live.h"
#include "weft/runtime/host/stage.h"
#include "weft/runtime/tree/key_path.h"

namespace weft::playground {

/// It sees the window only through the `StageView` that each call hands it, and changes the
/// runtime only by the commands it hands back.
class Host final : public runtime::Stage {
 public:
  explicit Host(std::unique_ptr<Live> live) : live_(std::move(live)) {}

  Live& live() { return *live_; }
  const Live& live() const { return *live_; }

  States states(AnyState application) override;
  AnyState key_state(AnyState application) override;
  void request(std::vector<Request> requests) override;
  bool poll(el::Tx& tx, double clock) override;
  std::vector<KeyEvent> take_keys() override { return std::exchange(pressed_, {}); }
  void prepare_commit(const runtime::StageView& view, runtime::StageCommands& commands) override;
  void before_commit(double clock, const runtime::StageView& view,
                     runtime::StageCommands& commands) override;
  el::El view(runtime::Cx& cx, AnyState application, Size viewport) override;
  runtime::NodeIndex hosted_root(const runtime::StageTree& tree) const override;
  bool take_key(const KeyEvent& event, el::Tx& tx, const runtime::StageView& view,
                runtime::StageCommands& commands) override;
  bool take_escape(el::Tx& tx, const runtime::StageView& view,
                   runtime::StageCommands& commands) override;
  bool typing() const override { return offered_; }
  void focus_changed(const runtime::StageView& view, runtime::StageCommands& commands) override;
  void pressed(Point point, const runtime::StageView& view,
               runtime::StageCommands& commands) override;
  std::optional<bool> begin_staged(const runtime::StageView& view) override;
  void end_staged(const runtime::KeyPath& returned) override;

 private:
  /// One call's view of the window, and what it asks of the runtime. The focus that it reads is
  /// the one its own commands leave.
  struct Turn {
    const runtime::StageView& view;
    runtime::StageCommands& commands;

    const runtime::KeyPath& focus() const;
    void set_focus(runtime::KeyPath path, std::optional<bool> visible) const;
    void invalidate() const;
  };

  /// Brings the keyboard region up to date with a focus that keys or code moved.
  void sync_region(const Turn& turn);
  void give_region(const Turn& turn, Region region);
  /// Clears the focus, with rings on, and gives the keyboard to the story list.
  void to_list(const Turn& turn);
  /// The focusable elements of the side column, in tree order.
  std::vector<runtime::KeyPath> side_paths(const Turn& turn) const;
  bool filter_keys(const KeyEvent& event, el::Tx& tx, const Turn& turn);
  bool carry_out(const Nav& nav, el::Tx& tx, const Turn& turn);

  std::unique_ptr<Live> live_;
  /// The keys that the shown state pressed in the last poll.
  std::vector<KeyEvent> pressed_;
  /// Whether the commit that is starting changes what the stage shows.
  bool stage_changes_ = false;
  /// The region before a staged key took the keyboard.
  Region saved_region_ = Region::List;
  bool offered_ = false;
};

}  // namespace weft::playground
