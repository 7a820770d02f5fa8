/*
 * Samples the stack of one watched thread while a frame runs long, and turns the addresses into
 * function names. The watched thread arms and disarms through atomics, and a detached thread waits
 * for the deadline and then signals it. The signal handler walks the frame pointers into one
 * shared buffer, guarded by a ticket that the watchdog issues and the handler claims. The watchdog
 * copies the buffer, resolves the names on its own thread and stores the sample under the number
 * of its frame. Disarming collects the samples with the current number and discards the rest.
 */
#include "weft/tooling/interaction/watchdog.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include "base/files.h"
#include "base/utf8.h"

namespace weft::tooling::interaction {
namespace {

// A frame gets its first sample 12 ms after arming, or 4 ms when hurried, and further ones about 4
// ms apart.
constexpr std::uint32_t kFirstAfterUs = 12000;
constexpr std::uint32_t kHurriedAfterUs = 4000;
constexpr std::uint64_t kEveryNs = 4'000'000;
constexpr std::size_t kMostKept = 256;
constexpr std::size_t kMostAddresses = 32;
constexpr auto kIdlePoll = std::chrono::milliseconds(8);
constexpr auto kParkAfter = std::chrono::seconds(1);
/// A busy machine may keep the interrupted thread off a processor for a while.
constexpr auto kHandlerWait = std::chrono::milliseconds(25);

using SteadyClock = std::chrono::steady_clock;

// Shared between the watched thread, its signal handler and the watchdog thread.
std::atomic<std::uint64_t> seq{0};
/// Nanoseconds since `epoch` plus 1 at the last arm; 0 while disarmed.
std::atomic<std::uint64_t> start_ns{0};
std::atomic<std::uint32_t> after_us{kFirstAfterUs};
// Set once a sample is stored, so that disarming a quick frame needs no lock.
std::atomic<bool> taken{false};
std::atomic<std::uint64_t> kept_count{0};
const SteadyClock::time_point epoch = SteadyClock::now();

// The added 1 keeps a real instant from ever being 0, which means disarmed.
std::uint64_t now_ns() {
  return std::uint64_t(
             std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - epoch)
                 .count()) +
         1;
}

/// What the signal handler writes: a sample's addresses, claimed by one ticket at a time.
struct Walk {
  /// The sample the watchdog waits for; 0 when it waits for none. The handler claims it by
  /// setting the top bit, and writes nothing for a ticket that is no longer wanted (a mend: a
  /// handler that runs after the watchdog gave up must not fill the next sample's buffer).
  std::atomic<std::uint64_t> wanted{0};
  // The last ticket whose walk is complete.
  std::atomic<std::uint64_t> done{0};
  std::array<std::uintptr_t, kMostAddresses> addresses{};
  std::size_t count = 0;
  // One past the highest byte of the watched stack, set before the handler is installed.
  std::uintptr_t stack_high = 0;
};
// Tickets count up from 1, so they stay clear of the top bit.
constexpr std::uint64_t kClaimed = std::uint64_t{1} << 63;

Walk walk;

// Skips null, anything beyond 32 entries and an address equal to the one before, so a function
// that calls itself from one place takes a single entry.
void store(std::uintptr_t address) {
  if (address == 0 || walk.count == kMostAddresses) return;
  if (walk.count > 0 && walk.addresses[walk.count - 1] == address) return;
  walk.addresses[walk.count++] = address;
}

struct Registers {
  std::uintptr_t pc = 0, sp = 0, fp = 0, lr = 0;
};

Registers registers_of(const ucontext_t& context) {
#if defined(__x86_64__)
  const auto& r = context.uc_mcontext.gregs;
  return {std::uintptr_t(r[REG_RIP]), std::uintptr_t(r[REG_RSP]), std::uintptr_t(r[REG_RBP]), 0};
#elif defined(__aarch64__)
  const auto& m = context.uc_mcontext;
  return {std::uintptr_t(m.pc), std::uintptr_t(m.sp), std::uintptr_t(m.regs[29]),
          std::uintptr_t(m.regs[30])};
#else
  return {};
#endif
}

/// Runs on the watched thread, interrupted: only reads its own stack into `walk`.
void on_sample_signal(int, siginfo_t*, void* raw) {
  // The interrupted code may be about to read errno after a system call, so the handler must leave
  // it as it was.
  const int saved_errno = errno;
  std::uint64_t ticket = walk.wanted.load(std::memory_order_acquire);
  if (ticket != 0 && !(ticket & kClaimed) &&
      walk.wanted.compare_exchange_strong(ticket, ticket | kClaimed)) {
    walk.count = 0;
    const Registers regs = registers_of(*static_cast<const ucontext_t*>(raw));
    // The walk's floor is the interrupted stack pointer: below it nothing belongs to a live
    // frame, and the low end of the stack's mapping may not be mapped at all (a mend).
    const std::uintptr_t low = regs.sp, high = walk.stack_high;
    // Two words are read at fp, the caller's frame pointer and the return address, so 16 bytes
    // must fit below the top. With a top of 0x1000 the last frame accepted is at 0xff0.
    const auto inside = [&](std::uintptr_t fp) {
      return fp % 8 == 0 && fp >= low && fp + 16 <= high;
    };
    store(regs.pc);
    std::uintptr_t fp = regs.fp;
    // A function that has not saved its link register has its return address there alone. If the
    // frame holds the same value, the loop below stores it.
    if (regs.lr != 0 && inside(fp) && reinterpret_cast<const std::uintptr_t*>(fp)[1] != regs.lr)
      store(regs.lr);
    while (inside(fp) && walk.count < kMostAddresses) {
      const auto* frame = reinterpret_cast<const std::uintptr_t*>(fp);
      if (frame[1] == 0) break;
      store(frame[1]);
      const std::uintptr_t next = frame[0];
      // Frame pointers must climb towards the top of the stack, so a damaged or circular chain
      // ends the walk.
      if (next <= fp) break;
      fp = next;
    }
    // Publishes the addresses and the count to the watchdog's acquire load. The ticket still lacks
    // the claimed bit here, as the exchange changed only the shared value.
    walk.done.store(ticket, std::memory_order_release);
  }
  errno = saved_errno;
}

/// The watched thread as the watchdog reaches it.
struct Target {
  pid_t tid = 0;
  clockid_t cpu_clock{};
  int signal = 0;
};

struct Raw {
  std::array<std::uintptr_t, kMostAddresses> addresses{};
  std::size_t count = 0;
  std::uint64_t cpu_us = 0;
  bool waiting = false;
};

/// "R" in the third field of the thread's stat line: it runs or can.
std::optional<bool> running(pid_t tid) {
  const auto text = base::read_file(fmt::format("/proc/self/task/{}/stat", tid));
  if (!text) return std::nullopt;
  // The thread's name stands in parentheses and may itself hold spaces or a closing one, so the
  // last one is sought. In "12 (a) b) S" the state is two places after it.
  const std::size_t close = text->rfind(')');
  if (close == std::string::npos || close + 2 >= text->size()) return std::nullopt;
  return (*text)[close + 2] == 'R';
}

std::optional<Raw> sample(const Target& target, std::uint64_t expected_seq,
                          std::uint64_t expected_start) {
  // Needs no lock, since only the watchdog thread takes samples.
  static std::uint64_t tickets = 0;
  Raw raw;
  // The thread's state and CPU time are read before it is interrupted, which would make it run.
  const auto runs = running(target.tid);
  timespec cpu{};
  if (!runs || clock_gettime(target.cpu_clock, &cpu) != 0) return std::nullopt;
  raw.waiting = !*runs;
  raw.cpu_us = std::uint64_t(cpu.tv_sec) * 1'000'000 + std::uint64_t(cpu.tv_nsec) / 1000;

  // The ticket is published before the signal is sent; a handler that found none would write
  // nothing.
  const std::uint64_t ticket = ++tickets;
  walk.wanted.store(ticket, std::memory_order_release);
  if (syscall(SYS_tgkill, getpid(), target.tid, target.signal) != 0) {
    walk.wanted.store(0);
    return std::nullopt;
  }
  const auto deadline = SteadyClock::now() + kHandlerWait;
  while (walk.done.load(std::memory_order_acquire) != ticket) {
    if (SteadyClock::now() > deadline) {
      std::uint64_t unclaimed = ticket;
      // The exchange succeeds only while the handler has not claimed the ticket, and then a late
      // handler finds 0 and leaves the buffer alone. If it fails, the buffer is being written and
      // the wait must go on.
      if (walk.wanted.compare_exchange_strong(unclaimed, 0)) return std::nullopt;
      // The handler has begun; it ends within a few dozen reads.
    }
    std::this_thread::yield();
  }
  walk.wanted.store(0);
  // The frame may have ended, or a new one begun, while the signal was on its way. Disarming
  // changes the start and arming changes both, so a mismatch in either drops the sample.
  if (seq.load() != expected_seq || start_ns.load() != expected_start) return std::nullopt;
  raw.count = walk.count;
  std::copy_n(walk.addresses.begin(), walk.count, raw.addresses.begin());
  return raw;
}

/// Process-wide state of the one watchdog. Never destroyed, see `main_thread`.
struct Shared {
  std::mutex lock;
  std::vector<std::pair<std::uint64_t, Sampled>> samples;
  std::mutex park_lock;
  std::condition_variable wake;
  bool parked = false;
};

// Created once and never freed, because the detached thread uses it until the process ends.
Shared& shared() {
  static auto* state = new Shared();
  return *state;
}

// Clears the flag under the lock that the parked thread waits with, so the wake-up can't fall
// between its check and its sleep.
void wake_watchdog() {
  Shared& state = shared();
  const std::scoped_lock held(state.park_lock);
  state.parked = false;
  state.wake.notify_all();
}

void run(Target target) {
  Shared& state = shared();
  // Built on the watchdog thread, so reading the program's symbols takes no time from the watched
  // one.
  stack::Symbols symbols;
  std::uint64_t last_seq = 0, deadline = 0;
  std::uint32_t n = 0;
  auto idle_since = SteadyClock::now();
  for (;;) {
    const std::uint64_t start = start_ns.load();
    if (start != 0) {
      const std::uint64_t current = seq.load();
      if (current != last_seq) {
        last_seq = current;
        n = 0;
        deadline = start + std::uint64_t(after_us.load()) * 1000;
      } else if (n == 0) {
        // Until the first attempt the deadline is worked out again on each pass, so a late hurry
        // counts. Armed at 0 and hurried at 2 ms, the first sample moves from 12 to 4 ms.
        deadline = start + std::uint64_t(after_us.load()) * 1000;
      }
      const std::uint64_t now = now_ns();
      // This frame has had its share of attempts; the loop now just polls for the next arm.
      if (n >= watchdog::kMostPerFrame) {
        std::this_thread::sleep_for(kIdlePoll);
        continue;
      }
      if (now < deadline) {
        std::unique_lock held(state.park_lock);
        // An early wake does no harm, as the loop reads the whole state again.
        state.wake.wait_for(held, std::chrono::nanoseconds(deadline - now));
        continue;
      }
      if (const auto raw = sample(target, current, start)) {
        Sampled sampled{.cpu_us = raw->cpu_us, .time_ns = now_ns(), .waiting = raw->waiting};
        // The first address is where the thread was interrupted; the others are return addresses,
        // which are looked up differently.
        for (std::size_t i = 0; i < raw->count; ++i)
          sampled.frames.push_back(symbols.frame(raw->addresses[i], i == 0));
        const std::scoped_lock held(state.lock);
        // A full store is emptied whole, which bounds memory even if nobody disarms.
        if (state.samples.size() >= kMostKept) state.samples.clear();
        state.samples.emplace_back(current, std::move(sampled));
        taken.store(true);
        kept_count.fetch_add(1);
      }
      // Failed attempts count too, so a thread that can't be sampled is not signalled without end.
      ++n;
      deadline = now_ns() + kEveryNs;
      idle_since = SteadyClock::now();
      continue;
    }
    // After a second without an attempt the thread sleeps until it is woken, not every 8 ms. The
    // start is part of the condition, so a frame armed just before parking is not missed.
    if (SteadyClock::now() - idle_since >= kParkAfter) {
      std::unique_lock held(state.park_lock);
      state.parked = true;
      state.wake.wait(held, [&] { return !state.parked || start_ns.load() != 0; });
      state.parked = false;
      idle_since = SteadyClock::now();
    } else {
      std::unique_lock held(state.park_lock);
      state.wake.wait_for(held, kIdlePoll, [] { return start_ns.load() != 0; });
    }
  }
}

class MainThread final : public Sampler {
 public:
  // The start is stored last: once it is not 0 the watchdog takes the frame as armed and must find
  // the new number. The delay returns to 12 ms, so a hurry lasts for one frame.
  void arm() override {
    if (!watched()) return;
    seq.fetch_add(1);
    after_us.store(kFirstAfterUs);
    start_ns.store(now_ns());
    wake_watchdog();
  }

