/*
 * Turns a window's description into a running runtime, and a tree of descriptions into a checked
 * flat list. `add_windows_for` has to run before `flatten`, which consumes the tree and sees only
 * the windows already in it. `make_runtime` then works on a single description: it finds the
 * scene, uses up `init`, applies the scene to the fresh state, and merges the host's settings with
 * the description's before `setup` runs.
 */
#include "weft/app/description.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "base/debug_quoted.h"
#include "base/try.h"
#include "weft/app/app_menu.h"
#include "weft/runtime/runtime.h"
#include "weft/text/text_system.h"

namespace weft::app {
namespace {

// No name gives a null pointer, which is a success without a scene; an unknown name is the error.
// The pointer leads into `scenes`, so it holds only while that vector is unchanged.
std::expected<const Scene*, std::string> find_scene(const std::vector<Scene>& scenes,
                                                    const std::optional<std::string>& name) {
  if (!name) return nullptr;
  const auto found = std::ranges::find(scenes, *name, &Scene::name);
  if (found != scenes.end()) return &*found;

  std::string message = "no scene " + base::debug_quoted(*name) + "; scenes: ";
  for (const Scene& scene : scenes) message += (&scene == scenes.data() ? "" : ", ") + scene.name;
  return std::unexpected(message);
}

runtime::Application make_application(Description& description, const Arguments& arguments) {
  base::require(static_cast<bool>(description.init), "an application starts only once");
  // `init` is emptied before it is called, so a second start fails the check above. The view and
  // hooks are copied and stay in the description.
  runtime::Application application = std::exchange(description.init, nullptr)(arguments);
  application.view = description.view;
  application.poll = description.poll;
  application.on_key = description.on_key;
  application.on_window_focus = description.on_window_focus;
  application.on_ime = description.on_ime;
  return application;
}

text::TextSystem make_text_system(const Description& description) {
  text::TextSystem text = text::TextSystem::for_window(description.fonts, description.families);
  if (description.glyph_option) {
    text::SmoothingOptions smoothing = text.smoothing();
    // Only the dilation is replaced; unset, the option leaves the text system's own smoothing as
    // it is.
    smoothing.dilate = *description.glyph_option;
    text.set_smoothing(smoothing);
  }
  return text;
}

void append_flattened(Description window, std::vector<Description>& list) {
  // The children are taken out before the window moves, so listed windows have an empty `windows`.
  // A main window with A (holding A1) and B gives main, A, A1, B.
  std::vector<Description> children = std::exchange(window.windows, {});
  list.push_back(std::move(window));
  for (Description& child : children) append_flattened(std::move(child), list);
}

}  // namespace

std::expected<std::unique_ptr<runtime::Runtime>, std::string> make_runtime(Description& description,
                                                                           const Start& start) {
  // Comes before `init` is taken, so an unknown scene leaves the description able to start.
  TRY_ASSIGN(const Scene* scene, find_scene(description.scenes, start.scene));
  runtime::Application application = make_application(description, start.arguments);
  if (scene) scene->apply(States{application.state});

  runtime::WindowSetup env = start.env;
  env.blend_srgb = description.srgb_blend;
  env.transparent = description.window_options.transparent;
  // Either side can turn this on: a false `tab_all` keeps the host's choice, while the
  // neighbouring fields are overwritten.
  env.full_keyboard_access |= description.tab_all;
  env.sizes_to_content = description.fit_content;

  const Waker waker = description.shared->setup_waker();
  runtime::Settings settings = start.settings;
  settings.title = description.title;
  settings.route_modifiers = description.route_modifiers;
  if (!settings.live_waker) settings.live_waker = waker;

  auto runtime = std::make_unique<runtime::Runtime>(
      std::move(application), env, std::move(settings), make_text_system(description));
  // The menu holds the shared cell weakly and so does not keep it alive. The reference to the
  // runtime survives the return, since only the owning pointer moves.
  runtime->post(runtime::host_command::SetAppMenu{
      [shared = std::weak_ptr(description.shared), &hosted = *runtime,
       standard = description.standard_menu, name = description.title](auto anchor) {
        return app_menu(shared, hosted, std::move(anchor), standard, name);
      }});
  if (description.setup) description.setup(*runtime, waker);
  return runtime;
}

void add_windows_for(Description& main, std::span<const Display> displays) {
  if (!main.windows_for) return;
  // Emptying the builder first makes a second call add nothing.
  auto build = std::exchange(main.windows_for, nullptr);
  for (Description& window : build(displays)) main.windows.push_back(std::move(window));
}

std::expected<std::vector<Description>, std::string> flatten(Description main) {
  std::vector<Description> list;
  append_flattened(std::move(main), list);
  std::unordered_set<std::string_view> keys;
  for (const Description& window : list) {
    // The views in `keys` point into `list`, which no longer grows here. Two windows left with the
    // default key "main" fail at the second.
    if (window.key.empty() || !keys.insert(window.key).second) {
      return std::unexpected("empty or duplicate window key: " + base::debug_quoted(window.key));
    }
  }
  return list;
}

}  // namespace weft::app
