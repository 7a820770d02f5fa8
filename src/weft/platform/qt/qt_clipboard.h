#pragma once

#include <QMimeData>
#include <QPointer>

#include "weft/platform/clipboard.h"

namespace weft::platform::qt {

class QtClipboard final : public Clipboard {
 public:
  QtClipboard() = default;
  QtClipboard(const QtClipboard&) = delete;
  QtClipboard& operator=(const QtClipboard&) = delete;
  /// Takes a secret off the clipboard before Qt can offer it to a clipboard manager.
  ~QtClipboard() override;

  std::uint64_t change_count() override;
  bool write(std::vector<Flavour> flavours) override;
  bool clear() override;
  std::optional<base::WipingString> read(std::string_view type) override;

 private:
  bool shows_our_offer() const;

  /// Qt deletes it when something else takes the clipboard.
  QPointer<QMimeData> offer_;
  bool offering_ = false;
  std::uint64_t change_count_ = 0;
};

}  // namespace weft::platform::qt