  std::optional<Stacks> disarm() override {
    if (!watched()) return std::nullopt;
    // Cleared first, so a sample still being taken fails its check and is dropped.
    start_ns.store(0);
    if (!taken.exchange(false)) return std::nullopt;
    const std::uint64_t current = seq.load();
    std::vector<Sampled> kept;
    {
      Shared& state = shared();
      const std::scoped_lock held(state.lock);
      for (auto& [frame, sampled] : state.samples) {
        // Samples stored late for an earlier frame carry another number and are left out.
        if (frame == current) kept.push_back(std::move(sampled));
      }
      state.samples.clear();
    }
    return Stacks::of(kept);
  }

  void hurry() override {
    if (!watched()) return;
    // Can only bring the first sample forward.
    after_us.store(std::min(after_us.load(), kHurriedAfterUs));
    wake_watchdog();
  }

 private:
  enum class Watched : std::uint8_t { Undecided, Yes, No };

  // The first thread to ask becomes the watched one for the whole process. For the others, or if
  // the start failed, arm, disarm and hurry do nothing. The answer is kept per thread, so later
  // calls cost one comparison.
  bool watched() {
    thread_local Watched watched = Watched::Undecided;
    if (watched == Watched::Undecided) {
      static const std::optional<pid_t> one = start();
      watched = one && *one == gettid() ? Watched::Yes : Watched::No;
    }
    return watched == Watched::Yes;
  }

