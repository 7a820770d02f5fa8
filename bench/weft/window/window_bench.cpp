// Real windows on the display that the benchmark runs with, each in a program of its own: a weft
// application at rest, and how soon a window shows its first frame, next to a bare Qt window that
// only clears one Vulkan frame, at its own small size and at the program's.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

/// A folder of its own for each run, where the programs leave their receipts.
struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "weft-window-bench-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~Scratch() { fs::remove_all(path); }
  fs::path path;
};

struct Child {
  pid_t pid = 0;

  static Child start(const std::vector<std::string>& words, const fs::path& ready_folder) {
    std::vector<std::string> environment{"WEFT_READY_DIR=" + ready_folder.string()};
    for (char** variable = environ; *variable; ++variable) {
      if (!std::string_view(*variable).starts_with("WEFT_READY_DIR=")) {
        environment.emplace_back(*variable);
      }
    }
    std::vector<char*> argv, envp;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    Child child;
    if (posix_spawn(&child.pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
      child.pid = 0;
    }
    return child;
  }

  /// Clock ticks of CPU time spent so far, in user and kernel mode.
  long cpu_ticks() const {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index) {
      if (index >= 14) ticks += std::stol(field);
    }
    return ticks;
  }

  /// Seconds of CPU time spent so far, in user and kernel mode.
  double cpu_seconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index) {
      if (index >= 14) ticks += std::stod(field);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

  /// What it holds resident now and the most it has held so far, in MiB. Read while it runs, since
  /// the peak that `wait4` answers comes from the kernel's per-CPU counters without their latest
  /// changes: for a program of many threads it can fall a megabyte or more short.
  struct Memory {
    double resident = 0;
    double peak = 0;
  };
  std::optional<Memory> memory_mib() const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::optional<double> resident, peak;
    const auto mib = [](const std::string& line) {
      return std::stod(line.substr(line.find(':') + 1)) / 1024;
    };
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmRSS:")) resident = mib(line);
      if (line.starts_with("VmHWM:")) peak = mib(line);
    }
    if (!resident || !peak) return std::nullopt;
    return Memory{*resident, *peak};
  }

  /// Ends it as a user's session would.
  void stop() const {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
  }
};

/// Waits for a receipt from the process, for at most 20 seconds.
bool until_ready(const fs::path& folder, pid_t pid) {
  const std::string suffix = "." + std::to_string(pid);
  for (const auto deadline = Clock::now() + std::chrono::seconds(20); Clock::now() < deadline;) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().filename().string().ends_with(suffix)) return true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
  return false;
}

/// One start of a program: the time from the start of its process until the GPU has finished its
/// first frame, and its memory some time after that, read before it is ended.
struct Start {
  double seconds = 0;
  Child::Memory memory;
};

