/*
 * Translates script events into the forms that application code reads, and keeps two records for
 * the whole process: the published run and the application's id. `public_events` sends each event
 * through `Ev::public_form`, which pairs its time with what `public_of` makes of its kind and
 * target. A run becomes visible through a single atomic pointer, so `current` takes no lock, but
 * nothing may change a run's plain members once `publish` has stored it. The id sits behind a
 * mutex instead, and readers get a copy.
 */
#include "weft/tooling/script/headless_run.h"

#include <utility>

#include "base/overloaded.h"

namespace weft::tooling::headless_run {
namespace {

namespace pe = public_event;
using PointerKind = pe::Pointer::Kind;

/// Each published record stays for the life of the process: its readers hold no share of it.
std::atomic<const HeadlessRun*> published{nullptr};

// Leaves the values, modifiers, phase and button at their defaults; the cases below fill in those
// that their kind uses.
pe::Pointer pointer(const ScriptTarget& target, PointerKind kind) {
  return {.target = target, .kind = kind};
}

// NOLINTNEXTLINE(readability-function-size): a table, a line or two for each kind of event.
PublicEvent public_of(const Ev& ev) {
  // Only pointer-like events and file drags over a point carry the target on; for the other kinds
  // it is dropped here. The visitor has no catch-all, so a new kind in `Ev::Kind` does not compile
  // until it has a case.
  const ScriptTarget& target = ev.target;
  return std::visit(
      base::Overloaded{
          [](const ev::Mark& mark) -> PublicEvent { return pe::Mark{mark.name}; },
          [](const ev::Focus& focus) -> PublicEvent { return pe::WindowFocus{focus.focused}; },
          [](const ev::Reopen&) -> PublicEvent { return pe::Reopen{}; },
          [](const ev::Menu& menu) -> PublicEvent { return pe::MenuItem{menu.id}; },
          [](const ev::PopupAnswer& answer) -> PublicEvent { return pe::PopupAnswer{answer.id}; },
          [](const ev::FileDialogAnswer& answer) -> PublicEvent {
            return pe::FileDialogAnswer{answer.path};
          },
          [](const PhysicalInput& record) -> PublicEvent { return pe::Physical{record}; },
          [](const ev::Chord& chord) -> PublicEvent { return pe::Chord{chord.shortcut}; },
          [&](const ev::Move&) -> PublicEvent { return pointer(target, PointerKind::Move); },
          [&](const ev::Down& down) -> PublicEvent {
            // The primary and secondary buttons have kinds of their own, and for those `button`
            // stays at its default. Any other button shares `ButtonDown`, where `button` tells
            // which one it was.
            switch (down.button.kind) {
              case el::Button::Primary: return pointer(target, PointerKind::Down);
              case el::Button::Secondary: return pointer(target, PointerKind::SecondaryDown);
              default: break;
            }
            pe::Pointer other = pointer(target, PointerKind::ButtonDown);
            other.button = down.button;
            return other;
          },
          [&](const ev::Up& up) -> PublicEvent {
            // Mirrors the press above, so that a press and its release come out as a matching pair
            // of kinds.
            switch (up.button.kind) {
              case el::Button::Primary: return pointer(target, PointerKind::Up);
              case el::Button::Secondary: return pointer(target, PointerKind::SecondaryUp);
              default: break;
            }
            pe::Pointer other = pointer(target, PointerKind::ButtonUp);
            other.button = up.button;
            return other;
          },
          [](const ev::KeyDown& key) -> PublicEvent { return pe::KeyPress{key.event, key.repeat}; },
          [](const ev::KeyUp& key) -> PublicEvent { return pe::KeyRelease{key.event}; },
          [](const ev::KeyCode& key) -> PublicEvent {
            // Only the logical key is published; the physical record gives no more than its repeat
            // flag, and that only when it is a record of a key.
            return pe::KeyPress{key.event,
                                key.input.kind == PhysicalInput::Kind::Key && key.input.repeat};
          },
          [](const ev::Paste& paste) -> PublicEvent {
            const clipboard::ClipboardContent& content = paste.content;
            // One extra format, or one file, is enough to make the paste rich; the whole content
            // is then published, its text included.
            if (!content.html && !content.rtf && !content.image && content.files.empty())
              return pe::PlainPaste{std::string(content.text.view())};
            return pe::RichPaste{content};
          },
          [&](const ev::ScrollStep& step) -> PublicEvent {
            pe::Pointer scroll =
                pointer(target, step.delta.x == 0 ? PointerKind::Scroll : PointerKind::ScrollXY);
            // The kind decides what the first value means. A step of (0, 12) becomes `Scroll` with
            // {12, 0}, its vertical part first, while (3, 12) becomes `ScrollXY` with {3, 12}.
            scroll.values = step.delta.x == 0 ? std::array{step.delta.y, 0.0f}
                                              : std::array{step.delta.x, step.delta.y};
            return scroll;
          },
          [&](const ev::Fling& fling) -> PublicEvent {
            const Vec2 velocity = fling.velocity;
            pe::Pointer flung =
                pointer(target, velocity.x == 0 ? PointerKind::Fling : PointerKind::FlingXY);
            // Laid out like the scroll above: a velocity of (0, 250) gives `Fling` with {250, 0},
            // and (40, 250) gives `FlingXY` with {40, 250}.
            flung.values =
                velocity.x == 0 ? std::array{velocity.y, 0.0f} : std::array{velocity.x, velocity.y};
            return flung;
          },
          [&](const ev::Files& files) -> PublicEvent {
            switch (files.phase) {
              case ev::Files::Over: return pe::FileDragOver{files.paths, target};
              case ev::Files::Drop: return pe::FileDrop{files.paths, target};
              case ev::Files::Leave: break;
            }
            // Reached through `Leave`, which has neither paths nor a target to pass on.
            return pe::FileDragLeave{};
          },
          [&](const el::Wheel& wheel) -> PublicEvent {
            pe::Pointer turned =
                pointer(target, wheel.precise ? PointerKind::PreciseWheel : PointerKind::Wheel);
            // A wheel keeps both deltas in x, y order even when x is 0, unlike a scroll step.
            turned.values = {wheel.delta.x, wheel.delta.y};
            turned.modifiers = wheel.modifiers;
            turned.phase = wheel.phase;
            return turned;
          },
          [&](const ev::Magnify& magnify) -> PublicEvent {
            pe::Pointer pinch = pointer(target, PointerKind::Magnify);
            // A gesture has a single value, so the second slot stays 0.
            pinch.values = {magnify.gesture.value, 0};
            pinch.phase = magnify.gesture.phase;
            return pinch;
          },
          [&](const ev::Rotate& rotate) -> PublicEvent {
            pe::Pointer turn = pointer(target, PointerKind::Rotate);
            turn.values = {rotate.gesture.value, 0};
            turn.phase = rotate.gesture.phase;
            return turn;
          },
          [&](const ev::SmartMagnify&) -> PublicEvent {
            return pointer(target, PointerKind::SmartMagnify);
          },
          [](const ev::ResizeStep& step) -> PublicEvent { return pe::Resize{step.change}; },
      },
      ev.kind);
}

}  // namespace

// Each call leaves one more record allocated for good, so this suits a call per run, not per
// frame. The run must be filled in before it is passed; only its shared `frames` are meant to grow
// afterwards, under their own lock.
void publish(HeadlessRun run) {
  // Never freed: a reader may be looking at the one this replaces.
  published.store(new HeadlessRun(std::move(run)), std::memory_order_seq_cst);
}

// Null until the first `publish`. The pointer stays valid after a later `publish`, but it then
// shows the earlier run.
const HeadlessRun* current() {
  return published.load(std::memory_order_seq_cst);
}

// Gives one result for each event, so an index means the same event in both lists.
std::vector<TimedEvent> public_events(const std::vector<Ev>& events) {
  std::vector<TimedEvent> timed;
  timed.reserve(events.size());
  for (const Ev& ev : events) timed.push_back(ev.public_form());
  return timed;
}

}  // namespace weft::tooling::headless_run

namespace weft::tooling {

// Copies what it needs from the event, so the result does not depend on the script staying alive.
headless_run::TimedEvent Ev::public_form() const {
  return {t, headless_run::public_of(*this)};
}

namespace {

// The id is guarded by the mutex beside it, for reads as well as writes.
struct AppId {
  std::mutex mutex;
  std::optional<std::string> id;
};

// A local static is built on the first call, and the language makes that safe across threads, so
// an id can be set even while other globals are still being initialized.
AppId& app_id_cell() {
  static AppId cell;
  return cell;
}

}  // namespace

void set_app_id(std::string id) {
  AppId& cell = app_id_cell();
  const std::lock_guard lock(cell.mutex);
  // Test and assignment share one lock, so two threads cannot both find the id missing. An empty
  // string counts as set and also blocks later ones.
  if (!cell.id) cell.id = std::move(id);
}

std::optional<std::string> app_id() {
  AppId& cell = app_id_cell();
  const std::lock_guard lock(cell.mutex);
  // Copied while the lock is held, so the caller's string is its own.
  return cell.id;
}

}  // namespace weft::tooling
