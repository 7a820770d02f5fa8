#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/wiping_string.h"

namespace weft::clipboard {

inline constexpr std::size_t kMaxImageBytes = 32U << 20;
inline constexpr std::uint64_t kMaxImagePixels = 8192ULL * 8192;

struct ClipboardImage {
  std::shared_ptr<const std::vector<std::uint8_t>> png{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  /// Checks the header and the size limits only; nothing is decoded.
  static std::optional<ClipboardImage> from_png(std::vector<std::uint8_t> bytes);
};

/// What is copied or pasted, in every flavour it has.
struct ClipboardContent {
  ClipboardContent() = default;
  explicit ClipboardContent(std::string_view plain);

  ClipboardContent with_html(std::string_view flavour) &&;
  ClipboardContent with_rtf(std::string_view flavour) &&;

  base::WipingString text;
  std::optional<base::WipingString> html;
  std::optional<base::WipingString> rtf;
  std::optional<ClipboardImage> image;
  std::vector<std::string> files;
  /// The content is this application's own last copy, with its pills unchanged.
  bool own_pills = false;
};

struct SecretState {
  enum Kind : std::uint8_t { Pending, Written, Cleared, Replaced, Failed };

  Kind kind = Pending;
  std::string failure{};
};

/// The way back to the clipboard that a secret write was handed to: it has that clipboard look at
/// its secret again soon. Does nothing once the clipboard is gone.
using Route = std::function<void()>;

/// The status of one secret write, shared with the thread that owns the clipboard.
class Slot {
 public:
  SecretState state() const;
  void set_state(SecretState state);
  /// Ends a write that never reached a clipboard; does nothing once it has.
  void abandon();
  /// Takes the secret off the clipboard now rather than when its time is up, unless something
  /// else has replaced it there; one still on its way is never written. Any thread, but the
  /// clipboard of a runtime in memory is asked on the caller's, which must be the runtime's.
  void clear();
  /// Keeps the first route it is given.
  void bind(Route route);

  std::atomic<bool> clear_requested = false;

 private:
  mutable std::mutex mutex_;
  SecretState state_;
  Route route_;
};

/// Travels with a secret write, so that its slot settles however the write is dropped.
struct Unwritten {
  explicit Unwritten(std::shared_ptr<Slot> guarded) : slot(std::move(guarded)) {}
  Unwritten(const Unwritten&) = delete;
  Unwritten& operator=(const Unwritten&) = delete;
  ~Unwritten() { slot->abandon(); }

  const std::shared_ptr<Slot> slot;
};

struct ClipboardWrite {
  ClipboardContent content{};
  /// Seconds after which a secret is wiped from the clipboard.
  std::optional<double> clear_after{};
  std::shared_ptr<Unwritten> guard{};

  static ClipboardWrite secret(std::string_view text, double clear_after_seconds);
  bool is_secret() const { return clear_after.has_value(); }
  /// Tells a secret's slot which clipboard the write goes to, as it is handed over.
  void bind(Route route) const;
};

}  // namespace weft::clipboard
