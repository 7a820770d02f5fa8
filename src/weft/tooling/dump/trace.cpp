/*
 * Records a window's frames as JSON lines that hold mostly differences. `open` writes the header,
 * `frame` then compares the window with what `written_` remembers of each element, and `finish`
 * drains the late present times and sums up the file. Elements are known by small ids handed out
 * by path, which the steps inside `frame` share. A line goes through `Presents` before it reaches
 * the file, so it may be written some frames after it was built.
 */
#include "weft/tooling/dump/trace.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <nlohmann/json.hpp>

#include "base/number.h"
#include "base/try.h"
#include "weft/runtime/frame/frame_step.h"
#include "weft/runtime/host/commit_ledger.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/inspect/element_list.h"
#include "weft/runtime/inspect/inspector.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/runtime.h"
#include "weft/runtime/state/pointer_state.h"
#include "weft/runtime/tool_edge.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/tooling/dump/rounding.h"
#include "weft/tooling/dump/tree_json.h"
#include "weft_motion/scene/scene.h"

namespace weft::tooling {
namespace {

using nlohmann::json;
using runtime::ElementInfo;

// The flags of a geometry record. From bit 8 up they are `ElementInfo::intent`.
constexpr unsigned moving = 1, exiting = 2, clipped = 8, blank = 64;
// `unanimated` contains the bits of `reduced_motion`: 768 with 12288 added is 13056.
constexpr unsigned reduced_motion = 3 << 8, unanimated = reduced_motion | 3 << 12;
// Counted in the record before `geometry_json` puts the id in front.
constexpr std::size_t flags_position = 6;

// Gives seven numbers, or eleven when the clipped flag is set, which tells a reader that the
// visible rect follows. Rounding here also decides what counts as a change, since `add_elements`
// compares the finished records.
std::vector<double> geometry_of(const ElementInfo& element, unsigned flags) {
  // The shift binds before the `|`: an intent of 3 on a moving element gives 768 | 1, so 769.
  flags |= element.intent << 8 | (element.moving ? moving : 0) | (element.exiting ? exiting : 0);
  if (differs(element.visible, element.rect, 0.5f)) flags |= clipped;
  const auto rect = rounded(element.rect), visible = rounded(element.visible);
  std::vector<double> record{rect[0],
                             rect[1],
                             rect[2],
                             rect[3],
                             rounded(element.opacity, 1000),
                             rounded(element.extra),
                             static_cast<double>(flags)};
  if (flags & clipped) record.insert(record.end(), visible.begin(), visible.end());
  return record;
}

json geometry_json(std::uint32_t id, const std::vector<double>& geometry) {
  json record = geometry;
  // The record stores doubles, and the flags would be written as 769.0 without the cast. It must
  // come before the id is inserted, which moves the flags by one place.
  record[flags_position] = static_cast<unsigned>(geometry[flags_position]);
  record.insert(record.begin(), id);
  return record;
}

json quality_json(runtime::Runtime& window, double cpu_ms) {
  const auto sampling = runtime::part<weft_motion::Scene>(window).sampling_error();
  const auto probe = runtime::ToolEdge(window).take_retargets();
  return {{"animating", window.animating()},
          {"cpu_ms", cpu_ms},
          {"position_error_px", sampling.device_pixels},
          {"retarget_lanes", probe.retargets},
          {"scene_edges", sampling.nodes},
          {"velocity_error_pt_s", probe.max_velocity_jump},
          {"why", window.animating()
                      ? json(runtime::part<runtime::FrameStep>(window).anim_sources().names())
                      : json::array()}};
}

}  // namespace

Outcome<std::unique_ptr<Trace>> Trace::open(const std::string& path, runtime::Runtime& runtime,
                                            Options options) {
  // A failure here is not reported by itself: if the directory is really missing, opening the file
  // fails next and gives the message.
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  // An earlier trace at the same path is emptied.
  auto file = base::open_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!file) return std::unexpected(file.error().message());
  // The constructor is private, which rules out `std::make_unique`.
  std::unique_ptr<Trace> trace(
      new Trace(path, *std::move(file), runtime, options.all, std::move(options.present_times)));

  const runtime::WindowEnv& env = weft::runtime::part<weft::runtime::WindowEnv>(runtime);
  // `Summary::of_trace` later takes `hz` from this line, so it has to be the first one in the
  // file.
  json header{{"type", "header"},
              {"clock", options.wall_clock ? "wall" : "virtual"},
              {"launch", "weft"},
              {"platform", "weft"},
              {"units", "pt"},
              {"width", env.viewport().width},
              {"height", env.viewport().height},
              {"scale", env.scale()},
              {"hz", options.hz}};
  if (options.wall_clock) header["timestamp"] = "cpu-submit";
  // Unlike later lines, a header that can't be written ends the attempt and its error goes to the
  // caller.
  TRY(trace->write_line(header.dump()));
  return trace;
}

