#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/wiping_string.h"

namespace weft::platform {

namespace mime {
/// Always UTF-8 here, whatever the desktop exchanges.
inline constexpr std::string_view text = "text/plain";
inline constexpr std::string_view html = "text/html";
inline constexpr std::string_view rtf = "text/rtf";
inline constexpr std::string_view png = "image/png";
inline constexpr std::string_view uri_list = "text/uri-list";
/// With the value "secret", asks clipboard histories to look away.
inline constexpr std::string_view password_hint = "x-kde-passwordManagerHint";
}  // namespace mime

struct Flavour {
  /// One of `mime`.
  std::string_view type;
  base::WipingString bytes;
};

/// The desktop's clipboard as raw bytes. Main thread only.
class Clipboard {
 public:
  virtual ~Clipboard() = default;

  /// Moves whenever this process writes or clears it, and when another takes it over.
  virtual std::uint64_t change_count() = 0;
  /// Both answer whether the desktop agreed. What carries the password hint does not outlive the
  /// process.
  virtual bool write(std::vector<Flavour> flavours) = 0;
  virtual bool clear() = 0;
  /// May wait for the application that owns the clipboard.
  virtual std::optional<base::WipingString> read(std::string_view type) = 0;
};

}  // namespace weft::platform
