/*
 * Reads a JSON script into a time-sorted list of primitive events and a virtual desktop.
 * `parse_script` accepts a bare array or an object with "events", and runs one `Entry` per item;
 * each appends its events to the shared list, with times counted from the entry's own "t".
 * Composite entries such as a click, a drag or a scroll expand into many events here, so the
 * player meets only primitive ones. The list is sorted once all entries are read. The first
 * failure drops the whole script, so an entry may fail after it has already appended events.
 */
#include "weft/tooling/script/script.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/files.h"
#include "base/number.h"
#include "base/try.h"
#include "base/utf8.h"
#include "weft/tooling/script/fields.h"
#include "weft/tooling/script/key_names.h"

namespace weft::tooling {
namespace {

using nlohmann::json;
using shortcuts::Shortcut;

// Carries the parser's message over into this module's outcome type.
Outcome<Shortcut> chord(std::string_view text) {
  auto shortcut = Shortcut::from_str(text);
  if (!shortcut) return std::unexpected(shortcut.error().message());
  return *shortcut;
}

// "text", "html" and "rtf" hold the content itself, but "png" is the path of a file, read now
// while the script is parsed. With no member at all the result is a paste of empty text.
Outcome<clipboard::ClipboardContent> paste_content(Fields fields) {
  clipboard::ClipboardContent content(fields.text("text").value_or(""));
  if (const auto html = fields.text("html")) content.html.emplace(*html);
  if (const auto rtf = fields.text("rtf")) content.rtf.emplace(*rtf);
  if (const auto path = fields.text("png")) {
    const auto bytes = base::read_file(*path);
    if (!bytes) return failure("paste png {}", bytes.error().message());
    content.image = clipboard::ClipboardImage::from_png({bytes->begin(), bytes->end()});
    if (!content.image)
      return failure("paste png {}: not a PNG, or over clipboard::MAX_IMAGE_BYTES", *path);
  }
  return content;
}

// Eases in and out for p from 0 to 1: 0.25 gives 0.15625, 0.5 gives 0.5, and 1 gives exactly 1, so
// a movement ends on its full distance.
float smoothstep(float p) {
  return p * p * (3 - 2 * p);
}

/// Expands one entry of a script into primitive events.
class Entry {
 public:
  // An entry without a "t" happens at time 0, not after the entry before it.
  Entry(const json& entry, std::vector<Ev>& out)
      : fields_(entry), out_(out), t_(fields_.number("t").value_or(0)) {}

  // The members that name an event by themselves are tried first, in this order, and the first
  // match wins; "type" is read only when none of them is there. "focus" counts even when false,
  // since losing the focus is an event too, while "reopen" must be true.
  Outcome<> read() {
    if (const auto focused = fields_.boolean("focus")) return add(ev::Focus{*focused});
    if (const auto id = fields_.text("menu")) return add(ev::Menu{*id});
    if (fields_.flag("reopen")) return add(ev::Reopen{});
    if (const auto text = fields_.text("physical")) return physical(*text);
    if (const auto text = fields_.text("shortcut")) return shortcut(*text);
    // A null "paste" counts as absent. A string is the text itself, and an object may hold the
    // richer formats.
    if (const json* content = fields_.find("paste"); content && !content->is_null()) {
      if (content->is_string())
        return add(ev::Paste{clipboard::ClipboardContent(content->get<std::string>())});
      return paste(Fields(*content));
    }
    if (const json* drag = fields_.find("drag_files")) {
      return *drag == "leave" ? add(ev::Files{ev::Files::Leave})
                              : files("drag_files", Fields(*drag), false);
    }
    if (const json* drop = fields_.find("drop_files"))
      return files("drop_files", Fields(*drop), true);

    // An entry with no "type" is a tap, so {"key": "ok"} is enough to click an element.
    const std::string type = fields_.text("type").value_or("tap");
    if (type == "shortcut") {
      const auto text = fields_.text("chord");
      return text ? shortcut(*text)
                  : failure(R"(a "shortcut" event needs a "chord", like "cmd+space")");
    }
    // Must come before `typed`, whose events use the target and button that this stores.
    TRY(read_target_and_button());
    return typed(type);
  }

 private:
  Outcome<> add(Ev::Kind kind, double delay = 0) { return add_at(target_, std::move(kind), delay); }