// The writer given to `presents_` captures `this`, so a trace must keep its address; `open` hands
// it out by pointer for that reason to hold. It also drops the result of a write, which is how a
// failed line is passed over.
Trace::Trace(std::string path, base::UniqueFd file, runtime::Runtime& runtime, bool all,
             present_time::Source present_times)
    : path_(std::move(path)),
      file_(std::move(file)),
      runtime_(runtime),
      all_(all),
      presents_(std::move(present_times),
                [this](std::string_view line) { (void)write_line(std::string(line)); }) {
  runtime::ToolEdge(runtime).start_trace();
}

void Trace::frame(double time_ms, double cpu_ms, std::optional<std::uint64_t> present_sequence,
                  std::optional<double> target_ms, std::optional<double> thread_ms) {
  // Counting starts at 1, so the initial `seen_in` of 0 never matches a frame.
  ++frame_;
  json line{{"n", 1}, {"t", rounded(time_ms, 1000)}, {"quality", quality_json(runtime_, cpu_ms)}};
  // This step comes first because it hands out the ids and marks the elements seen. Retargets and
  // tracks look those ids up, and departures are the elements left unmarked.
  add_elements(line);
  add_retargets(line);
  add_departures(line);
  add_tracks_and_events(line);

  std::string text = json_text(line);
  // The closing brace comes off so that more fields can be appended as text; `Presents::finish`
  // puts it back. The channels are written after the steps above, which feed them their samples.
  text.pop_back();
  channels_.write_json(text);
  if (thread_ms) text += ",\"thread_ms\":" + base::float_text(rounded(*thread_ms, 1000));
  if (target_ms) text += ",\"target_ms\":" + base::float_text(*target_ms);
  // Frames are passed as continuous here, so intervals break only at a dropped or unknown present.
  presents_.push(std::move(text), present_sequence, true);
}

