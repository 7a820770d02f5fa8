#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "weft/el/handlers.h"
#include "weft/runtime/host/requests.h"
#include "weft/runtime/tree/key_path.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::edit {
class TextEdit;
}
namespace weft::el {
struct InputSpec;
}

namespace weft::runtime {

class NodeTree;
struct Application;
struct KeyboardState;

/// The nearest ancestor that is a focus group.
std::optional<NodeIndex> focus_group_of(const NodeTree& tree, NodeIndex index);
/// Whether a group with this role keeps Return for its members and marks them without a ring.
bool is_list_role(std::string_view role);
/// Where the keyboard goes among the lists, grids and trees that the element holds: the selected
/// item of one, else the first of them or of their items. Empty when it holds none that can take
/// the focus.
KeyPath list_under(const NodeTree& tree, NodeIndex root);
/// Where the keyboard starts under a start mark: as `list_under` goes, else on the first element
/// there that takes the focus, the mark itself included, such as an empty state's one action. An
/// input is started by flagging its edit instead. Empty when nothing there can take the focus.
KeyPath start_under(const NodeTree& tree, NodeIndex root);
/// The list nearest to an element that is being left: the one under its closest ancestor that
/// holds one, within the open modal. Empty when there is none.
KeyPath nearest_list(const NodeTree& tree, NodeIndex from);
/// The Tab stops in order; a focus group is one stop.
std::vector<NodeIndex> tab_order(const NodeTree& tree, const KeyboardState& keyboard);

/// What handlers are told has the focus: the focused link's target, or the element's own key.
std::optional<std::string> focused_key(const NodeTree& tree, const KeyboardState& keyboard);
/// The focused link's index, if it is one of this node's.
std::optional<std::size_t> focused_link_of(const NodeTree& tree, const KeyboardState& keyboard,
                                           NodeIndex index);
/// The input with this path, mounted or kept; null when there is none. Valid until the next
/// commit or change of focus.
const el::InputSpec* input_at(const NodeTree& tree, const KeyboardState& keyboard,
                              const KeyPath& path);
const el::InputSpec* focused_input(const NodeTree& tree, const KeyboardState& keyboard);
/// Whether the path names a password field, whose keys are never logged.
bool is_secure_input(const NodeTree& tree, const KeyboardState& keyboard, const KeyPath& path);
/// The application's model behind an input, with the input's line mode and secrecy put on it.
/// Null for an input that is not editable, or whose model is gone.
edit::TextEdit* model_of(const el::InputSpec& input, States states);
/// Whether an input method is composing text.
bool composing(const NodeTree& tree, const KeyboardState& keyboard, const Application& app);

/// Whether the node is the focused element, or a part of it that is not itself focusable, while
/// rings show.
bool focus_ring_visible(const NodeTree& tree, const KeyboardState& keyboard, NodeIndex index);
/// The focused element, if it shows the focus in no way of its own.
std::optional<NodeIndex> default_ring_owner(const NodeTree& tree, const KeyboardState& keyboard);

/// Which flavours a paste should read.

/// The root of the application, or of what the stage shows.
std::optional<NodeIndex> application_root(const NodeTree& tree, const Application& app);
/// The handlers that take a paste outside any input: the open modal's, or the root's.
const el::Handlers* window_paste_handlers(const NodeTree& tree, const Application& app);
/// The focused input's path when it is editable, else the empty path.
KeyPath paste_target(const NodeTree& tree, const KeyboardState& keyboard);
bool accepts_paste(const NodeTree& tree, const KeyboardState& keyboard, const Application& app);
PasteForms paste_forms(const NodeTree& tree, const KeyboardState& keyboard, const Application& app,
                       const KeyPath& target);

}  // namespace weft::runtime
