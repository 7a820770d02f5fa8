/*
 * Starts child processes with a clean set of descriptors and signals, and collects the output of
 * short-lived ones. `spawn` uses posix_spawn, or hands over to `spawn_tied` when the child must
 * die with its parent thread. `run` builds on the tied path: it gives the child two pipes, drains
 * both in one poll loop while it enforces the output limit, and reaps the child before it returns.
 * A caller of `spawn` itself has to do the reaping.
 */
#include "quillet_update/child.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/files.h"

extern char** environ;

namespace quillet_update::child {
namespace {

// The list points into `texts`, which must stay alive and unchanged until the exec. The null at
// the end is what exec takes as the end of the list.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (const std::string& text : texts) list.push_back(const_cast<char*>(text.c_str()));
  list.push_back(nullptr);
  return list;
}

struct Pipe {
  base::UniqueFd read;
  base::UniqueFd write;

  static std::optional<Pipe> make() {
    int ends[2];
    // Close-on-exec is set as the pipe is made, so a child started by another thread at that
    // moment doesn't keep an end open. The copies that dup2 makes in the child don't carry the
    // flag.
    if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    return Pipe{base::UniqueFd(ends[0]), base::UniqueFd(ends[1])};
  }
};

/// `spawn` for a child that the kernel ends with the thread that starts it, which posix_spawn
/// can't ask for. Between fork and exec the child makes only system calls; an exec that fails
/// sends its errno back through a pipe that the exec closes.
std::expected<pid_t, int> spawn_tied(const Spawn& spawn) {
  // Both lists are built before the fork: another thread may hold the allocator's lock at that
  // moment, and in the child nobody would ever release it.
  const std::vector<char*> argv = pointers(spawn.argv);
  std::vector<char*> env;
  if (spawn.env) env = pointers(*spawn.env);
  char* const* envp = spawn.env ? env.data() : environ;
  auto report = Pipe::make();
  if (!report) return std::unexpected(errno);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return std::unexpected(errno);
  if (pid == 0) {
    const int to_parent = report->write.get();
    const auto give_up = [to_parent] {
      const int code = errno;
      (void)!write(to_parent, &code, sizeof code);
      _exit(127);
    };
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) give_up();
    // The parent may have ended before the request above took effect.
    if (getppid() != parent) _exit(127);
    // Ignored signals and the signal mask outlive an exec, so both are reset here. The calls for
    // signals that can't be changed, such as SIGKILL, just fail, and their result is ignored.
    for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null_in = open("/dev/null", O_RDONLY);
    if (null_in < 0 || dup2(null_in, 0) < 0) give_up();
    for (const auto& [from, to] : {std::pair{spawn.out, 1}, {spawn.err, 2}}) {
      const int source = from >= 0 ? from : open("/dev/null", O_WRONLY);
      if (source < 0 || dup2(source, to) < 0) give_up();
    }
    // Marks the descriptors instead of closing them, because the report pipe must still work if
    // the exec fails. When it succeeds, the kernel closes them all.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) give_up();
    execve(argv[0], argv.data(), envp);
    give_up();
  }
  // The parent's own write end has to go first, or the read below would never see the end of the
  // pipe.
  report->write = {};
  int code = 0;
  ssize_t got = 0;
  while ((got = read(report->read.get(), &code, sizeof code)) < 0 && errno == EINTR) continue;
  // A whole number means that the child gave up before or at the exec. It is reaped here, as the
  // caller gets no pid to wait for. End of file gives 0 bytes and means no error was reported.
  if (got == sizeof code) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) continue;
    return std::unexpected(code);
  }
  return pid;
}

}  // namespace

std::expected<pid_t, int> spawn(const Spawn& spawn) {
  // The tied path doesn't look at the session and group flags.
  if (spawn.ends_with_parent) return spawn_tied(spawn);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  for (const auto& [from, to] : {std::pair{spawn.out, 1}, {spawn.err, 2}}) {
    if (from < 0) {
      posix_spawn_file_actions_addopen(&actions, to, "/dev/null", O_WRONLY, 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions, from, to);
    }
  }
  // The actions run in the order they were added, so this must follow the dup2 ones, whose sources
  // it closes.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (spawn.new_session) flags |= POSIX_SPAWN_SETSID;
  // A new session already makes the child leader of its own group, and setting the group of a
  // session leader fails.
  if (spawn.new_group && !spawn.new_session) flags |= POSIX_SPAWN_SETPGROUP;
  posix_spawnattr_setflags(&attributes, flags);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, 0);

  const std::vector<char*> argv = pointers(spawn.argv);
  std::vector<char*> env;
  if (spawn.env) env = pointers(*spawn.env);
  pid_t pid = 0;
  // There is no search through PATH, so `argv[0]` must be a path. The error is the return value
  // and not `errno`.
  const int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(),
                                 spawn.env ? env.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return std::unexpected(failed);
  return pid;
}

bool Finished::succeeded() const {
  // The limit is tested too, since a child may have exited with 0 just before the kill reached it.
  return !too_large && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::expected<Finished, int> run(const std::vector<std::string>& argv, std::uint64_t max_out,
                                 int out_file) {
  auto out = Pipe::make();
  auto err = Pipe::make();
  if (!out || !err) return std::unexpected(errno);
  const auto pid = spawn(
      {.argv = argv, .out = out->write.get(), .err = err->write.get(), .ends_with_parent = true});
  if (!pid) return std::unexpected(pid.error());
  // While this process holds the write ends, the reads would never reach end of file, and the loop
  // would not finish.
  out->write = {};
  err->write = {};

  Finished finished;
  constexpr std::size_t kMaxErr = 64 << 10;
  std::string chunk(65536, '\0');
  pollfd fds[2] = {{out->read.get(), POLLIN, 0}, {err->read.get(), POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      std::size_t want = chunk.size();
      // Asks for one byte past the limit at most, to tell a full output from one that is too long.
      // With a limit of 10 and 8 bytes read it asks for 3: a total of 10 is fine, 11 is too large.
      if (i == 0) want = std::min<std::uint64_t>(want, max_out + 1 - finished.out_bytes);
      const ssize_t got = read(fds[i].fd, chunk.data(), want);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // poll skips an entry with a negative descriptor and sets its `revents` to 0.
        fds[i].fd = -1;
        --open;
        continue;
      }
      const std::string_view bytes(chunk.data(), static_cast<std::size_t>(got));
      if (i == 1) {
        // Past 64 KiB, error output is still read but dropped; left unread, it would fill the pipe
        // and block the child.
        if (finished.err.size() < kMaxErr)
          finished.err += bytes.substr(0, kMaxErr - finished.err.size());
        continue;
      }
      finished.out_bytes += bytes.size();
      if (out_file >= 0) {
        if (!base::write_all(out_file, bytes)) {
          // Saved first, as the kill and the wait may change `errno`.
          const int code = errno;
          kill(*pid, SIGKILL);
          waitpid(*pid, nullptr, 0);
          return std::unexpected(code);
        }
      } else {
        finished.out += bytes;
      }
      if (finished.out_bytes > max_out) {
        finished.too_large = true;
        kill(*pid, SIGKILL);
        // Standard output is given up here, but the loop goes on until standard error ends too.
        fds[0].fd = -1;
        --open;
      }
    }
  }
  while (waitpid(*pid, &finished.status, 0) < 0 && errno == EINTR) continue;
  return finished;
}

std::vector<std::string> environment() {
  std::vector<std::string> list;
  for (char** entry = environ; *entry; ++entry) list.emplace_back(*entry);
  return list;
}

}  // namespace quillet_update::child