  Outcome<> add_at(ScriptTarget target, Ev::Kind kind, double delay) {
    // This cannot fail, which is why callers may ignore the result of `add` and `add_at` for all
    // but their last event.
    out_.push_back({t_ + delay, std::move(kind), std::move(target)});
    return {};
  }

  double seconds(const char* name, double fallback) const {
    return fields_.number(name).value_or(fallback);
  }
  Vec2 vector(const char* x, const char* y) const { return {fields_.length(x), fields_.length(y)}; }

  Modifiers modifiers() const {
    return {fields_.flag("shift"), fields_.flag("cmd"), fields_.flag("alt"), fields_.flag("ctrl"),
            fields_.flag("logo")};
  }

  Outcome<> read_target_and_button() {
    // A point needs both "x" and "y"; one alone is ignored. A "key", which here names an element
    // and not a keyboard key, wins over a point. With neither, the target stays relative to the
    // last press.
    if (fields_.number("x") && fields_.number("y")) target_ = vector("x", "y");
    if (const auto key = fields_.text("key")) target_ = *key;
    constexpr std::string_view buttons[] = {"primary", "secondary", "middle", "back", "forward"};
    const std::string name = fields_.text("button").value_or("primary");
    const auto found = std::ranges::find(buttons, name);
    if (found == std::end(buttons)) return failure("unknown button {}", name);
    // The position in the list becomes the enum value, so the names must stay in the order of
    // `el::Button::Kind`.
    button_.kind = static_cast<el::Button::Kind>(found - buttons);
    return {};
  }

  Outcome<> typed(const std::string& type) {
    constexpr el::Button secondary{el::Button::Secondary};
    if (type == "tap" || type == "click") return click(button_, 0, seconds("hold", 0.08));
    if (type == "double-tap" || type == "double-click") return multi_click(2);
    if (type == "triple-click") return multi_click(3);
    if (type == "down") return press(button_, 0);
    if (type == "up") return add(ev::Up{button_});
    if (type == "move") return add(ev::Move{});
    if (type == "drag") return drag();
    if (type == "secondary-down") return add(ev::Down{secondary});
    if (type == "secondary-up") return add(ev::Up{secondary});
    if (type == "secondary-click") {
      add(ev::Down{secondary});
      return add(ev::Up{secondary}, seconds("hold", 0.08));
    }
    if (type == "key" || type == "key-up") return key(type == "key");
    if (type == "type") return typing();
    if (type == "paste") return paste(fields_);
    if (type == "scroll") return scroll();
    if (type == "fling") return add(ev::Fling{vector("vx", "v")});
    if (type == "wheel" || type == "magnify" || type == "rotate" || type == "smart-magnify")
      return gesture(type);
    if (type == "resize") return resize();
    return answer_or_mark(type);
  }

  // Last stop for a type name. An answer without a value means cancel, so "menu-pick" and
  // "file-dialog" insist on theirs: a forgotten "id" is an error and does not quietly cancel the
  // menu.
  Outcome<> answer_or_mark(const std::string& type) {
    if (type == "menu-cancel") return add(ev::PopupAnswer{});
    if (type == "file-dialog-cancel") return add(ev::FileDialogAnswer{});
    if (type == "menu-pick") {
      const auto id = fields_.text("id");
      return id ? add(ev::PopupAnswer{id}) : failure(R"(menu-pick needs an "id")");
    }
    if (type == "file-dialog") {
      const auto path = fields_.text("path");
      return path ? add(ev::FileDialogAnswer{path})
                  : failure(R"(file-dialog needs a "path" (file-dialog-cancel cancels))");
    }
    if (type != "mark") return failure("unknown event type {}", type);
    const std::string name = fields_.text("name").value_or("");
    return name.empty() ? failure(R"(a mark needs a "name")") : add(ev::Mark{name});
  }

  // The move has the same time as the press and comes first, so the pointer is already at the
  // target when the button goes down.
  Outcome<> press(el::Button button, double delay) {
    add(ev::Move{}, delay);
    return add(ev::Down{button}, delay);
  }

  Outcome<> click(el::Button button, double delay, double hold) {
    press(button, delay);
    // Released where the press landed and not at the target again, so an element that moves or
    // vanishes during the hold does not change or break the click.
    return add_at(Relative{}, ev::Up{button}, delay + hold);
  }