/// Reads the memory `rest` after the first frame. Nothing when the program showed no frame or its
/// memory could not be read; the state is told.
std::optional<Start> start_once(benchmark::State& state, const std::vector<std::string>& words,
                                std::chrono::seconds rest = {}) {
  const Scratch scratch;
  const auto start = Clock::now();
  const Child child = Child::start(words, scratch.path);
  if (!child.pid || !until_ready(scratch.path, child.pid)) {
    if (child.pid) child.stop();
    state.SkipWithError("the program showed no first frame");
    return std::nullopt;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::this_thread::sleep_for(rest);
  const std::optional<Child::Memory> memory = child.memory_mib();
  child.stop();
  if (!memory) {
    state.SkipWithError("the program's memory could not be read");
    return std::nullopt;
  }
  return Start{seconds, *memory};
}

/// The time to the first frame and the peak memory on the way. The runs share the home folder, so
/// the first is a first start, without what earlier starts left in the cache folder; its time is
/// also given on its own.
void start_to_first_frame(benchmark::State& state, const std::vector<std::string>& words) {
  double peak = 0;
  std::optional<double> first_start;
  for (auto _ : state) {
    const std::optional<Start> start = start_once(state, words);
    if (!start) return;
    state.SetIterationTime(start->seconds);
    if (!first_start) first_start = start->seconds;
    peak = std::max(peak, start->memory.peak);
  }
  state.counters["peak_MiB"] = peak;
  state.counters["first_start_ms"] = first_start.value_or(0) * 1000;
}

void bare_qt_window(benchmark::State& state) {
  start_to_first_frame(state, {BARE_WINDOW});
}
BENCHMARK(bare_qt_window)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

/// The same window at the size `quillet --demo` opens with, so that the two can be read side by
/// side: the software device's swapchain images, and the frame it clears, grow with the window.
void bare_qt_window_at_program_size(benchmark::State& state) {
  start_to_first_frame(state, {BARE_WINDOW, "1320x820"});
}
BENCHMARK(bare_qt_window_at_program_size)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void weft_sample(benchmark::State& state) {
  start_to_first_frame(state, {SAMPLE, "--scene", "shelf"});
}
BENCHMARK(weft_sample)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

/// The whole program on its sample data: what a user waits for.
void quillet_demo(benchmark::State& state) {
  start_to_first_frame(state, {QUILLET, "--demo"});
}
BENCHMARK(quillet_demo)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

/// What a window holds once its start is over and it is at rest, between frames: the peak of a
/// start also holds what the device takes while it draws a frame and gives back after it. Also the
/// peak over the start and the seconds after it, which holds what the program does once its first
/// frame is out.
void resident_at_rest(benchmark::State& state, const std::vector<std::string>& words) {
  double resident = 0;
  double peak = 0;
  for (auto _ : state) {
    const std::optional<Start> start = start_once(state, words, std::chrono::seconds(3));
    if (!start) return;
    resident = std::max(resident, start->memory.resident);
    peak = std::max(peak, start->memory.peak);
  }
  state.counters["resident_MiB"] = resident;
  state.counters["peak_MiB"] = peak;
}

void bare_qt_window_at_rest(benchmark::State& state) {
  resident_at_rest(state, {BARE_WINDOW, "1320x820"});
}
BENCHMARK(bare_qt_window_at_rest)->Iterations(3)->Unit(benchmark::kSecond);

void quillet_demo_at_rest(benchmark::State& state) {
  resident_at_rest(state, {QUILLET, "--demo"});
}
BENCHMARK(quillet_demo_at_rest)->Iterations(3)->Unit(benchmark::kSecond);

/// Ten seconds of a shown window that nobody touches: the frames it draws, counted by the tree it
/// publishes after each, and the CPU time it takes.
void idle_ten_seconds(benchmark::State& state) {
  for (auto _ : state) {
    const Scratch scratch;
    const fs::path tree = scratch.path / "tree.json";
    const Child child =
        Child::start({SAMPLE, "--scene", "shelf", "--live-tree", tree}, scratch.path);
    if (!child.pid || !until_ready(scratch.path, child.pid)) {
      if (child.pid) child.stop();
      state.SkipWithError("the sample showed no first frame");
      return;
    }
    // Whatever the start set moving comes to rest first.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const int watch = inotify_init1(IN_NONBLOCK);
    inotify_add_watch(watch, scratch.path.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    const double cpu_before = child.cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double cpu = child.cpu_seconds() - cpu_before;

    int frames = 0;
    std::array<char, 4096> events{};
    for (ssize_t size; (size = read(watch, events.data(), events.size())) > 0;) {
      for (ssize_t at = 0; at < size;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events.data() + at);
        frames += (event->mask & IN_MOVED_TO) && std::string_view(event->name) == "tree.json";
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    close(watch);
    child.stop();
    state.counters["frames"] = frames;
    state.counters["cpu_ms"] = cpu * 1000;
  }
}
BENCHMARK(idle_ten_seconds)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

namespace {

/// The last X window that the process made, as xdotool names it; empty when it has none.
std::string window_of(const Child& child) {
  const std::string command = "/usr/bin/xdotool search --pid " + std::to_string(child.pid);
  FILE* output = popen(command.c_str(), "r");
  if (output == nullptr) return {};
  std::string last;
  for (std::array<char, 64> line{}; fgets(line.data(), line.size(), output) != nullptr;) {
    last = line.data();
  }
  pclose(output);
  while (!last.empty() && last.back() == '\n') last.pop_back();
  return last;
}

/// Runs an xdotool command and waits for it.
bool xdotool(const std::vector<std::string>& words) {
  std::vector<std::string> command{"/usr/bin/xdotool"};
  command.insert(command.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// `quillet --demo` once its start and `setup` are over, for `rest`, and then while `during` runs:
/// the clock ticks of CPU time it takes meanwhile (utime and stime, 100 a second).
void demo_ticks(benchmark::State& state, std::chrono::seconds rest,
                const std::function<void(const Child&)>& setup,
                const std::function<void(const Child&)>& during) {
  long most = 0;
  long least = std::numeric_limits<long>::max();
  for (auto _ : state) {
    const Scratch scratch;
    const Child child = Child::start({QUILLET, "--demo"}, scratch.path);
    if (!child.pid || !until_ready(scratch.path, child.pid)) {
      if (child.pid) child.stop();
      state.SkipWithError("the program showed no first frame");
      return;
    }
    setup(child);
    std::this_thread::sleep_for(rest);
    const long before = child.cpu_ticks();
    during(child);
    const long ticks = child.cpu_ticks() - before;
    child.stop();
    most = std::max(most, ticks);
    least = std::min(least, ticks);
  }
  state.counters["ticks_most"] = static_cast<double>(most);
  state.counters["ticks_least"] = static_cast<double>(least);
}

void nothing(const Child&) {}

void sleep_five_seconds(const Child&) {
  std::this_thread::sleep_for(std::chrono::seconds(5));
}

/// Five seconds while the approvals panel's newest age ticks once a second ("24s ago"): each tick
/// draws a few glyphs again.
void quillet_demo_resting_age(benchmark::State& state) {
  demo_ticks(state, std::chrono::seconds(12), nothing, sleep_five_seconds);
}
BENCHMARK(quillet_demo_resting_age)->Iterations(3)->Unit(benchmark::kSecond);

/// Five seconds once every age on screen reads in minutes: the floor of a resting window.
void quillet_demo_resting(benchmark::State& state) {
  demo_ticks(state, std::chrono::seconds(62), nothing, sleep_five_seconds);
}
BENCHMARK(quillet_demo_resting)->Iterations(1)->Unit(benchmark::kSecond);

/// The orders table, scrolled by fifty wheel notches down and fifty up, one every 50 ms or so.
void quillet_demo_scrolling(benchmark::State& state) {
  std::string window;
  const auto open_orders = [&](const Child& child) {
    window = window_of(child);
    // In the window's own points: the sidebar's "orders", then over the table.
    xdotool({"mousemove", "--window", window, "60", "420", "click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    xdotool({"mousemove", "--window", window, "500", "400"});
  };
  demo_ticks(state, std::chrono::seconds(1), open_orders, [&](const Child&) {
    for (int notch = 0; notch < 100; ++notch) {
      xdotool({"click", "--window", window, notch % 2 ? "4" : "5"});
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
}
BENCHMARK(quillet_demo_scrolling)->Iterations(3)->Unit(benchmark::kSecond);

/// A cell of the orders table, then Page Down twenty times and Page Up twenty, one every 100 ms:
/// each key moves the cursor a page, and with it the highlight and the rows.
void quillet_demo_paging(benchmark::State& state) {
  std::string window;
  const auto open_orders = [&](const Child& child) {
    window = window_of(child);
    xdotool({"mousemove", "--window", window, "60", "420", "click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    xdotool({"mousemove", "--window", window, "500", "300", "click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  };
  demo_ticks(state, std::chrono::seconds(1), open_orders, [&](const Child&) {
    for (int press = 0; press < 40; ++press) {
      xdotool({"key", "--window", window, press < 20 ? "Next" : "Prior"});
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
}
BENCHMARK(quillet_demo_paging)->Iterations(3)->Unit(benchmark::kSecond);

/// Main-thread time of each frame of the window's trace, from its step to the hand-over of the
/// present, in the phases that the presses recorded in it begin: the phase before the first press
/// is 0. Frames that repeated the last (no time) are left out.
struct TracedFrame {
  int phase = 0;
  /// When the frame was stepped, from the trace's start.
  double at_ms = 0;
  double ms = 0;
  /// The main thread's CPU time over `ms`.
  double thread_ms = 0;
  bool moving = false;
  /// The trace names an element first in the frame that mounts it; this frame named `mounting`.
  bool mounts = false;
};
std::vector<TracedFrame> traced_frames(const fs::path& trace, std::string_view mounting) {
  const auto number_after = [](const std::string& line, std::string_view key) {
    const std::size_t at = line.find(key);
    return at == std::string::npos ? 0.0 : std::strtod(line.c_str() + at + key.size(), nullptr);
  };
  std::vector<TracedFrame> frames;
  int phase = 0;
  std::ifstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\"ev\":[\"press ") != std::string::npos) ++phase;
    if (line.find("\"quality\"") == std::string::npos) continue;
    const double ms = number_after(line, "\"cpu_ms\":");
    if (ms > 0) {
      frames.push_back({phase, number_after(line, "\"t\":"), ms,
                        number_after(line, "\"thread_ms\":"),
                        line.find("\"animating\":true") != std::string::npos,
                        line.find(mounting) != std::string::npos});
    }
  }
  return frames;
}

/// What the scheduler counts of some of a process's threads: their time on a core and their time
/// ready but waiting for one.
struct ThreadTimes {
  double running_ms = 0;
  double waiting_ms = 0;

  /// The software rasterizer's threads, which the driver names "llvmpipe-N".
  static ThreadTimes rasterizer(pid_t pid) {
    return of(pid, [](const std::string& name, const std::string&) {
      return name.starts_with("llvmpipe");
    });
  }
  /// The thread that steps and records the frames.
  static ThreadTimes main(pid_t pid) {
    const std::string id = std::to_string(pid);
    return of(pid, [&](const std::string&, const std::string& task) { return task == id; });
  }

  ThreadTimes since(const ThreadTimes& before) const {
    return {running_ms - before.running_ms, waiting_ms - before.waiting_ms};
  }
  void add(const ThreadTimes& more) {
    running_ms += more.running_ms;
    waiting_ms += more.waiting_ms;
  }

 private:
  template <class Counted>
  static ThreadTimes of(pid_t pid, const Counted& counted) {
    ThreadTimes times;
    std::error_code error;
    for (const fs::directory_entry& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (!counted(name, task.path().filename().string())) continue;
      std::ifstream schedstat(task.path() / "schedstat");
      double running_ns = 0;
      double waiting_ns = 0;
      if (schedstat >> running_ns >> waiting_ns) {
        times.running_ms += running_ns / 1e6;
        times.waiting_ms += waiting_ns / 1e6;
      }
    }
    return times;
  }
};

/// A phase's share of `times` for each of its frames, as `NAME_running_ms` and `NAME_waiting_ms`.
void count_times(benchmark::State& state, const std::string& name, const ThreadTimes& times,
                 std::size_t frames) {
  if (frames == 0) return;
  state.counters[name + "_running_ms"] = times.running_ms / static_cast<double>(frames);
  state.counters[name + "_waiting_ms"] = times.waiting_ms / static_cast<double>(frames);
}

void count_frames(benchmark::State& state, const std::string& name, std::vector<double> ms) {
  if (ms.empty()) return;
  std::ranges::sort(ms);
  state.counters[name + "_frames"] = static_cast<double>(ms.size());
  state.counters[name + "_median_ms"] = ms[ms.size() / 2];
  state.counters[name + "_max_ms"] = ms.back();
  for (const double limit : {4.0, 16.7}) {
    state.counters[name + (limit < 16 ? "_over_4ms" : "_over_16ms")] = static_cast<double>(
        std::ranges::count_if(ms, [limit](double each) { return each > limit; }));
  }
}

/// The orders table coming in (the pane, its bar, rows and footer fading in), then a cell, twenty
/// Page Down and twenty Page Up a tenth of a second apart, another cell, and fifty wheel notches
/// down and fifty up: the main thread's time of each frame, from `--native --trace`, whose element
/// dump runs after the frame's time is taken. The figures are over the frames of all runs. The
/// frame that mounts the orders' rows, which builds the pane and paints it whole, is counted apart
/// from its fade, and so are the frames of the click before it, if its page comes later. The fade's
/// intervals are the times between the steps of its frames, from the one that mounts the rows: a
/// frame waits for the present before it, so they follow how often the window presents. Beside
/// them, the time of the software rasterizer's threads over the opening, and of the main thread
/// over the keys and over the notches, a frame's share.
void quillet_demo_frame_times(benchmark::State& state) {
  std::vector<double> clicking, mounting, fading, paging, wheel, fade_intervals;
  // The main thread's CPU time of the same frames.
  std::vector<double> fading_thread, paging_thread, wheel_thread;
  ThreadTimes opening, main_paging, main_wheel;
  std::size_t opening_frames = 0;
  for (auto _ : state) {
    const Scratch scratch;
    const fs::path trace = scratch.path / "trace.jsonl";
    const Child child =
        Child::start({QUILLET, "--demo", "--native", "--trace", trace.string()}, scratch.path);
    if (!child.pid || !until_ready(scratch.path, child.pid)) {
      if (child.pid) child.stop();
      state.SkipWithError("the program showed no first frame");
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string window = window_of(child);
    const auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    const ThreadTimes before_opening = ThreadTimes::rasterizer(child.pid);
    xdotool({"mousemove", "--window", window, "60", "420", "click", "1"});
    pause(1500);
    opening.add(ThreadTimes::rasterizer(child.pid).since(before_opening));
    xdotool({"mousemove", "--window", window, "500", "300", "click", "1"});
    pause(500);
    const ThreadTimes before_paging = ThreadTimes::main(child.pid);
    for (int press = 0; press < 40; ++press) {
      xdotool({"key", "--window", window, press < 20 ? "Next" : "Prior"});
      pause(100);
    }
    pause(500);
    main_paging.add(ThreadTimes::main(child.pid).since(before_paging));
    xdotool({"mousemove", "--window", window, "500", "400", "click", "1"});
    pause(500);
    const ThreadTimes before_wheel = ThreadTimes::main(child.pid);
    for (int notch = 0; notch < 100; ++notch) {
      xdotool({"click", "--window", window, notch < 50 ? "5" : "4"});
      pause(50);
    }
    pause(500);
    main_wheel.add(ThreadTimes::main(child.pid).since(before_wheel));
    child.stop();

    bool mounted = false;
    std::optional<double> last_fade_frame;
    for (const TracedFrame& frame : traced_frames(trace, "/rows-of-orders-")) {
      if (frame.phase == 1) ++opening_frames;
      if (frame.phase == 1 && !mounted) {
        mounted = frame.mounts;
        (mounted ? mounting : clicking).push_back(frame.ms);
        if (mounted) last_fade_frame = frame.at_ms;
        continue;
      }
      if (frame.phase == 1 && frame.moving) {
        fading.push_back(frame.ms);
        fading_thread.push_back(frame.thread_ms);
        if (last_fade_frame) fade_intervals.push_back(frame.at_ms - *last_fade_frame);
        last_fade_frame = frame.at_ms;
      }
      if (frame.phase == 2) {
        paging.push_back(frame.ms);
        paging_thread.push_back(frame.thread_ms);
      }
      if (frame.phase == 3) {
        wheel.push_back(frame.ms);
        wheel_thread.push_back(frame.thread_ms);
      }
    }
    if (!mounted) {
      state.SkipWithError("no frame after the click mounted the orders' rows");
      return;
    }
  }
  if (fading.empty() || paging.empty() || wheel.empty()) {
    state.SkipWithError("the traces hold no frames of a phase");
    return;
  }
  count_frames(state, "click", clicking);
  count_frames(state, "mount", mounting);
  count_frames(state, "fade", fading);
  if (!fade_intervals.empty()) {
    std::ranges::sort(fade_intervals);
    state.counters["fade_interval_median_ms"] = fade_intervals[fade_intervals.size() / 2];
    state.counters["fade_interval_max_ms"] = fade_intervals.back();
    // Longer than a refresh and a half: the display showed a frame twice.
    state.counters["fade_intervals_over_25ms"] = static_cast<double>(
        std::ranges::count_if(fade_intervals, [](double each) { return each > 25; }));
  }
  // The rasterizer's threads over the opening of the orders pane, a frame's share summed over
  // all of them: drawing, and waiting for a core to draw on.
  count_times(state, "open_rasterizer", opening, opening_frames);
  count_frames(state, "page", paging);
  count_frames(state, "wheel", wheel);
  // A frame over its budget whose own work was within it waited for a core.
  count_frames(state, "fade_thread", fading_thread);
  count_frames(state, "page_thread", paging_thread);
  count_frames(state, "wheel_thread", wheel_thread);
  // The main thread over the keys and the notches, a frame's share, whatever it did meanwhile
  // (the trace's own writing too): a frame over its budget that waited about as long as it ran
  // over is the machine's load.
  count_times(state, "page_main", main_paging, paging.size());
  count_times(state, "wheel_main", main_wheel, wheel.size());
}
BENCHMARK(quillet_demo_frame_times)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
