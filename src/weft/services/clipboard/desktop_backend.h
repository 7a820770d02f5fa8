#pragma once

#include <memory>

#include "weft/services/clipboard/core.h"

namespace weft::platform {
class Clipboard;
class MainQueue;
}  // namespace weft::platform

namespace weft::clipboard {

/// The desktop's clipboard, for a thread other than the main one. Flavours are encoded, decoded and
/// limited here; only the raw exchange hops to the main thread. Once the queue is closed,
/// everything fails without touching `clipboard`.
class DesktopBackend final : public Backend {
 public:
  DesktopBackend(platform::Clipboard& clipboard, std::shared_ptr<platform::MainQueue> main)
      : clipboard_(clipboard), main_(std::move(main)) {}

  std::optional<ChangeCount> change_count() override;
  std::expected<ChangeCount, std::string> write(const ClipboardWrite& write) override;
  bool clear(ChangeCount expected) override;
  std::optional<ClipboardContent> read(PasteForms forms) override;

 private:
  platform::Clipboard& clipboard_;
  std::shared_ptr<platform::MainQueue> main_;
};

}  // namespace weft::clipboard