  Outcome<> multi_click(int clicks) {
    // The gap is kept at least 0.01 s longer than the hold, so each release comes before the next
    // press. With a hold of 0.2 and a gap of 0.15, the gap becomes 0.21: presses at 0 and 0.21,
    // releases at 0.2 and 0.41.
    const double hold = seconds("hold", 0.06), gap = std::max(seconds("gap", 0.15), hold + 0.01);
    for (int i = 0; i < clicks; ++i) click({}, i * gap, hold);
    return {};
  }

  // Calls `step(progress, delay)` 120 times a second, and gives the duration.
  Outcome<double> over_time(double default_duration, auto step) {
    // The lower bound keeps callers from dividing by zero and gives at least two steps; the upper
    // one limits an entry to 432000 steps.
    const double duration = std::max(seconds("dur", default_duration), 0.01);
    if (duration > 3600) return failure("\"dur\" is more than an hour");
    const int steps = base::saturate_cast<int>(std::ceil(duration * 120));
    // Starts at 1, as the caller has already placed the start. For 0.3 s there are 36 steps: step
    // 18 has progress 0.5 at 0.15 s, and step 36 has progress 1 at the end.
    for (int i = 1; i <= steps; ++i) step(static_cast<float>(i) / steps, duration * i / steps);
    return duration;
  }

  Outcome<> drag() {
    const Vec2 way = vector("dx", "dy");
    press(button_, 0);
    TRY_ASSIGN(const double duration, over_time(0.3, [&](float p, double delay) {
                 // Each offset is the whole way from the press, not from the move before. With
                 // "dx" 100 and the default duration, the pointer is 50 along at 0.15 s.
                 add_at(Relative{way * smoothstep(p)}, ev::Move{}, delay);
               }));
    // The release comes a little after the last move, so the pointer has arrived before the button
    // goes up.
    return add_at(Relative{way}, ev::Up{button_}, duration + 0.02);
  }

  Outcome<> scroll() {
    const Vec2 way = vector("dx", "dy");
    add(ev::Move{});
    Vec2 before;
    TRY_ASSIGN(const double duration, over_time(0.2, [&](float p, double delay) {
                 // Fast at first and slowing to a stop: for a way of 100, half the time already
                 // covers 75.
                 const Vec2 reached = way * (p * (2 - p));
                 // The player adds up scroll steps, so each carries only the distance since the
                 // last one; together they make the whole way.
                 add(ev::ScrollStep{reached - std::exchange(before, reached)}, delay);
               }));
    // The easing starts at twice the average speed, and the fling gets a quarter of that: 100 in
    // 0.2 s gives 100 * 2 / 0.2 * 0.25 = 250 a second. The small extra delay sorts it after the
    // last step.
    if (fields_.flag("fling")) add(ev::Fling{way * 2 / duration * 0.25f}, duration + 0.0001);
    return {};
  }

  Outcome<> resize() {
    // A resize has no place in the window, so a target in the entry is dropped and cannot fail to
    // be found.
    target_ = Relative{};
    // The zero step makes the player remember the current size. The steps after it are changes
    // from that size, so it must come first.
    add(ev::ResizeStep{});
    TRY(over_time(0.3, [&](float p, double delay) {
      add(ev::ResizeStep{vector("dw", "dh") * smoothstep(p)}, delay);
    }));
    return {};
  }

  Outcome<> gesture(const std::string& type) {
    // With no target the gesture happens where the pointer is. A move with a relative target would
    // first take the pointer to the last press.
    if (!std::holds_alternative<Relative>(target_)) add(ev::Move{});
    if (type == "smart-magnify") return add(ev::SmartMagnify{});
    // Read only after "smart-magnify" has returned, as that gesture has no phase.
    const std::string name = fields_.text("phase").value_or("moved");
    if (name != "began" && name != "moved" && name != "ended")
      return failure("unknown gesture phase {}; use began, moved or ended", name);
    using enum el::GesturePhase;
    const el::GesturePhase phase = name == "began" ? Began : name == "moved" ? Changed : Ended;
    if (type == "magnify")
      return add(ev::Magnify{{.value = fields_.length("delta"), .phase = phase}});
    if (type == "rotate")
      return add(ev::Rotate{{.value = fields_.length("degrees"), .phase = phase}});
    return add(el::Wheel{.delta = vector("dx", "dy"),
                         .phase = phase,
                         .modifiers = modifiers(),
                         .precise = fields_.boolean("precise").value_or(true)});
  }

