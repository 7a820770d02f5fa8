/*
 * Takes events off the front of `waiting_` as their time comes, finds an output point for them and
 * hands them to a window of the desk. Pointer events go through `route_pointer`, which keeps the
 * desk's `hover` and `capture`; file drags keep `file_drag` in the same way. Those indices live in
 * the desk because its `drain` clears them when a window is hidden. Keys skip hit testing and
 * follow the key window. A failure from a window or a lookup travels back through `apply` and
 * stops `play_until`.
 */
#include "weft/tooling/virtual_desktop/player.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/debug_quoted.h"
#include "base/overloaded.h"
#include "base/try.h"
#include "weft/tooling/keycaps/overlay.h"

namespace weft::tooling::virtual_desktop {
namespace {

// Allows for rounding in times that are computed: 0.1 + 0.2 comes out slightly above 0.3, yet an
// event at that time still belongs to a frame at 0.3.
constexpr double slack = 1e-9;

template <class... Kinds>
bool is_one_of(const Ev::Kind& kind) {
  return (std::holds_alternative<Kinds>(kind) || ...);
}

/// Tries `attempt` on each window in `windows` until one succeeds; else the first failure.
template <class Attempt>
Outcome<> first_success(Desk& desk, const std::vector<std::size_t>& windows, const char* what,
                        Attempt attempt) {
  std::optional<std::string> first_failure;
  for (const std::size_t i : windows) {
    const auto tried = attempt(desk[i]);
    if (tried) return {};
    // Keeps the failure of the first window tried, which is the key window when there is one. With
    // no windows the loop never runs and the fallback text is used.
    if (!first_failure) first_failure = tried.error().message();
  }
  return failure("script {}: {}", what, first_failure.value_or("the application has no window"));
}

}  // namespace

bool DeskPlayer::starts_at_once() const {
  // Marks bring no input, so leading ones are skipped. Only the first other event is looked at,
  // which relies on the events being in time order.
  const auto first = std::ranges::find_if_not(
      waiting_, [](const Ev& event) { return is_one_of<ev::Mark>(event.kind); });
  return first != waiting_.end() && first->t <= slack;
}

Outcome<> DeskPlayer::play_until(double time) {
  // The span moves on only after `apply` succeeds, so a failing event stays at the front.
  for (; !waiting_.empty() && waiting_[0].t <= time + slack; waiting_ = waiting_.subspan(1))
    TRY(apply(waiting_[0]));
  return {};
}

Outcome<Point> DeskPlayer::locate(const Ev& event) const {
  if (const auto* point = std::get_if<Point>(&event.target)) return *point;
  if (const auto* selector = std::get_if<std::string>(&event.target)) {
    // The lookup happens as the event is played, so it finds the element where it is now, after
    // any earlier moves of its window.
    if (const auto found = desk_.find(*selector)) return *found;
    return failure("script: no element with key {} in a visible window",
                   base::debug_quoted(*selector));
  }
  // Wheel-like events happen where the pointer is.
  if (is_one_of<ev::ScrollStep, ev::Fling, el::Wheel, ev::Magnify, ev::Rotate, ev::SmartMagnify>(
          event.kind)) {
    if (desk_.hover) {
      if (const auto at = desk_[*desk_.hover].pointer())
        return desk_.on_output(*desk_.hover).origin() + Vec2{at->x, at->y};
    }
    return Point();
  }
  // Offsets count from the press, not from the previous move: after a press at (100, 40), offsets
  // of (30, 0) and then (50, 0) give (130, 40) and (150, 40).
  return press_origin_ + std::get<Relative>(event.target).offset;
}

std::vector<std::size_t> DeskPlayer::key_first() const {
  std::vector<std::size_t> windows(desk_.order().rbegin(), desk_.order().rend());
  if (const auto key = desk_.key()) {
    std::erase(windows, *key);
    windows.insert(windows.begin(), *key);
  }
  return windows;
}

std::size_t DeskPlayer::answering(bool (Window::*open)()) const {
  const std::vector<std::size_t> windows = key_first();
  const auto found =
      std::ranges::find_if(windows, [&](std::size_t i) { return (desk_[i].*open)(); });
  if (found != windows.end()) return *found;
  // With nothing open an index is still returned, so that window's own error reaches the script.
  return desk_.key().value_or(selected_);
}

bool DeskPlayer::key_types_secret() const {
  return desk_.key() && desk_[*desk_.key()].types_secret();
}

void DeskPlayer::to_key_window(const Ev::Kind& kind, double t, Outcome<>& outcome) {
  // Keys wait for no one while the application is not focused.
  if (desk_.key() && desk_.focused()) outcome = desk_[*desk_.key()].input(kind, Point(), t);
}

Outcome<> DeskPlayer::apply(const Ev& event) {
  // Runs for every kind of event, keys included, so a target that can't be found fails the event
  // before anything is delivered.
  TRY_ASSIGN(const Point point, locate(event));
  const double t = event.t;
  Outcome<> outcome;
  std::visit(
      base::Overloaded{
          [](const ev::Mark&) {},
          [&](const ev::Focus& focus) { desk_.set_focused(focus.focused); },
          [&](const ev::Reopen&) { reopen(t); },
          [&](const ev::Menu& menu) {
            outcome = first_success(desk_, key_first(), "menu",
                                    [&](Window& window) { return window.menu(menu.id); });
          },
          [&](const ev::PopupAnswer& answer) {
            if (auto answered = desk_[answering(&Window::popup_open)].resolve_popup(answer.id);
                !answered) {
              outcome = failure("script pop-up menu: {}", answered.error());
            }
          },
          [&](const ev::FileDialogAnswer& answer) {
            Window& window = desk_[answering(&Window::file_dialog_open)];
            if (auto answered = window.resolve_file_dialog(answer.path); !answered)
              outcome = failure("script file dialog: {}", answered.error());
          },
          [&](const ev::Chord& chord) {
            outcome = first_success(desk_, key_first(), "shortcut", [&](Window& window) {
              return window.shortcut(chord.shortcut);
            });
            // Shown only once a window has taken the shortcut; a failed one leaves no keycap.
            if (outcome && overlay_) overlay_->chord(chord.shortcut, t);
          },
          [&](const PhysicalInput& input) {
            to_key_window(event.kind, t, outcome);
            if (overlay_) overlay_->physical(input, t);
          },
          [&](const ev::KeyDown& key) {
            // The overlay comes before the window here: handling the key may move the focus or
            // change the field, and whether the text is secret must be asked of the state the key
            // was typed into.
            if (overlay_) overlay_->key(key.event, t, key_types_secret());
            to_key_window(event.kind, t, outcome);
          },
          [&](const ev::KeyCode& key) {
            // The release of the key still goes to the window, but draws nothing.
            if (overlay_ && key.input.pressed) overlay_->key(key.event, t, key_types_secret());
            to_key_window(event.kind, t, outcome);
          },
          [&](const ev::KeyUp&) { to_key_window(event.kind, t, outcome); },
          [&](const ev::Paste&) { to_key_window(event.kind, t, outcome); },
          [&](const ev::Files& files) { outcome = drag_files(files, point, t); },
          [&](const auto&) { outcome = route_pointer(event.kind, point, t); },
      },
      event.kind);
  return outcome;
}

Outcome<> DeskPlayer::route_pointer(const Ev::Kind& kind, Point point, double t) {
  const bool press = is_one_of<ev::Down>(kind);
  const bool release = is_one_of<ev::Up>(kind);
  const bool moves = is_one_of<ev::Move>(kind);
  // A window that was pressed takes the moves and the release, wherever they are.
  const bool captured = (release || moves) && desk_.capture;
  // The target is settled before the press or release below changes `capture`, so the pressed
  // window still gets its own release.
  const std::optional<std::size_t> target = captured ? desk_.capture : desk_.hit(point);
  // Hover stands still during a capture; the first free move or press afterwards sends the leave
  // that is due.
  if (!captured && (press || moves) && target != desk_.hover) {
    if (desk_.hover) desk_[*desk_.hover].leave();
    desk_.hover = target;
  }
  if (press) {
    press_origin_ = point;
    // A press on the backdrop stores no capture, so later moves are hit-tested as usual.
    desk_.capture = target;
    desk_.press(target);
    // The ripple shows a click; other buttons press without one.
    if (overlay_ && std::get<ev::Down>(kind).button.kind == el::Button::Primary)
      overlay_->press(point, t);
  }
  if (release) desk_.capture.reset();
  if (!target) return {};
  return desk_[*target].input(kind, local(*target, point), t);
}

Outcome<> DeskPlayer::drag_files(const ev::Files& files, Point point, double t) {
  const std::optional<std::size_t> target =
      files.phase == ev::Files::Leave ? desk_.file_drag : desk_.hit(point);
  // Moving from one window to another sends a leave to the old one first. In the leave phase the
  // target is `file_drag` itself, so the window gets one leave and not two.
  if (desk_.file_drag && desk_.file_drag != target)
    TRY(desk_[*desk_.file_drag].input(ev::Files{ev::Files::Leave, {}}, Point(), t));
  // Only a drag still hovering is remembered; any other phase ends it.
  desk_.file_drag = files.phase == ev::Files::Over ? target : std::nullopt;
  if (!target) return {};
  return desk_[*target].input(files, local(*target, point), t);
}

Point DeskPlayer::local(std::size_t i, Point point) const {
  // May lie outside the window during a capture: with the window at (200, 100), a release at (150,
  // 120) becomes (-50, 20).
  return point - desk_.on_output(i).origin();
}

void DeskPlayer::reopen(double t) {
  const auto in_sight = [](const std::vector<platform::reopen::Candidate>& candidates) {
    return std::ranges::any_of(
        candidates, [](const auto& window) { return window.reopenable && window.visible; });
  };
  const bool any_on_screen = in_sight(desk_.reopen_candidates());
  bool handled = false;
  // `|=` does not short-circuit, so every window's hook runs even after one has handled the
  // reopen. All of them get the visibility from before the first hook ran.
  for (const auto& window : desk_.windows()) handled |= window->reopen_hook(any_on_screen);
  if (handled) return;
  // The hooks may have asked for windows to be shown or hidden, so the candidates are read again
  // after those requests are carried out. They are in window order, which lets the target serve as
  // a desk index.
  desk_.drain(t);
  if (const auto target = platform::reopen::target(desk_.reopen_candidates()))
    desk_.apply(*target, desk_[*target].reopen());
}

}  // namespace weft::tooling::virtual_desktop
