#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "weft/events/clipboard.h"
#include "weft/runtime/host/requests.h"

namespace weft::clipboard {

using runtime::PasteForms;
/// Moves whenever anyone writes or clears a clipboard.
using ChangeCount = std::uint64_t;

/// A clipboard, the desktop's or one in memory.
class Backend {
 public:
  virtual ~Backend() = default;

  /// Nothing when the clipboard cannot be reached.
  virtual std::optional<ChangeCount> change_count() = 0;
  /// Answers the count right after the write.
  virtual std::expected<ChangeCount, std::string> write(const ClipboardWrite& write) = 0;
  /// Empties the clipboard if its count is still `expected`; answers whether it did.
  virtual bool clear(ChangeCount expected) = 0;
  /// Nothing when there is nothing in those forms, or on an error.
  virtual std::optional<ClipboardContent> read(PasteForms forms) = 0;
};

/// Carries out requests on a clipboard and remembers what this application last put there: to wipe
/// a secret when its time is up, unless something has replaced it, and to know its own pills when
/// they are pasted back. It keeps no copy of a secret, only a keyed hash. Not thread-safe.
class Core {
 public:
  /// Called whenever the state of a secret write changes.
  using Notify = std::function<void()>;
  /// Seconds; it must not go back.
  using Clock = std::function<double()>;

  Core(Backend& backend, Clock clock);

  void write(ClipboardWrite write, Notify notify = {});
  /// Takes this application's secret off the clipboard. If that fails, `tick` tries again.
  void clear();
  /// The content is sanitised.
  std::optional<ClipboardContent> read(PasteForms forms);

  /// Wipes an expired secret and lets go of a replaced one. Every request starts with it.
  void tick();
  /// How many seconds may pass before the next `tick`; nothing while no secret is held.
  std::optional<double> tick_due_in() const;

 private:
  struct Held {
    ChangeCount change;
    std::uint64_t hash;
    double deadline;
    std::shared_ptr<Slot> slot;
    Notify notify;
  };
  struct OwnPills {
    ChangeCount change;
    std::uint64_t hash;
    std::vector<runtime::CopiedPills::Pill> pills;
  };

  std::uint64_t hash_of(const ClipboardContent& content) const;
  void wipe_held();
  void release(SecretState::Kind outcome);
  bool holds_own_pills(const ClipboardContent& content);

  Backend& backend_;
  Clock clock_;
  std::uint64_t hash_key_;
  std::optional<Held> held_;
  std::optional<OwnPills> own_pills_;
};

}  // namespace weft::clipboard
