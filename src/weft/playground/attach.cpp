/*
 * Decides whether a declared playground runs at all, then builds a `Live` from the declaration and
 * the application's own parts and hands it to the runtime inside a `Host`. A story that is asked
 * for opens before the stage is attached, so a failure leaves the runtime without one.
 */
#include "weft/playground/attach.h"

#include "base/folders.h"
#include "weft/playground/host.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/runtime.h"

namespace weft::playground {

bool hidden_by_env() {
  return base::environment_variable("WEFT_PLAYGROUND") == "0";
}

std::expected<void, std::string> attach(app::Description& description, runtime::Runtime& runtime,
                                        const AttachOptions& options) {
  // Taken out of the description even when nothing is attached, so a second call finds null and
  // does nothing.
  std::shared_ptr<Declaration> declared = std::exchange(description.playground, nullptr);
  if (!declared || !declared->enabled) return {};
  // Asking for a story overrides both the environment variable and the need for a live window.
  if (!options.story && (!options.live_window || hidden_by_env())) return {};
  Declaration declaration = std::move(*declared);
  // Either callback alone is enough to keep the declared widths as they are.
  if (options.live_window && !declaration.widths.load && !declaration.widths.save) {
    declaration.widths = widths::Widths::prefs(
        options.app_id.empty()
            ? (description.identifier.empty() ? description.title : description.identifier)
            : options.app_id);
  }
  const runtime::Application& application = runtime.hosted();
  Spec spec{.name = description.title,
            .remake = description.remake,
            .scenes = description.scenes,
            .view = application.view,
            .poll = application.poll};
  auto live = std::make_unique<Live>(std::move(declaration), std::move(spec), options.live_window);
  if (options.story) {
    const std::optional<std::string> name =
        options.story->empty() ? std::nullopt : std::optional(*options.story);
    if (auto opened = live->open_at(name, options.variant); !opened)
      return std::unexpected(opened.error());
    live->request({.kind = Request::Kind::Open, .name = name});
  }
  runtime.attach_stage(std::make_shared<Host>(std::move(live)));
  return {};
}

}  // namespace weft::playground
