#include "weft/window/desktop/run.h"

namespace weft::window {

std::expected<void, std::string> run(app::Description, const Options&) {
  return std::unexpected("event loop: this build has no window system");
}

}  // namespace weft::window