  /// Starts the watchdog for the calling thread; none when its stack or clock can't be had.
  static std::optional<pid_t> start() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return std::nullopt;
    void* low = nullptr;
    std::size_t size = 0;
    const int got = pthread_attr_getstack(&attributes, &low, &size);
    pthread_attr_destroy(&attributes);
    const auto high = reinterpret_cast<std::uintptr_t>(low) + size;
    // The last test rejects a stack at address 0, where high equals size, and a sum that wrapped
    // round, where high is below size.
    if (got != 0 || size == 0 || size >= high) return std::nullopt;

    Target target{.tid = gettid(), .signal = SIGRTMIN + 3};
    if (pthread_getcpuclockid(pthread_self(), &target.cpu_clock) != 0) return std::nullopt;
    walk.stack_high = high;
    struct sigaction action{};
    action.sa_sigaction = on_sample_signal;
    // SA_SIGINFO passes the interrupted registers to the handler, and SA_RESTART lets many
    // interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    // Must come before the thread starts: without a handler, a real-time signal ends the process.
    if (sigaction(target.signal, &action, nullptr) != 0) return std::nullopt;
    shared();
    try {
      std::thread thread([target] {
        pthread_setname_np(pthread_self(), "weft-watchdog");
        run(target);
      });
      thread.detach();
    } catch (const std::system_error&) {
      // No thread could be created, so the program goes on without sampling.
      return std::nullopt;
    }
    return target.tid;
  }
};

}  // namespace

