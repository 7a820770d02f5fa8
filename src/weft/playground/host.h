#pragma once

// The runtime's side of an attached playground: regions of the keyboard, keys of the list and the
// side column, what handlers run on, and leaving the old stage when the story changes.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "weft/playground/live.h"
#include "weft/runtime/host/stage.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/key_path.h"

namespace weft::runtime {
class Runtime;
}  // namespace weft::runtime

namespace weft::playground {

class Host final : public runtime::Stage {
 public:
  Host(std::unique_ptr<Live> live, runtime::Runtime& runtime);

  Live& live() { return *live_; }
  const Live& live() const { return *live_; }

  States states(AnyState application) override;
  AnyState key_state(AnyState application) override;
  void request(std::vector<Request> requests) override;
  bool poll(el::Tx& tx, double clock) override;
  void before_commit(double clock) override;
  el::El view(runtime::Cx& cx) override;
  runtime::NodeIndex hosted_root() const override;
  bool take_key(const KeyEvent& event, el::Tx& tx) override;
  bool take_escape(el::Tx& tx) override;
  bool typing() const override { return offered_; }
  void focus_changed() override;
  void pressed(Point point) override;
  bool route_staged(const KeyEvent& event, el::Tx& tx, const std::function<bool()>& route) override;

  /// Brings the keyboard region up to date with a focus that keys or code moved.
  void sync_region();
  void give_region(Region region);
  /// Clears the focus, with rings on, and gives the keyboard to the story list.
  void to_list();
  /// The focusable elements of the side column, in tree order.
  std::vector<runtime::KeyPath> side_paths() const;

 private:
  std::optional<runtime::NodeIndex> focused_node() const;
  bool inside(runtime::NodeIndex index, const std::function<bool(std::string_view)>& key) const;
  bool filter_keys(const KeyEvent& event, el::Tx& tx);
  bool carry_out(const Nav& nav, el::Tx& tx);
  void focus(runtime::KeyPath path);
  void leave_stage();

  std::unique_ptr<Live> live_;
  runtime::Application& app_;
  runtime::NodeTree& tree_;
  runtime::KeyboardState& keyboard_;
  runtime::FocusController& focus_;
  runtime::PointerRouter& pointer_;
  runtime::Keyboard& keys_;
  runtime::EventLog& log_;
  runtime::Invalidation& invalidation_;
  runtime::MotionState& motion_;
  runtime::Timeline& timeline_;
  weft_motion::Scene& scene_;
  const runtime::WindowEnv& env_;
  bool offered_ = false;
};

}  // namespace weft::playground
