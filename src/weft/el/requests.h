#pragma once

// The plain records in which handlers ask the runtime for something. A `key` names an element by
// its own key or by the tail of its key path (see `flight::selects`). What a request shows the
// desktop (a menu, a dialog's options, a link) is a value of weft/events; a record here adds the
// reply that answers the handler, which only the runtime calls.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/el/handler.h"
#include "weft/events/file_dialog.h"
#include "weft/events/link.h"
#include "weft/events/popup_menu.h"
#include "weft_motion/curve.h"

namespace weft::el {
class Tx;
}

namespace weft::file_dialog {

using FileDialogReply = el::Reply<const FileDialogResult&, el::Tx&>;

struct Request {
  FileDialogOptions options{};
  FileDialogReply callback{};
  FileDialogKind kind = FileDialogKind::Open;
};

}  // namespace weft::file_dialog

namespace weft::popup_menu {

/// Receives the picked item's id, or nothing when the menu was dismissed.
using PickReply = el::Reply<const std::optional<std::string>&, el::Tx&>;

struct Request {
  PopupMenu menu;
  PopupAnchor anchor{};
  PickReply pick{};
};

}  // namespace weft::popup_menu

namespace weft::playground {

struct Request {
  enum class Kind : std::uint8_t {
    Open,    // `name`: the story, if any
    OpenAt,  // `name`: the story; `variant`
    Close,
    Toggle,
    Select,  // `index`: the story
    Replay,
    Sync,
    Variant,       // `index`
    Trigger,       // `index`: the key's character
    Appearance,    // `index`: 0 light, 1 dark, 2 as the chrome
    Size,          // `index`
    ReduceMotion,  // `index`: 0 off, 1 on
    Header,        // `name`: the group's path
    Fold,          // `name`: the group's path; `index`: 0 unfold, 1 fold, 2 toggle
  };

  Kind kind = Kind::Toggle;
  std::optional<std::string> name{};
  std::optional<std::string> variant{};
  std::size_t index = 0;

  bool operator==(const Request&) const = default;
};

}  // namespace weft::playground

namespace weft::el {

class Tx;

/// Scrolls an element, a keyed highlight or a virtual row into view.
struct ScrollReveal {
  std::string key{};
  /// Only targets under an element with this key count.
  std::optional<std::string> scope{};
  bool center = false;
  bool smooth = false;

  bool operator==(const ScrollReveal&) const = default;
};

struct ScrollRequest {
  std::string key{};
  std::optional<float> x{};
  std::optional<float> y{};
  bool relative = false;
  bool animated = false;
  weft_motion::Spring spring{};
};

struct BottomRequest {
  std::string key{};
  bool animate = false;
};

struct PageRequest {
  std::string key{};
  /// Negative pages scroll up.
  std::int64_t pages = 0;
};

struct SelectRequest {
  enum class Kind : std::uint8_t { Range, Element, Clear };

  Kind kind = Kind::Clear;
  std::string key{};
  /// For `Range`: bytes of the displayed text.
  std::size_t start = 0;
  std::size_t end = 0;
  /// Selection listeners are not told.
  bool quiet = false;
};

/// The two ends of a text flight or an element launch.
struct FlightRequest {
  std::string from{};
  std::string to{};
};

struct Picked {
  std::string path{};
  std::optional<std::string> key{};
};

/// Asks which element is painted at a point of the window.
struct PickRead {
  Vec2 point{};
  /// Limits the pick to this element's subtree.
  std::optional<std::string> within{};
  /// Fully transparent elements count too.
  bool any = false;
  Reply<const std::optional<Picked>&, Tx&> callback{};
};

/// Replaces the elements' own motion for the changes of one frame.
struct MotionOverride {
  weft_motion::Spring spring{};
  std::optional<weft_motion::Anim> layout{};
};

struct FontFamilies {
  std::string text{};
  std::string mono{};
};

/// What handlers add to the motion trace.
struct TraceCalls {
  struct Channel {
    std::string name{};
    std::string label{};
    float value = 0;
  };

  std::vector<std::string> events{};
  std::vector<Channel> channels{};
};

}  // namespace weft::el
