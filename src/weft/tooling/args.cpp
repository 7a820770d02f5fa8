/*
 * Turns the words of a command line into an `Args`. Two tables map option names to a flag or to a
 * reader that checks and stores a value, and `read_option` handles the few options whose value may
 * be left out. `parse_split` walks the words, lets each option say whether it used the next one,
 * and then checks the options that depend on each other. Words that no option took are gathered in
 * `extra`; one set of them is kept for the whole process behind a once flag, filled by whichever
 * of `parse` and `extra_args` gets there first.
 */
#include "weft/tooling/args.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <ranges>

#include "base/files.h"
#include "base/number.h"
#include "base/try.h"
#include "base/utf8.h"

namespace weft::tooling {
namespace {

template <class Number>
std::optional<Number> trimmed_number(std::string_view text) {
  return base::parse_number<Number>(base::utf8::trim(text));
}

// Zero and negative numbers give nothing. The comparison alone already turns away NaN, but
// infinity is above 0 and is stopped only by `isfinite`.
std::optional<float> positive(std::string_view text) {
  const auto value = trimmed_number<float>(text);
  return value && std::isfinite(*value) && *value > 0 ? value : std::nullopt;
}

Outcome<double> number(const std::string& text) {
  if (const auto value = trimmed_number<double>(text)) return *value;
  return failure("not a number: {}", text);
}

/// A whole number of `least` or more: a count that can't be met is refused, not rounded into one.
template <std::uint64_t least>
Outcome<std::uint64_t> count(const std::string& text) {
  // `least` is the lowest value accepted: `count<1>` refuses "0", as `--every` and `--cols` need
  // at least one, while `count<0>` lets `--frames 0` through.
  const auto value = trimmed_number<std::uint64_t>(text);
  if (!value || *value < least) return failure("not a whole number of {} or more: {}", least, text);
  return *value;
}

Outcome<double> above_zero(const std::string& text) {
  TRY_ASSIGN(const double value, number(text));
  if (!std::isfinite(value) || value <= 0) return failure("not a number above 0: {}", text);
  return value;
}

Outcome<TimeSpec> time_spec(const std::string& text) {
  // The 5 is the length of "mark:". The rest is stored unread, offset included: "mark:end+0.5"
  // becomes the string "end+0.5", and "1.5" becomes the number 1.5.
  if (text.starts_with("mark:")) return text.substr(5);
  return number(text);
}

// Stores a checked value in a field of a possibly wider type, such as a double in an optional
// variant. On failure the error is passed on and the field keeps what it had.
template <class Field, class Value>
Outcome<> assign(Field& field, Outcome<Value> value) {
  TRY_ASSIGN(field, std::move(value));
  return {};
}

Outcome<> read_crop(Args& args, const std::string& text) {
  // A comma decides which of two meanings the option has. Without one, the text is an element's
  // key or path, and a later one replaces it; with one, it is a rectangle, and each is appended,
  // so that repeated options stack in order.
  if (!text.contains(',')) return assign(args.crop, Outcome<std::string>(text));
  std::vector<std::optional<float>> parts;
  for (auto part : std::views::split(text, ','))
    parts.push_back(trimmed_number<float>({part.begin(), part.end()}));
  // Parts that are not numbers stay in the list as empty optionals, so this one test covers both
  // mistakes: "10,20,300" has three parts, and "10,a,300,40" has four with one empty.
  if (parts.size() != 4 || std::ranges::count(parts, std::optional<float>()) > 0) {
    return failure("--crop is x,y,w,h in points, or an element's key or path");
  }
  args.crops.push_back({*parts[0], *parts[1], *parts[2], *parts[3]});
  return {};
}

Outcome<> read_size(Args& args, const std::string& text) {
  // For "1280x720", x is 4 and the height is read from position 5. Without an "x", the clamp makes
  // x the text's length and the height empty, so "1280" is refused; an unclamped `npos` plus 1
  // would wrap to 0 and yield 1280 by 1280. The second clamp is needed because `substr` throws
  // when it starts past the end.
  const std::size_t x = std::min(text.find('x'), text.size());
  const auto width = positive(text.substr(0, x)),
             height = positive(text.substr(std::min(x + 1, text.size())));
  if (!width || !height) return failure("--size is WxH, both above 0: {}", text);
  args.size = {*width, *height};
  return {};
}

Outcome<> read_scale(Args& args, const std::string& text) {
  if (!positive(text)) return failure("--scale is a number above 0: {}", text);
  args.scale = *positive(text);
  return {};
}

Outcome<> read_duration(Args& args, const std::string& text) {
  if (text != "auto") return assign(args.duration, above_zero(text));
  // `AutoDuration` is only a marker, and carries no length: whoever runs the script has to work
  // out the time.
  args.duration = Args::AutoDuration();
  return {};
}

// A word's position in the list becomes the enum's value, so the list must follow the order in
// which the enum is declared. "dark" stands at position 1 and gives `KeysTheme::Dark`; reordering
// either side alone would silently change the meaning.
template <class Enum>
std::optional<Enum> choice(std::string_view word, std::initializer_list<std::string_view> words) {
  const auto found = std::ranges::find(words, word);
  return found == words.end() ? std::nullopt
                              : std::optional(static_cast<Enum>(found - words.begin()));
}

Outcome<> read_keys_theme(Args& args, const std::string& text) {
  const auto theme = choice<KeysTheme>(text, {"light", "dark", "auto"});
  if (!theme) return failure("--keys-theme is auto, light or dark");
  args.keys_theme = *theme;
  return {};
}

Outcome<> read_theme(Args& args, const std::string& text) {
  if (text != "dark" && text != "light") return failure("--theme is dark or light: {}", text);
  args.theme = text;
  return {};
}

// The field is a template argument, so each instance is a plain function that fits the type of the
// table below. Any text is accepted, and the last use of an option wins.
template <Args::Text Args::* field>
Outcome<> read_text(Args& args, const std::string& text) {
  args.*field = text;
  return {};
}

// Naming a flag sets its field to true, and nothing sets it back to false.
const std::map<std::string_view, bool Args::*> flags = {
    {"-h", &Args::help},
    {"--help", &Args::help},
    {"--list-scenes", &Args::list_scenes},
    {"--list-windows", &Args::list_windows},
    {"--whole-window", &Args::whole_window},
    {"--pointer", &Args::pointer},
    {"--trace-all", &Args::trace_all},
    {"--native", &Args::native},
    {"--first-pixels", &Args::first_pixels},
    {"--chrome", &Args::chrome},
};

// Each of these takes the next word, whatever it looks like. The lambdas capture nothing, which is
// what lets them convert to the table's function pointers.
const std::map<std::string_view, Outcome<> (*)(Args&, const std::string&)> valued_options = {
    {"--snap", read_text<&Args::snap>},
    {"--scene", read_text<&Args::scene>},
    {"--variant", read_text<&Args::variant>},
    {"--theme", read_theme},
    {"--script", read_text<&Args::script>},
    {"--out", read_text<&Args::out>},
    {"--video", read_text<&Args::video>},
    {"--desktop", read_text<&Args::desktop>},
    {"--strip", read_text<&Args::strip>},
    {"--tree", read_text<&Args::tree>},
    {"--live-tree", read_text<&Args::live_tree>},
    {"--trace", read_text<&Args::trace>},
    {"--window", read_text<&Args::window>},
    {"--crop", read_crop},
    {"--size", read_size},
    {"--scale", read_scale},
    {"--duration", read_duration},
    {"--keys-theme", read_keys_theme},
    {"--at", [](Args& args, const std::string& text) { return assign(args.at, time_spec(text)); }},
    {"--start",
     [](Args& args, const std::string& text) { return assign(args.start, time_spec(text)); }},
    {"--fps",
     [](Args& args, const std::string& text) { return assign(args.fps, above_zero(text)); }},
    {"--frames",
     [](Args& args, const std::string& text) { return assign(args.frames, count<0>(text)); }},
    {"--every",
     [](Args& args, const std::string& text) { return assign(args.every, count<1>(text)); }},
    {"--cols",
     [](Args& args, const std::string& text) { return assign(args.cols, count<1>(text)); }},
};

// Reads one option, and says whether it took the next word too.
Outcome<bool> read_option(Args& args, const std::string& word, const std::string* next) {
  // Names must match as a whole word, so "--fps=30" is no option and ends up in `extra`. The
  // result is what `parse_split` uses to step over a value.
  if (const auto flag = flags.find(word); flag != flags.end()) {
    args.*flag->second = true;
    return false;
  }
  if (const auto option = valued_options.find(word); option != valued_options.end()) {
    if (!next) return failure("{} needs a value", word);
    TRY(option->second(args, *next));
    return true;
  }
  if (word == "--playground") {
    // The next word counts as a story unless it starts with "--", so a word meant for the
    // application must not directly follow a bare `--playground`. The empty name still makes the
    // optional hold a value, which the checks in `parse_split` rely on.
    const bool names_story = next && !next->starts_with("--");
    args.playground = names_story ? *next : "";
    return names_story;
  }
  if (word == "--keys") {
    // Only a known corner is taken as the value. In `--keys out`, "out" matches none, so the
    // corner is `BottomLeft` and "out" is then read as a word of its own.
    const auto corner = choice<Corner>(next ? *next : "", {"bottom-left", "bottom", "bottom-right",
                                                           "top-left", "top", "top-right"});
    args.keys = corner.value_or(Corner::BottomLeft);
    return corner.has_value();
  }
  // These are refused by name; otherwise they would fall through to `extra` and be handed to the
  // application without notice.
  if (word == "--hot" || word == "--hot-control" || word == "--snap-on-patch") {
    return failure("live editing requires the weft/hot feature; use scripts/weft-dev");
  }
  // An unknown word is not an error here, even if it starts with "--": judging it is left to the
  // application.
  args.extra.push_back(word);
  return false;
}

}  // namespace

namespace {

// `words` is written only inside the `call_once` on `set`, and can be read without a lock after
// that call has returned.
struct Extra {
  std::once_flag set;
  std::vector<std::string> words;
};

// A static inside a function is built on first use, and by one thread only, so the cell is ready
// however early it is asked for.
Extra& extra_cell() {
  static Extra cell;
  return cell;
}

/// The process's arguments after its name, as the kernel keeps them.
std::vector<std::string> process_arguments() {
  std::vector<std::string> words;
  const auto text = base::read_file("/proc/self/cmdline");
  if (!text) return words;
  // Each argument ends with a NUL. For "app", NUL, "--native", NUL, the words span 0 to 3 and 4 to
  // 12; the next start is 13, the size, so no empty word is added at the end. Empty arguments in
  // between are kept, and a last one without its NUL runs to the end of the text.
  for (std::size_t start = 0, end; start < text->size(); start = end + 1) {
    end = std::min(text->find('\0', start), text->size());
    words.emplace_back(text->substr(start, end - start));
  }
  // The first word is the program's name. Erasing from an empty vector would be undefined, hence
  // the check.
  if (!words.empty()) words.erase(words.begin());
  return words;
}

}  // namespace

const std::vector<std::string>& extra_args() {
  Extra& cell = extra_cell();
  std::call_once(cell.set, [&] {
    // This must be `parse_split`: `parse` would call `call_once` on the same flag from within it
    // and never return. If the command line does not parse, the list stays empty, and it is not
    // tried again.
    if (auto parsed = Args::parse_split(process_arguments())) cell.words = std::move(parsed->extra);
  });
  return cell.words;
}

Outcome<Args> Args::parse(std::span<const std::string> words) {
  TRY_ASSIGN(Args args, parse_split(words));
  Extra& cell = extra_cell();
  // A failed parse has already returned by now and leaves the flag unset, so a later one can still
  // fill the cell. The words are copied because the caller gets `args` whole. If `extra_args` was
  // called earlier, its list stands.
  std::call_once(cell.set, [&] { cell.words = args.extra; });
  return args;
}

Outcome<Args> Args::parse_split(std::span<const std::string> words) {
  Args args;
  for (std::size_t i = 0; i < words.size(); ++i) {
    TRY_ASSIGN(const bool took_next,
               read_option(args, words[i], i + 1 < words.size() ? &words[i + 1] : nullptr));
    // Help ends the parse at once, before later words are read and before the checks below.
    // "--help --size bad" therefore succeeds, while "--size bad --help" fails at the size.
    if (args.help) return args;
    // True counts as 1 here, which skips the word that was used as a value.
    i += took_next;
  }
  // These checks wait until all words are read, so that the options can come in any order. The one
  // for `crop` concerns an element's key only; rectangles go to `crops` and need no `--snap`.
  if (args.variant && !args.playground) return failure("--variant needs --playground");
  if (args.crop && !args.snap) return failure("--crop KEY needs --snap");
  if (args.whole_window && !(args.playground && args.snap))
    return failure("--whole-window needs --playground and --snap");
  return args;
}

bool Args::wants_window() const {
  // This group outweighs `--native`: with `--native --snap a.png` there is no window. The second
  // group gives way to it, so `--frames 10` runs without a window and `--native --frames 10` opens
  // one. Optionals count as soon as they hold a value, so `--frames 0` rules a window out as well.
  if (snap || tree || video || strip || desktop || list_scenes || first_pixels || list_windows)
    return false;
  return native || !(duration || frames || script || trace || out);
}

// A raw string, printed with its quotes and line breaks as they stand; a closing parenthesis
// directly followed by a quote would end it. The defaults it quotes, such as a scale of 2 and 60
// frames per second, are set in `Args` and have to be changed in both places.
const char* const usage = R"(usage: <app> [window]
  --snap out.png        render offscreen (no window) at --at seconds
  --scene NAME          start from a named scene (--list-scenes)
  --playground [NAME]   open App::playground at launch, at a story; headless too
  --variant N|NAME      open --playground's story on a variant (1 is the first)
                        (--snap with --playground takes only the story's stage by default;
                        --out, --video and --strip frames are the whole window)
  --whole-window        --snap with --playground takes the whole window: list, stage and side
  --crop KEY            crop --snap to the element with that key or path (with --playground,
                        one on the stage, or anywhere in the window with --whole-window)
  --at SECONDS          virtual time of the snapshot/tree (default: end of frames or script);
                        mark:NAME or mark:NAME+0.5 for a script mark's time (also --start)
  --size WxH            viewport in points   --scale N   device scale (default 2)
  --theme dark|light    system appearance
  --script FILE.json    timestamped input, replayed headless (move/down/up/tap/drag, keys,
                        {"focus": false}); a key with "repeat": true is a held key's auto-repeat;
                        {"type": "mark", "name": N} marks a time;
                        {"type": "shortcut", "chord": "cmd+space"} presses a chord through its
                        registered global shortcut handler, never on_key;
                        an object adds "displays" and "pointer" for place() (weft-placed, --tree)
                        menu-pick with an "id" and menu-cancel answer a pop-up menu;
                        file-dialog with a "path" and file-dialog-cancel a file dialog
  --frames N --fps 60 --start S --out DIR   dump N frames from S seconds
  --video out.mp4       stream frames into ffmpeg (.mp4 H.264, .mov ProRes 4444, .webm VP9);
                        --frames N or --duration SECONDS|auto long (default auto: to the
                        script's "end" mark, or 1 s after its last event)
  --keys [CORNER]       draw keycaps for script keys and chords on frames (bottom-left default;
                        bottom, bottom-right, top-left, top, top-right); never in --tree
  --keys-theme auto|light|dark   cap colours (default auto: match the app's background)
  --pointer             draw a ripple where the script presses
  --desktop BACKDROP.png   draw every visible window at its placed frame, with corners and
                        shadows, over the backdrop (scaled to fill). The output is --size
                        points, else the script's primary display, else the backdrop's pixels
                        at --scale; script x/y are output points, keys go to the key window;
                        --window KEY picks the window --scene and --tree describe
  --strip out.png --crop x,y,w,h --every K   tile dumped frames into one image
                        (repeat --crop to stack several regions per frame; --cols N per row)
  --tree out.json       element tree with animated values
  --live-tree out.json  in a real window, the same tree, written again after every frame
  --trace out.jsonl     per-frame rects/opacity in motion-lint JSONL, with the tracks each frame
                        sampled (tk) and why it was animating (quality.why)
  --trace-all           trace unkeyed elements too, by path
  --native              trace native submissions; --frames N stops after N frames
  --first-pixels        report when the first GPU-complete offscreen pixels are readable
  --window KEY          select a window for headless tools (run_windows, App::window)
  --list-windows        list window keys using a deterministic virtual display
  --chrome              draw where macOS puts the traffic lights; list elements overlapping them
other arguments are passed to the app (weft::tooling::extra_args))";

}  // namespace weft::tooling