  // Without a "code" this gives one logical press or release. With one, the logical key travels
  // together with the physical record, and a press also brings its own release.
  Outcome<> key(bool is_press) {
    const std::string name = fields_.text("name").value_or("");
    const auto key = key_named(name, modifiers());
    if (!key) return failure("unknown key {}", name);
    const KeyEvent event{*key, modifiers()};
    const auto code = fields_.text("code");
    if (!code)
      return is_press ? add(ev::KeyDown{event, fields_.flag("repeat")}) : add(ev::KeyUp{event});

    // Parsed as a chord, but only its key is used; the modifiers come from the entry's flags.
    TRY_ASSIGN(const Shortcut physical, chord(*code));
    PhysicalInput input{PhysicalInput::Kind::Key, modifiers(), is_press,
                        is_press && fields_.flag("repeat"), physical.key()};
    add(ev::KeyCode{event, input, script_key_base(fields_.text("base"), name, modifiers())});
    // The same record is reused as the release, so both flags must be cleared. It follows the
    // press at the same time, and "key-up" adds none, being a release already.
    input.pressed = input.repeat = false;
    return is_press ? add(input) : Outcome<>();
  }

  Outcome<> typing() {
    const std::string text = fields_.text("text").value_or("");
    int index = 0;
    for (base::utf8::Char c : base::utf8::Chars(text)) {
      // One press for each character and no release, 0.035 s apart by default: "hey" gives presses
      // at 0, 0.035 and 0.07. The slice takes all the bytes of a character, so text beyond ASCII
      // stays whole.
      add_at(Relative{}, ev::KeyDown{{Key::typed(text.substr(c.offset, c.size))}},
             seconds("every", 0.035) * index++);
    }
    return {};
  }

  Outcome<> physical(std::string_view text) {
    TRY_ASSIGN(const Shortcut keys, chord(text));
    auto has = [&](std::uint8_t bit) { return (keys.modifiers() & bit) != 0; };
    // The chord's one super bit sets both `cmd` and `logo`, the second and the last member.
    const Modifiers held{has(Shortcut::shift), has(Shortcut::super), has(Shortcut::alt),
                         has(Shortcut::ctrl), has(Shortcut::super)};
    add(PhysicalInput{PhysicalInput::Kind::Key, held, true, fields_.flag("repeat"), keys.key()});
    add(PhysicalInput{PhysicalInput::Kind::Key, held, false, false, keys.key()});
    // After a chord with modifiers, a record of the modifiers alone follows the key's release,
    // with its other members at their defaults.
    return held.any() ? add(PhysicalInput{PhysicalInput::Kind::Modifiers}) : Outcome<>();
  }

  Outcome<> shortcut(std::string_view text) {
    TRY_ASSIGN(const Shortcut keys, chord(text));
    return add(ev::Chord{keys});
  }

  Outcome<> paste(Fields fields) {
    TRY_ASSIGN(auto content, paste_content(fields));
    return add(ev::Paste{std::move(content)});
  }

  // Serves both members: a drag leaves the files over the target until a later entry, while a drop
  // adds the `Drop` event itself.
  Outcome<> files(const char* name, Fields drag, bool drops) {
    const json* list = drag.find("paths");
    if (!list || !list->is_array()) return failure(R"({} needs "paths": ["a file", …])", name);
    if (!std::ranges::all_of(*list, &json::is_string))
      return failure("{}: paths are strings", name);
    const auto paths = list->get<std::vector<std::string>>();

    const json* at = drag.find("at");
    if (const auto point = drag.numbers("at", 2)) {
      // A valid "at" wins over "key". An "at" that is an array but not two numbers is an error
      // even beside a "key", so a mistyped point is not passed over.
      target_ = Point{(*point)[0], (*point)[1]};
    } else if (const auto key = drag.text("key"); key && !(at && at->is_array())) {
      target_ = *key;
    } else {
      return failure(R"({} needs "at": [x, y] or "key")", name);
    }
    // A drop also begins with the files over the target. "hover" is the wait between the two, and
    // a negative one counts as 0, which keeps the drop from sorting ahead.
    add(ev::Files{ev::Files::Over, paths});
    return drops ? add(ev::Files{ev::Files::Drop, paths},
                       std::max(drag.number("hover").value_or(0), 0.0))
                 : Outcome<>();
  }