std::optional<present_time::Summary> Trace::finish() {
  constexpr auto kPatience = std::chrono::milliseconds(150);
  const auto until = std::chrono::steady_clock::now() + kPatience;
  // Reports are polled once even if nothing waits, then about every 2 ms until the last one is in
  // or the time is up.
  for (presents_.poll(); presents_.waiting() && std::chrono::steady_clock::now() < until;
       presents_.poll()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // This must precede reading the file, or the frames still queued would be missing from the
  // summary.
  presents_.write_ready(true);
  const auto text = base::read_file(path_);
  if (!text) return std::nullopt;
  return present_time::Summary::of_trace(*text);
}

Outcome<> Trace::write_line(std::string line) const {
  if (base::write_all(file_.get(), line += '\n')) return {};
  return std::unexpected(base::FileError::last(path_).message());
}

void Trace::add_elements(json& line) {
  const auto elements = runtime::part<runtime::ElementList>(runtime_).elements();
  const auto blank_leaves = runtime::part<runtime::Inspector>(runtime_).blank_leaves();
  // The settled state is tested first; its flags already include those of reduced motion.
  const unsigned window_flags =
      runtime::part<runtime::CommitLedger>(runtime_).settled()               ? unanimated
      : runtime::part<weft_motion::Scene>(runtime_).store().reduced_motion() ? reduced_motion
                                                                             : 0;
  // Ids by position in this frame's list. A parent is found only if it was visited earlier; one
  // that is not traced leaves 0, which means no parent.
  std::vector<std::uint32_t> id_at(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const ElementInfo& element = elements[i];
    if (element.bare_list || !(all_ || element.key || !element.trace_name.empty())) continue;
    // A new path gets the next number, so the third one is 3 and lives at `written_[2]`. Ids are
    // not given up when an element leaves, so a path that returns has its old one.
    const std::uint32_t id = ids_.try_emplace(element.path, ids_.size() + 1).first->second;
    // Growing the vector can move its entries, so the reference below is taken afterwards and not
    // kept past this turn of the loop.
    written_.resize(ids_.size());
    // The exchange both tests and sets the mark, so the first element in the list with this path
    // is the one recorded.
    Written& written = written_[id - 1];
    // A leaving element can share its path with the one that replaced it.
    if (std::exchange(written.seen_in, frame_) == frame_) continue;
    id_at[i] = id;

    define(line, id, element, element.parent ? id_at[*element.parent] : 0);
    auto geometry =
        geometry_of(element, window_flags | (blank_leaves.contains(element.path) ? blank : 0));
    // The remembered record is empty for a new or returning element, so its geometry is written in
    // full.
    if (std::exchange(written.geometry, geometry) != geometry)
      line["e"].push_back(geometry_json(id, geometry));
    // The remembered offset starts at zero, so an element that has not scrolled adds nothing.
    const std::array offset{rounded(element.scroll.x), rounded(element.scroll.y)};
    if (std::exchange(written.offset, offset) != offset)
      line["sc"].push_back({id, offset[0], offset[1]});
  }
}

void Trace::define(json& line, std::uint32_t id, const ElementInfo& element, std::uint32_t parent) {
  auto text_or = [](std::string_view text, std::string_view fallback) {
    return std::string(text.empty() ? fallback : text);
  };
  const std::array definition{text_or(element.trace_name, element.path),
                              text_or(element.trace_class, "weft"),
                              text_or(element.trace_host, "weft")};
  Written& written = written_[id - 1];
  if (written.definition != definition) {
    // Channel names begin with the element's name, so a rename has to remove the old ones while
    // that name is still stored.
    if (written.definition[0] != definition[0]) remove_channels(written);
    written.definition = definition;
    json& entry = line["m"].emplace_back(json{{"id", id},
                                              {"nm", definition[0]},
                                              {"cls", definition[1]},
                                              {"host", definition[2]},
                                              {"role", element.role}});
    if (parent) entry["pv"] = parent;
  }
  // Scale and blur are not part of the geometry record. They go out as channels named after the
  // element, such as `card.scale` for one named `card`.
  for (auto [suffix, unit, value] :
       {std::tuple{".scale", "ratio", element.scale}, {".blur", "pt", element.blur}}) {
    channels_.sample(definition[0] + suffix, "position", value);
    channels_.owner(definition[0] + suffix, id, unit);
  }
}

void Trace::add_retargets(json& line) {
  for (const runtime::Node& node :
       weft::runtime::part<weft::runtime::NodeTree>(runtime_).live_nodes()) {
    const auto found = ids_.find(node.path.view());
    if (found == ids_.end()) continue;
    std::array<double, 7> now{node.rect.x,       node.rect.y,          node.rect.width,
                              node.rect.height,  node.visual.offset.x, node.visual.offset.y,
                              node.factors.scale};
    // Differences below about 0.0001 would otherwise count as new targets.
    for (double& value : now) value = rounded(value, 1e4);
    const auto before = std::exchange(written_[found->second - 1].target, now);
    // The first sight of a node only stores its target, since there is nothing to compare it with.
    if (!before || before == now) continue;

    auto changed = [&](std::size_t index) -> unsigned { return (*before)[index] != now[index]; };
    // Bits 1, 2, 4 and 8 stand for x, y, width and height. A changed scale sets all four. If x and
    // width change, `moved` is 1 and the entry reads id, 5, 1: the last number leaves out plain
    // changes of size.
    const unsigned moved =
        changed(6) ? 15 : (changed(0) | changed(4)) | (changed(1) | changed(5)) << 1;
    line["retarget"].push_back({found->second, moved | changed(2) << 2 | changed(3) << 3, moved});
  }
}

void Trace::add_departures(json& line) {
  for (std::uint32_t id = 1; id <= written_.size(); ++id) {
    Written& written = written_[id - 1];
    // Resetting the entry below empties its geometry, so a departure is written once and not in
    // each later frame.
    if (written.seen_in == frame_ || written.geometry.empty()) continue;
    line["g"].push_back(id);
    // A reference into the entry, so it has to be used before the reset.
    const auto& last = written.geometry;
    if (runtime::part<runtime::CommitLedger>(runtime_).settled())
      line["ai"].push_back({id, last[0], last[1], last[2], last[3], 20, 0});
    remove_channels(written);
    // The definition is kept, so an element that comes back unchanged is not defined again, while
    // its geometry and target start afresh.
    written = {.definition = written.definition};
  }
}

void Trace::add_tracks_and_events(json& line) {
  if (runtime::part<runtime::PointerState>(runtime_).press_key) line["k"] = 1;
  for (const runtime::TouchedTrack& track :
       runtime::part<runtime::Inspector>(runtime_).touched_tracks()) {
    const auto id = ids_.find(track.path);
    // A track on an element that is not traced is named by its path, so a reader meets either a
    // number or a string here.
    line["tk"].push_back(
        {id == ids_.end() ? json(track.path) : json(id->second), track.property, track.live});
  }
  if (auto lines = runtime::ToolEdge(runtime_).take_log_lines(); !lines.empty())
    line["ev"] = std::move(lines);
  for (const auto& [name, channel] : *runtime::part<runtime::EventLog>(runtime_).channels)
    channels_.sample(name, channel.label, channel.value);
}

void Trace::remove_channels(const Written& written) {
  for (const char* suffix : {".scale", ".blur"}) channels_.remove(written.definition[0] + suffix);
}

}  // namespace weft::tooling