namespace watchdog {

Sampler& main_thread() {
  static auto* sampler = new MainThread();  // never destroyed: its thread outlives main
  return *sampler;
}

// Counts stored samples over the life of the process; disarming does not reset it.
const std::atomic<std::uint64_t>& samples_kept() {
  return kept_count;
}

}  // namespace watchdog

namespace stack {
namespace {

constexpr std::size_t kLongestName = 160;

/// The program's own function symbols, from its file's symbol tables.
std::vector<OwnSymbol> read_own_symbols() {
  std::vector<OwnSymbol> found;
  const auto image = base::read_file("/proc/self/exe");
  if (!image || image->size() < sizeof(Elf64_Ehdr)) return found;
  const std::string& bytes = *image;
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  // The entry size must equal the struct's, because the whole section table is copied as an array.
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shentsize != sizeof(Elf64_Shdr) ||
      header.e_shoff + std::uint64_t(header.e_shnum) * sizeof(Elf64_Shdr) > bytes.size())
    return found;
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  std::memcpy(sections.data(), bytes.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
  for (const Elf64_Shdr& table : sections) {
    if (table.sh_type != SHT_SYMTAB && table.sh_type != SHT_DYNSYM) continue;
    if (table.sh_link >= sections.size()) continue;
    // A symbol table's sh_link is the index of the section that holds its names.
    const Elf64_Shdr& strings = sections[table.sh_link];
    if (table.sh_offset + table.sh_size > bytes.size() ||
        strings.sh_offset + strings.sh_size > bytes.size())
      continue;
    for (std::uint64_t at = 0; at + sizeof(Elf64_Sym) <= table.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      // Copied out, since the bytes of the file need not be aligned for the struct.
      std::memcpy(&symbol, bytes.data() + table.sh_offset + at, sizeof symbol);
      if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_value == 0 ||
          symbol.st_name >= strings.sh_size)
        continue;
      const char* name = bytes.data() + strings.sh_offset + symbol.st_name;
      // The name is read no further than its string table, even if its final null is missing.
      const std::size_t most = strings.sh_size - symbol.st_name;
      // A symbol without a size still covers its first address.
      found.push_back({symbol.st_value, std::max<std::uint64_t>(symbol.st_size, 1),
                       std::string(name, strnlen(name, most))});
    }
  }
  // own_symbol searches by halves and needs this order.
  std::ranges::sort(found, {}, &OwnSymbol::start);
  return found;
}

// Compares load addresses, with a function from here as the reference. The base doesn't move while
// the process runs, so it is found once.
bool is_main_image(const Dl_info& info) {
  static const std::uintptr_t main_base = [] {
    Dl_info own{};
    dladdr(reinterpret_cast<void*>(&read_own_symbols), &own);
    return reinterpret_cast<std::uintptr_t>(own.dli_fbase);
  }();
  return reinterpret_cast<std::uintptr_t>(info.dli_fbase) == main_base;
}

}  // namespace