  // Declared before `t_`, whose initializer reads it.
  const Fields fields_;
  std::vector<Ev>& out_;
  const double t_;
  ScriptTarget target_;
  el::Button button_;
};

// Only the width and height must be above 0; x and y may be negative, for a display left of or
// above the origin.
Outcome<VirtualDisplay> read_display(Fields fields, std::uint32_t index, float run_scale) {
  const auto frame = fields.numbers("frame", 4);
  if (!frame || !((*frame)[2] > 0 && (*frame)[3] > 0))
    return failure(R"(script: display {} needs "frame": [x, y, width, height])", index);
  const json *scale = fields.find("scale"), *id = fields.find("id");
  const bool has_scale = scale && !scale->is_null();
  // A scale of the wrong type reads as 0 here and fails, while a missing or null one takes the
  // scale of the run.
  if (has_scale && !(fields.length("scale") > 0 && std::isfinite(fields.length("scale")))) {
    return failure(R"(script: display {} "scale" must be a number above 0)", index);
  }
  // Without a non-negative whole "id" the display is numbered by position, the first being 1.
  return VirtualDisplay{{(*frame)[0], (*frame)[1], (*frame)[2], (*frame)[3]},
                        has_scale ? fields.length("scale") : run_scale,
                        id && id->is_number_unsigned()
                            ? static_cast<std::uint32_t>(id->get<std::uint64_t>())
                            : index + 1,
                        fields.flag("primary")};
}

Outcome<VirtualDesktop> read_desktop(Fields fields, float scale, std::optional<Size> output) {
  // Without a given size, the output is 1920 by 1080 pixels turned into points: at scale 2 that is
  // 960 by 540.
  const Size size = output.value_or(Size{1920 / scale, 1080 / scale});
  VirtualDesktop desktop{{{{0, 0, size.width, size.height}, scale, 1, true}}};
  if (const json* displays = fields.find("displays")) {
    if (!displays->is_array()) return failure(R"(script: "displays" must be an array)");
    if (displays->empty()) return failure(R"(script: "displays" is empty)");
    // A list in the script replaces the default display entirely, so the output size then has no
    // effect.
    desktop.screens.clear();
    for (const json& entry : *displays) {
      TRY_ASSIGN(const VirtualDisplay display,
                 read_display(Fields(entry), desktop.screens.size(), scale));
      desktop.screens.push_back(display);
    }
  }
  // Once the member is there it must be valid: even a null "pointer" is an error and not a request
  // for the default.
  if (fields.find("pointer")) {
    const auto pointer = fields.numbers("pointer", 2);
    if (!pointer) return failure(R"(script: "pointer" must be [x, y])");
    desktop.pointer = {(*pointer)[0], (*pointer)[1]};
  }
  return desktop;
}

}  // namespace

Outcome<Script> parse_script(std::string_view text, float scale, std::string_view name,
                             std::optional<Size> output) {
  json document;
  // Malformed JSON throws; it is turned into a failure here, with the script's name in front.
  try {
    document = json::parse(text);
  } catch (const json::exception& error) {
    return failure("{}: {}", name, error.what());
  }
  const json none = json::array();
  // An object without "events" is a valid script that only describes its desktop, so it gets an
  // empty list. Any other value that is not an array is refused below.
  const json* entries = document.is_object() ? Fields(document).find("events") : &document;
  if (entries && !entries->is_array())
    return failure(R"(script must be an array of events or {{"events": [...]}})");

  Script script;
  for (const json& entry : entries ? *entries : none) TRY(Entry(entry, script.events).read());
  // Entries may overlap in time, so their events are merged here. The sort has to be stable: a
  // move and a press at the same moment must stay in the order they were added.
  std::ranges::stable_sort(script.events, {}, &Ev::t);
  // A bare array has no members, so it gets the default desktop.
  TRY_ASSIGN(script.desktop, read_desktop(Fields(document), scale, output));
  return script;
}

Outcome<Script> read_script(const std::optional<std::string>& path, float scale,
                            std::optional<Size> output) {
  // No path means an empty script, which still goes through the parser so that the default desktop
  // is set up.
  if (!path) return parse_script("[]", scale, "script", output);
  const auto text = base::read_file(*path);
  if (!text) return std::unexpected(text.error().message());
  return parse_script(*text, scale, *path, output);
}

}  // namespace weft::tooling
