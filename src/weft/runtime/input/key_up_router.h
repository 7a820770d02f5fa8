#pragma once

#include <cstdint>
#include <vector>

#include "weft/core/keys.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/key_path.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

struct KeyUpRouterNeeds {
  const Application& app_;
  EventSink& log_;
  const NodeTree& tree_;
  const KeyboardState& keyboard_;
};

/// Takes a key's release to where its press went as well as to where the focus is now, and keeps
/// back the releases of keys that an input method took.
class KeyUpRouter : KeyUpRouterNeeds {
 public:
  explicit KeyUpRouter(KeyUpRouterNeeds needs) : KeyUpRouterNeeds(needs) {}

  void note_key_down(bool repeat);
  void note_taken_by_ime() { taken_by_ime_ = true; }
  /// A key was released for which no logical release will be routed.
  void note_unrouted_release();
  void release_all();

  /// Counts the release against the input method's keys; answers whether it was one of those.
  bool swallow_for_ime();
  /// Answers whether a handler took the release.
  bool route(const Key& key, el::Tx& tx);

 private:
  std::vector<NodeIndex> candidates(std::optional<NodeIndex> pressed_on,
                                    std::optional<NodeIndex> focused) const;

  KeyPath pressed_on_;
  std::uint32_t downs_ = 0;
  std::uint32_t composing_downs_ = 0;
  bool taken_by_ime_ = false;
};

}  // namespace weft::runtime
