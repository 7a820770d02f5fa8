/*
 * Pairs a secondary press with its release. The press stores the target's path and the link under
 * the point; the release looks both up again and acts only if neither has changed. A link comes
 * before the element's handler, and the Copy menu is what remains.
 */
#include "weft/runtime/pointer/secondary_clicks.h"

#include <utility>

#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/pointer/hit_test.h"
#include "weft/runtime/selection/selection_model.h"
#include "weft/runtime/state/pointer_state.h"
#include "weft/runtime/text/text_links.h"

namespace weft::runtime {

void SecondaryClicks::press(Point point) {
  const auto target = hits_.secondary_target(point);
  pointer_.secondary_key = target ? tree_[*target].path : KeyPath();
  pressed_link_ = target ? links_.link_at(*target, point) : std::nullopt;
}

void SecondaryClicks::release(Point point) {
  // Cleared before the checks, so a release that matches nothing still ends the press.
  const KeyPath path = std::exchange(pointer_.secondary_key, {});
  const auto target = hits_.secondary_target(point);
  if (!target || tree_[*target].path != path) return;

  const auto link = links_.link_at(*target, point);
  // Two empty links match as well. Pressing link 0 and releasing on link 1, or beside it, does
  // nothing.
  if (link != pressed_link_) return;
  const Point local = hits_.local_point(*target, point);
  if (link) {
    actions_.push(action::LinkSecondary{path, *link, point});
  } else if (tree_[*target].handlers->on_secondary_press) {
    actions_.push(action::SecondaryPress{path, {local, point}});
  } else {
    open_copy_menu(*target, point);
  }
}

void SecondaryClicks::open_copy_menu(NodeIndex text, Point point) {
  log_.input({"selection menu ", tree_[text].path.view()});
  std::optional<std::string> copied = selection_.select_for_menu(text, point);
  popup_menu::PopupMenu menu;
  menu.item({.id = "copy",
             .title = "Copy",
             .shortcut = shortcuts::Shortcut::of("cmd+c"),
             .enabled = copied.has_value()});
  // Owns the text, so a later change of selection does not alter what is copied. An empty id
  // copies nothing.
  auto pick = [copied = std::move(copied)](States, const std::optional<std::string>& id,
                                           el::Tx& tx) {
    if (id == "copy" && copied) tx.copy(*copied);
  };
  outbox_.ask_popup({std::move(menu), point, std::move(pick)},
                    HostOutbox::PopupKey(Passkey<SecondaryClicks>(lifecycle_)));
}

}  // namespace weft::runtime
