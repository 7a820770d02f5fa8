#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/core/keys.h"
#include "weft/el/el.h"
#include "weft/el/handler.h"
#include "weft/el/requests.h"
#include "weft/events/states.h"
#include "weft/runtime/tree/key_path.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

class Cx;
struct Application;

/// Picks element keys, as a stage names its regions by them.
using KeyTest = std::function<bool(std::string_view key)>;

/// The committed tree's elements by their own keys, as a stage looks for its regions.
class StageTree {
 public:
  virtual ~StageTree() = default;

  /// The first live element whose own key `test` picks.
  virtual std::optional<NodeIndex> first_with_key(const KeyTest& test) const = 0;
  /// How many elements there are, leaving ones included.
  virtual NodeIndex element_count() const = 0;
};

/// What a stage may see of the window it is hosted in, as the runtime answers it. It reads the
/// committed tree and the keyboard's focus, and changes nothing.
class StageView : public StageTree {
 public:
  virtual const Application& application() const = 0;
  /// The content size in points.
  virtual Size viewport() const = 0;
  /// How fast motion runs, 1 being its own pace.
  virtual float time_scale() const = 0;

  /// Empty while nothing has the focus.
  virtual const KeyPath& focus() const = 0;
  /// The focus followed the pointer rather than keys or code.
  virtual bool focus_follows_pointer() const = 0;
  /// The own key of the focused element, if it has one.
  virtual std::optional<std::string_view> focused_key() const = 0;
  /// Whether the focused element, or one around it, has a key that `test` picks; nothing while
  /// no element of the tree has the focus.
  virtual std::optional<bool> focus_within(const KeyTest& test) const = 0;
  /// The focused element takes text.
  virtual bool focus_takes_text() const = 0;

  /// The elements that can take the focus and can be reached, inside one whose key `test` picks,
  /// in tree order.
  virtual std::vector<KeyPath> focusable_within(const KeyTest& test) const = 0;
  /// The path of the first element with this own key.
  virtual std::optional<KeyPath> path_of_key(std::string_view key) const = 0;
};

/// What a stage asks of the runtime. It never changes the runtime itself: each of its calls hands
/// back a list of these, which the runtime carries out in order as soon as the call returns.
namespace stage_command {

/// Moves the keyboard focus; the empty path clears it. Without `visible`, rings stay as they are.
struct SetFocus {
  KeyPath path;
  std::optional<bool> visible;
};
/// The view must run again.
struct Invalidate {};
/// What the stage shows has changed, so what was measured of the old must go.
struct RefreshCaches {};
/// The stage shows something else: what left the old one is gone at once, and so is what the
/// pointer was doing there.
struct LeaveStage {};
struct SetTimeScale {
  float scale = 1;
};
/// A frame at this clock time.
struct WakeAt {
  double time = 0;
};

}  // namespace stage_command

using StageCommand =
    std::variant<stage_command::SetFocus, stage_command::Invalidate, stage_command::RefreshCaches,
                 stage_command::LeaveStage, stage_command::SetTimeScale, stage_command::WakeAt>;
using StageCommands = std::vector<StageCommand>;

/// Carries out what a stage asked, at once and in order.
class StageCommandRunner {
 public:
  virtual void run(StageCommands& commands) = 0;

 protected:
  ~StageCommandRunner() = default;
};

/// Something that wraps the application's view in one of its own and may show other states in its
/// place, as the playground does. The runtime calls it at these points and knows no more of it; it
/// knows no more of the runtime than `StageView` shows.
class Stage {
 public:
  virtual ~Stage() = default;

  virtual States states(AnyState application) = 0;
  /// The state for the application's key hooks; empty when they should not run.
  virtual AnyState key_state(AnyState application) = 0;

  /// Requests that handlers made; the next commit follows.
  virtual void request(std::vector<playground::Request> requests) = 0;
  /// Runs after the application's poll; answers whether any state changed.
  virtual bool poll(el::Tx& tx, double clock) = 0;
  /// Keys that the shown state pressed since the last call, which the runtime queues as staged.
  virtual std::vector<KeyEvent> take_keys() = 0;
  /// At the start of each commit, before the stage changes what it shows: moves the focus out of
  /// what is going away.
  virtual void prepare_commit(const StageView& view, StageCommands& commands) = 0;
  /// Then, with the frame's clock: carries out the requests and leaves what the old stage showed.
  virtual void before_commit(double clock, const StageView& view, StageCommands& commands) = 0;
  /// Called in place of the application's view, with the window's content size.
  virtual el::El view(Cx& cx, AnyState application, Size viewport) = 0;
  /// The root of what is being shown, in the committed tree.
  virtual NodeIndex hosted_root(const StageTree& tree) const = 0;

  /// Offered each key after the elements' key handlers and the default button.
  virtual bool take_key(const KeyEvent& event, el::Tx& tx, const StageView& view,
                        StageCommands& commands) = 0;
  /// Offered a plain Escape that nothing else took.
  virtual bool take_escape(el::Tx& tx, const StageView& view, StageCommands& commands) = 0;
  /// Whether `take_key` has offered the key to the application's hook already.
  virtual bool typing() const = 0;
  virtual void focus_changed(const StageView& view, StageCommands& commands) = 0;
  /// A primary press at a window point.
  virtual void pressed(Point point, const StageView& view, StageCommands& commands) = 0;

  // A key that the shown state pressed is routed as though the stage had the keyboard.
  /// Before it is: nothing when the stage is not showing, else whether the focus must step aside
  /// while it is routed, as it lies outside the stage.
  virtual std::optional<bool> begin_staged(const StageView& view) = 0;
  /// After it was: `returned` is the focus that stepped aside and came back, if one did.
  virtual void end_staged(const KeyPath& returned) = 0;
};

}  // namespace weft::runtime
