#pragma once

#include <functional>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/core/keys.h"
#include "weft/el/el.h"
#include "weft/el/handler.h"
#include "weft/el/requests.h"
#include "weft/el/states.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

class Cx;

/// Something that wraps the application's view in one of its own and may show other states in its
/// place, as the playground does. The runtime calls it at these points and knows no more of it.
class Stage {
 public:
  virtual ~Stage() = default;

  virtual States states(AnyState application) = 0;
  /// The state for the application's key hooks; empty when they should not run.
  virtual AnyState key_state(AnyState application) = 0;

  /// Requests that handlers made; the next commit follows.
  virtual void request(std::vector<playground::Request> requests) = 0;
  /// Runs after the application's poll; answers whether any state changed. Keys that the shown
  /// state presses are queued as staged keys.
  virtual bool poll(el::Tx& tx, double clock) = 0;
  /// At the start of each commit, with the frame's clock: carries out the requests and leaves
  /// what the old stage showed.
  virtual void before_commit(double clock) = 0;
  /// Called in place of the application's view.
  virtual el::El view(Cx& cx) = 0;
  /// The root of what is being shown, in the committed tree.
  virtual NodeIndex hosted_root() const = 0;

  /// Offered each key after the elements' key handlers and the default button.
  virtual bool take_key(const KeyEvent& event, el::Tx& tx) = 0;
  /// Offered a plain Escape that nothing else took.
  virtual bool take_escape(el::Tx& tx) = 0;
  /// Whether `take_key` has offered the key to the application's hook already.
  virtual bool typing() const = 0;
  virtual void focus_changed() = 0;
  /// A primary press at a window point.
  virtual void pressed(Point point) = 0;
  /// Routes a key that the shown state pressed as though the stage had the keyboard; `route` is
  /// the runtime's own routing.
  virtual bool route_staged(const KeyEvent& event, el::Tx& tx,
                            const std::function<bool()>& route) = 0;
};

}  // namespace weft::runtime
