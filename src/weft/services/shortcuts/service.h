#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "weft/events/shortcut.h"
#include "weft/events/states.h"
#include "weft/platform/hot_keys.h"

namespace weft::el {
class Tx;
}

// An application's global shortcuts: chords that reach it whatever has the keyboard. The hub
// holds what the application asked for and the handlers; the window that runs the application
// keeps a guard, whose engine, on that window's thread, registers the chords with the desktop.
namespace weft::shortcuts::service {

using ShortcutId = platform::HotKeyId;
using Handler = std::function<void(AnyState, el::Tx&)>;
/// Runs an activation's handler on the main thread, with the text it came with.
using Activate = std::function<void(ShortcutId, std::optional<std::string>)>;
using Backend = platform::HotKeys;
using BackendFactory = std::function<std::expected<std::unique_ptr<Backend>, ShortcutError>()>;

class Engine;

/// How other threads reach a hub's engine: its calls wait in the queue until the owner thread
/// drains them. The mutex is never held while the engine runs.
class Control {
 public:
  using Call = std::move_only_function<void(Engine*)>;

  explicit Control(std::uint64_t owner_key) : owner_key_(owner_key) {}

  /// Runs `closure` on the engine, on the owner thread, and waits for it from any other.
  std::expected<void, ShortcutError> invoke(
      std::function<std::expected<void, ShortcutError>(Engine&)> closure);

  std::uint64_t owner_key() const { return owner_key_; }

 private:
  friend class Guard;

  std::mutex mutex_;
  std::deque<Call> queue_;
  std::optional<std::thread::id> owner_;
  std::function<void()> waker_;
  std::uint64_t owner_key_;
};

/// One application's shortcuts. Thread-safe.
class Hub {
 public:
  Hub();

  /// Configures one, to be registered when the window starts. A parse error is reported then.
  void add(std::expected<Shortcut, ShortcutError> chord, Handler handler);
  /// The application's name, as other applications' clashes are told of it. Only the first call
  /// counts.
  void set_name(std::string name);
  /// Takes bare keys such as Shift+A too.
  void allow_bare_keys() { bare_keys_ = true; }

  /// As if the desktop had reported the chord.
  std::expected<void, ShortcutError> fire(const Shortcut& chord);
  /// Empty for an id it does not know.
  Handler handler(ShortcutId id) const;
  std::vector<ShortcutError> errors() const;

 private:
  friend class Guard;

  struct Pending {
    std::expected<Shortcut, ShortcutError> chord;
    Handler handler;
  };

  void report(const ShortcutError& error);

  std::shared_ptr<Control> control_;
  std::shared_ptr<std::mutex> handlers_mutex_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::map<ShortcutId, Handler>> handlers_ =
      std::make_shared<std::map<ShortcutId, Handler>>();
  mutable std::mutex pending_mutex_;
  std::vector<Pending> pending_;
  mutable std::mutex errors_mutex_;
  std::vector<ShortcutError> errors_;
  std::optional<std::string> name_;
  bool bare_keys_ = false;
};

/// A window's hold on the hub's engine, for as long as it runs. Main thread only.
class Guard {
 public:
  /// Makes this thread the hub's owner, and registers what the hub was configured with, the
  /// first time. A `virtual_only` engine never asks the desktop; `backend` makes the desktop's
  /// side when it is first needed.
  static Guard attach(Hub& hub, std::function<void()> waker, bool virtual_only,
                      BackendFactory backend, Activate activate);
  Guard(Guard&& other) noexcept;
  Guard& operator=(Guard&&) = delete;
  ~Guard();

  /// Runs what other threads asked of the engine.
  void drain();
  /// The desktop reported the hot key; nothing for one that another engine holds.
  void pressed(ShortcutId id);

 private:
  Guard(std::shared_ptr<Control> control, std::shared_ptr<std::mutex> handlers_mutex,
        std::shared_ptr<std::map<ShortcutId, Handler>> handlers)
      : control_(std::move(control)),
        handlers_mutex_(std::move(handlers_mutex)),
        handlers_(std::move(handlers)) {}

  std::shared_ptr<Control> control_;
  std::shared_ptr<std::mutex> handlers_mutex_;
  std::shared_ptr<std::map<ShortcutId, Handler>> handlers_;
};

/// The engine of one hub on its owner thread: what it registered, and the desktop's side.
class Engine {
 public:
  Engine(std::string name, bool virtual_only, BackendFactory backend, Activate activate);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();

  std::expected<void, ShortcutError> register_chord(ShortcutId id, const Shortcut& chord);
  /// Activates the registration with this chord.
  std::expected<void, ShortcutError> fire(const Shortcut& chord);
  void pressed(ShortcutId id);

 private:
  void release();

  std::string name_;
  bool virtual_only_;
  BackendFactory make_backend_;
  Activate activate_;
  std::unique_ptr<Backend> backend_;
  std::map<ShortcutId, Shortcut> registered_;
};

}  // namespace weft::shortcuts::service