// A name that can't be demangled, such as a plain C symbol, is kept as it is. Long names are cut
// at 160 - 3 = 157 bytes to leave room for the dots.
std::string demangled(std::string_view symbol) {
  std::string name(symbol);
  int status = 0;
  if (char* readable = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status)) {
    if (status == 0) name = readable;
    // __cxa_demangle allocates the result with malloc and leaves the caller to free it.
    std::free(readable);
  }
  name = base::utf8::repair(name);
  if (name.size() > kLongestName) {
    name.resize(base::utf8::floor_boundary(name, kLongestName - 3));
    name += "...";
  }
  return name;
}

// Tells runtime and standard library functions by their prefixes, past any leading "<", so they
// don't count as the program's own.
bool library(std::string_view name) {
  while (name.starts_with('<')) name.remove_prefix(1);
  for (const std::string_view prefix :
       {"std::", "__gnu_cxx::", "__cxxabiv1::", "abi::", "__cxa_", "__gxx_", "_Unwind_", "__libc_",
        "__pthread", "operator new", "operator delete", "__gnu_", "__sanitizer", "__asan",
        "__tsan"}) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

// "/usr/lib/libc.so.6" gives "libc". A path without a slash is taken whole, because npos + 1 is 0,
// and a file without ".so" gives an empty string.
std::string library_stem(std::string_view path) {
  const std::string_view file = path.substr(path.rfind('/') + 1);
  const std::size_t so = file.rfind(".so");
  if (so == std::string_view::npos || so == 0) return {};
  return std::string(file.substr(0, so));
}

Symbols::Symbols() : own_(read_own_symbols()) {}

std::optional<std::string> Symbols::own_symbol(std::uintptr_t offset) const {
  // Finds the first symbol that starts after the offset; the one before it is the candidate. A
  // symbol at 0x100 of size 0x20 covers 0x11f but not 0x120.
  auto after = std::ranges::upper_bound(own_, offset, {}, &OwnSymbol::start);
  if (after == own_.begin()) return std::nullopt;
  const OwnSymbol& symbol = *std::prev(after);
  if (offset >= symbol.start + symbol.size) return std::nullopt;
  return symbol.name;
}

Frame Symbols::frame(std::uintptr_t address, bool innermost) {
  // A return address points after the call, which may already be the next function when the call
  // comes last. One byte back lies within the call; the innermost address is exact and stays.
  const std::uintptr_t lookup = innermost || address == 0 ? address : address - 1;
  if (const auto known = cache_.find(lookup); known != cache_.end()) return known->second;
  Frame frame;
  Dl_info info{};
  std::optional<std::string> name;
  bool own = false;
  if (dladdr(reinterpret_cast<void*>(lookup), &info) != 0) {
    if (is_main_image(info)) {
      const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
      // Symbols of a relocatable program are relative to its base: loaded at 0x5000, address
      // 0x5123 is looked up as 0x123.
      const auto symbol = own_symbol(lookup - base);
      const auto fixed = symbol ? symbol : own_symbol(lookup);  // a fixed-address program
      if (fixed) name = demangled(*fixed);
      if (name) own = !library(*name);
    } else if (info.dli_sname) {
      // Outside the program dladdr gives the nearest exported name, and the library's stem is
      // added, as in "malloc (libc)". Such frames are never the program's own.
      name = demangled(info.dli_sname);
      if (info.dli_fname) {
        if (const std::string stem = library_stem(info.dli_fname); !stem.empty())
          name = fmt::format("{} ({})", *name, stem);
      }
    }
  }
  // An address without a name is shown in hexadecimal. The text is shared, so cached copies of the
  // frame don't duplicate it.
  frame.name = std::make_shared<const std::string>(name ? *name : fmt::format("{:#x}", lookup));
  frame.own = own;
  cache_.emplace(lookup, frame);
  return frame;
}

}  // namespace stack
}  // namespace weft::tooling::interaction
