#include "weft/platform/qt/x11_hot_keys.h"

#include <QSocketNotifier>
#include <array>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <xcb/xcb.h>

#include "weft/platform/qt/key_mapping.h"

namespace weft::platform::qt {
namespace {

using shortcuts::Shortcut;
using shortcuts::ShortcutError;

constexpr std::uint32_t kX11KeycodeOffset = 8;
constexpr std::uint32_t kNumLockKeysym = 0xff7f;
/// Where no modifier carries Num Lock, the usual one.
constexpr std::uint16_t kUsualNumLock = XCB_MOD_MASK_2;
constexpr std::uint8_t kBadAccess = 10;

template <class Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
Owned<Reply> own(Reply* reply) {
  return Owned<Reply>(reply, &std::free);
}

std::unexpected<ShortcutError> failure(ShortcutError::Kind kind, std::string detail = {}) {
  return std::unexpected(ShortcutError{kind, std::move(detail)});
}

/// The roles of the chord's modifiers on the keys that set them: the command role is on Ctrl and
/// the secondary control role on Super.
std::uint16_t x11_modifiers(std::uint8_t bits) {
  std::uint16_t mask = 0;
  if (bits & Shortcut::super) mask |= XCB_MOD_MASK_CONTROL;
  if (bits & Shortcut::ctrl) mask |= XCB_MOD_MASK_4;
  if (bits & Shortcut::alt) mask |= XCB_MOD_MASK_1;
  if (bits & Shortcut::shift) mask |= XCB_MOD_MASK_SHIFT;
  return mask;
}

/// The modifier that Num Lock sets on this server.
std::uint16_t num_lock_mask(xcb_connection_t* connection) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  const auto keys = own(xcb_get_keyboard_mapping_reply(
      connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr));
  const auto modifiers = own(
      xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
  if (!keys || !modifiers) return kUsualNumLock;

  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(keys.get());
  const int per_key = keys->keysyms_per_keycode;
  std::optional<xcb_keycode_t> num_lock;
  for (int index = 0; index < count * per_key && !num_lock; ++index) {
    if (keysyms[index] == kNumLockKeysym) {
      num_lock = static_cast<xcb_keycode_t>(setup->min_keycode + index / per_key);
    }
  }
  if (!num_lock) return kUsualNumLock;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers.get());
  const int per_modifier = modifiers->keycodes_per_modifier;
  for (int modifier = 0; modifier < 8; ++modifier) {
    for (int slot = 0; slot < per_modifier; ++slot) {
      if (codes[modifier * per_modifier + slot] == *num_lock) {
        return static_cast<std::uint16_t>(1u << modifier);
      }
    }
  }
  return kUsualNumLock;
}

class X11HotKeys final : public HotKeys {
 public:
  X11HotKeys(xcb_connection_t* connection, std::function<void(HotKeyId)> pressed)
      : connection_(connection),
        root_(xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root),
        num_lock_(num_lock_mask(connection)),
        pressed_(std::move(pressed)),
        notifier_(xcb_get_file_descriptor(connection), QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { read_events(); });
  }

  ~X11HotKeys() override {
    for (const auto& [id, grab] : grabs_) ungrab(grab);
    xcb_disconnect(connection_);
  }

  std::expected<void, ShortcutError> add(HotKeyId id, const Shortcut& chord) override {
    const std::optional<std::uint32_t> code = kernel_code(chord.key());
    if (!code) return failure(ShortcutError::Kind::InvalidAccelerator, chord.to_string());
    const Grab grab{static_cast<xcb_keycode_t>(*code + kX11KeycodeOffset),
                    x11_modifiers(chord.modifiers())};

    // Each state of Caps Lock and Num Lock needs a grab of its own.
    std::vector<xcb_void_cookie_t> cookies;
    for (const std::uint16_t lock : lock_variants()) {
      cookies.push_back(xcb_grab_key_checked(connection_, 1, root_, grab.modifiers | lock,
                                             grab.keycode, XCB_GRAB_MODE_ASYNC,
                                             XCB_GRAB_MODE_ASYNC));
    }
    std::optional<std::uint8_t> refused;
    for (const xcb_void_cookie_t cookie : cookies) {
      if (const auto error = own(xcb_request_check(connection_, cookie)); error && !refused) {
        refused = error->error_code;
      }
    }
    // Waiting for the answers may have moved presses into xcb's queue.
    read_soon();
    if (refused) {
      // Some of the variants may be ours now; none must stay.
      ungrab(grab);
      xcb_flush(connection_);
      if (*refused == kBadAccess) return failure(ShortcutError::Kind::AlreadyRegistered);
      return failure(ShortcutError::Kind::BackendFailed, fmt::format("X error {}", *refused));
    }
    grabs_.emplace(id, grab);
    return {};
  }

  std::expected<void, ShortcutError> remove(HotKeyId id) override {
    const auto found = grabs_.find(id);
    if (found == grabs_.end()) return failure(ShortcutError::Kind::UnknownRegistration);
    ungrab(found->second);
    xcb_flush(connection_);
    grabs_.erase(found);
    return {};
  }

 private:
  struct Grab {
    xcb_keycode_t keycode;
    std::uint16_t modifiers;
  };

  std::array<std::uint16_t, 4> lock_variants() const {
    return {0, XCB_MOD_MASK_LOCK, num_lock_,
            static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | num_lock_)};
  }

  void ungrab(const Grab& grab) {
    for (const std::uint16_t lock : lock_variants()) {
      xcb_ungrab_key(connection_, grab.keycode, root_, grab.modifiers | lock);
    }
  }

  /// Where a wait for a reply has read the socket dry, the events it read wait in xcb's queue,
  /// and the socket would tell of them only when something more comes. They are read after the
  /// caller's turn, never within the call that waited.
  void read_soon() {
    QMetaObject::invokeMethod(&notifier_, [this] { read_events(); }, Qt::QueuedConnection);
  }

  void read_events() {
    while (const auto event = own(xcb_poll_for_event(connection_))) {
      const std::uint8_t type = event->response_type & 0x7f;
      if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) continue;
      const auto& key = *reinterpret_cast<const xcb_key_press_event_t*>(event.get());
      if (type == XCB_KEY_RELEASE) {
        released_at_[key.detail] = key.time;
        continue;
      }
      // The server repeats a held key as a release and a press at the same moment.
      if (const auto last = released_at_.find(key.detail);
          last != released_at_.end() && last->second == key.time) {
        continue;
      }
      const std::uint16_t held = key.state & ~(XCB_MOD_MASK_LOCK | num_lock_) & 0xff;
      for (const auto& [id, grab] : grabs_) {
        if (grab.keycode == key.detail && grab.modifiers == held) pressed_(id);
      }
    }
  }

  xcb_connection_t* connection_;
  xcb_window_t root_;
  std::uint16_t num_lock_;
  std::function<void(HotKeyId)> pressed_;
  QSocketNotifier notifier_;
  std::map<HotKeyId, Grab> grabs_;
  std::map<xcb_keycode_t, xcb_timestamp_t> released_at_;
};

}  // namespace

std::expected<std::unique_ptr<HotKeys>, ShortcutError> x11_hot_keys(
    std::function<void(HotKeyId)> pressed) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return failure(ShortcutError::Kind::BackendFailed, "the X server does not answer");
  }
  return std::make_unique<X11HotKeys>(connection, std::move(pressed));
}

}  // namespace weft::platform::qt
