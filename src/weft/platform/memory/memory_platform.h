#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "weft/platform/clipboard.h"
#include "weft/platform/platform.h"

// A desktop that lives in memory, for running window hosts in tests. Its clock moves only when a
// test advances it or when `wait` has nothing to deliver before its deadline, so nothing sleeps.
namespace weft::platform::memory {

class MemoryPlatform;

/// A clipboard that other applications share with this one.
class MemoryClipboard final : public Clipboard {
 public:
  std::uint64_t change_count() override { return changes_; }
  bool write(std::vector<Flavour> flavours) override;
  bool clear() override;
  std::optional<base::WipingString> read(std::string_view type) override;

  /// As another application would put it there.
  void replace(std::vector<Flavour> flavours);
  const std::vector<Flavour>& flavours() const { return flavours_; }

  // While set, the desktop refuses that operation.
  bool refuse_writes = false;
  bool refuse_clears = false;
  bool refuse_reads = false;

 private:
  std::vector<Flavour> flavours_;
  std::uint64_t changes_ = 0;
};

/// One window, which keeps what it was last told. Showing, hiding and resizing it report
/// themselves as a desktop would, through the platform's next `wait`.
class MemoryWindow final : public Window {
 public:
  MemoryWindow(MemoryPlatform& platform, WindowId id, const WindowAttributes& attributes);
  ~MemoryWindow() override;

  WindowId id() const override { return id_; }
  std::uint32_t number() const override { return id_; }
  /// There is no GPU here: canvases for these windows draw nowhere.
  std::expected<gpu::Surface, std::string> create_surface(const gpu::Instance&) override {
    return std::unexpected("a window in memory has no surface");
  }

  Rect frame() const override { return frame_; }
  Edges decoration() const override { return {}; }
  float scale() const override;
  Display display() const override;
  TitlebarMetrics titlebar() const override { return {}; }
  void set_frame(Rect content) override;

  void show(bool take_focus) override;
  void hide() override;
  void focus() override;
  void minimize() override;
  void toggle_maximized() override { maximized_ = !maximized_; }
  void start_move() override {}
  void set_title(const std::string& title) override { attributes_.title = title; }
  void set_stacking(Stacking stacking) override { attributes_.stacking = stacking; }
  void set_in_task_bar(bool shown) override { attributes_.in_task_bar = shown; }
  /// Fades evenly, on the platform's clock.
  void set_opacity(float alpha, double seconds) override;
  void set_click_through(bool on) override;
  float opacity() const;
  bool click_through() const { return attributes_.click_through; }
  /// How often it changed.
  int click_through_changes() const { return click_through_changes_; }

  void set_cursor(const Cursor& cursor) override { cursor_ = cursor; }
  void set_text_input(const TextInput& input, bool restart) override {
    text_input_ = input;
    if (restart) ++text_input_restarts_;
  }
  /// On only while shown, and where the platform's capabilities say it can be.
  bool set_secure_input(bool on) override;
  /// Only where the platform's capabilities have them.
  std::optional<TooltipTag> add_tooltip(Rect area, const std::string& text) override;
  void remove_tooltip(TooltipTag tag) override { tooltips_.erase(tag); }
  struct Tooltip {
    Rect area;
    std::string text;
  };
  const std::map<TooltipTag, Tooltip>& tooltips() const { return tooltips_; }
  /// How many were ever added.
  int tooltips_added() const { return static_cast<int>(last_tooltip_); }

  /// Only where the platform's capabilities have them, and of glass only where they say so.
  std::optional<MaterialView> add_material(MaterialStyle style) override;
  void set_material_alpha(MaterialView view, float alpha) override;
  void set_material_shape(MaterialView view, Rect frame, float radius, bool continuous) override;
  void remove_material(MaterialView view) override { materials_.erase(view); }
  void set_presents_with_transaction(bool on) override { presents_with_transaction_ = on; }
  bool wants_access_tree() const override { return access_wanted_; }
  void set_access_tree(const access::Tree& tree) override {
    access_tree_ = tree;
    ++access_trees_;
  }
  /// As assistive technology coming or going would; `AccessWanted` follows.
  void set_access_wanted(bool wanted);
  const access::Tree& access_tree() const { return access_tree_; }
  /// How many times a tree was handed over.
  int access_trees() const { return access_trees_; }
  void begin_transaction() override;
  void commit_transaction() override;
  struct Material {
    MaterialStyle style = MaterialStyle::Effect;
    float alpha = 0;
    Rect frame{};
    float radius = 0;
    bool continuous = false;
    /// How often each was set.
    int alphas_set = 0;
    int shapes_set = 0;

    bool operator==(const Material&) const = default;
  };
  const std::map<MaterialView, Material>& materials() const { return materials_; }
  /// How many were ever added.
  int materials_added() const { return static_cast<int>(last_material_); }
  bool presents_with_transaction() const { return presents_with_transaction_; }
  bool in_transaction() const { return in_transaction_; }
  int transactions() const { return transactions_; }

  void refresh_shadow() override { ++shadow_refreshes_; }
  int shadow_refreshes() const { return shadow_refreshes_; }

  /// Only where the platform has a global menu bar.
  bool set_global_menu(const popup_menu::PopupMenu& menu, std::uint64_t version) override;
  const std::optional<popup_menu::PopupMenu>& global_menu() const { return global_menu_; }
  /// Of the menus offered last.
  std::uint64_t global_menu_version() const { return global_menu_version_; }
  int global_menus_offered() const { return global_menus_offered_; }

  /// Where the platform has a refresh rate for ticks.
  bool has_frame_ticks() const override;
  void set_frame_ticks(bool on) override {
    if (std::exchange(ticking_, on) != on) ++tick_switches_;
  }
  bool ticking() const { return ticking_; }
  /// How often the ticks were started or stopped.
  int tick_switches() const { return tick_switches_; }

  void open_menu(const popup_menu::PopupMenu& menu, Point location, float min_width,
                 bool dark) override;
  void open_dialog(file_dialog::FileDialogKind kind,
                   const file_dialog::FileDialogOptions& options) override;
  void close_menu_and_dialog() override;
  /// Keeps the item until the test ends the drag with `DragEnded`.
  void start_drag(const drag_out::DragItem& item, std::optional<std::vector<std::uint8_t>> image,
                  Size size, Point hot_spot) override {
    drags_.push_back(item);
    drag_images_.push_back({std::move(image), size, hot_spot});
  }
  /// What each drag showed under the pointer.
  struct DragShown {
    std::optional<std::vector<std::uint8_t>> image;
    Size size;
    Point hot_spot;
  };
  const std::vector<DragShown>& drag_images() const { return drag_images_; }
  const std::vector<drag_out::DragItem>& drags() const { return drags_; }

  const WindowAttributes& attributes() const { return attributes_; }
  bool shown() const { return shown_; }
  bool minimized() const { return minimized_; }
  bool maximized() const { return maximized_; }
  void show_about(const std::string& name) override { abouts_.push_back(name); }
  /// The names of the about boxes shown, in order.
  const std::vector<std::string>& abouts() const { return abouts_; }
  const Cursor& cursor() const { return cursor_; }
  const TextInput& text_input() const { return text_input_; }
  /// How often the input method was told to forget its composition.
  int text_input_restarts() const { return text_input_restarts_; }
  bool secure_input() const { return secure_input_; }
  /// How often it was turned on.
  int secure_input_grabs() const { return secure_input_grabs_; }
  const std::optional<popup_menu::PopupMenu>& menu() const { return menu_; }
  const std::optional<file_dialog::FileDialogKind>& dialog() const { return dialog_; }

 private:
  void report_size();

  MemoryPlatform& platform_;
  WindowId id_;
  WindowAttributes attributes_;
  Rect frame_;
  bool shown_ = false;
  bool minimized_ = false;
  bool maximized_ = false;
  Cursor cursor_{};
  TextInput text_input_{};
  int text_input_restarts_ = 0;
  std::vector<std::string> abouts_;
  bool secure_input_ = false;
  bool ticking_ = false;
  int tick_switches_ = 0;
  std::map<TooltipTag, Tooltip> tooltips_;
  std::optional<popup_menu::PopupMenu> global_menu_;
  std::uint64_t global_menu_version_ = 0;
  int global_menus_offered_ = 0;
  struct Fade {
    float from = 1;
    float to = 1;
    double start = 0;
    double seconds = 0;
  };
  Fade fade_{};
  int click_through_changes_ = 0;
  bool access_wanted_ = false;
  access::Tree access_tree_;
  int access_trees_ = 0;
  std::map<MaterialView, Material> materials_;
  MaterialView last_material_ = 0;
  bool presents_with_transaction_ = false;
  bool in_transaction_ = false;
  int transactions_ = 0;
  int shadow_refreshes_ = 0;
  TooltipTag last_tooltip_ = 0;
  std::vector<DragShown> drag_images_;
  std::vector<drag_out::DragItem> drags_;
  int secure_input_grabs_ = 0;
  std::optional<popup_menu::PopupMenu> menu_;
  std::optional<file_dialog::FileDialogKind> dialog_;
};

/// Main thread only, apart from `main_queue`.
class MemoryPlatform final : public Platform {
 public:
  explicit MemoryPlatform(Display display = {.id = 1,
                                             .frame = {0, 0, 1440, 900},
                                             .work_area = {0, 0, 1440, 900},
                                             .scale = 1,
                                             .refresh_hz = 60});
  ~MemoryPlatform() override;

  double now() const override { return now_; }
  /// Runs the main queue's tasks, then answers the events waiting. When there were neither, the
  /// clock jumps to the deadline, though never past the horizon; with neither a deadline nor a
  /// horizon, the platform counts a rest and answers nothing.
  std::vector<Event> wait(std::optional<double> deadline) override;
  std::shared_ptr<MainQueue> main_queue() override { return main_queue_; }

  Capabilities capabilities() const override { return capabilities_; }
  Settings settings() override { return settings_; }
  std::vector<Display> displays() const override { return {display_}; }
  Point pointer_position() const override { return pointer_; }
  bool left_button_down() const override { return left_down_; }

  std::expected<std::unique_ptr<Window>, std::string> create_window(
      const WindowAttributes& attributes) override;
  Clipboard& clipboard() override { return clipboard_; }
  bool open_url(const std::string& url) override;
  void set_icon(std::string_view encoded) override { icon_ = std::string(encoded); }
  /// `wait` takes what they send.
  void listen_for_handoffs(handoff::Listener listener) override { handoffs_ = std::move(listener); }
  /// Unsupported unless `hot_keys_supported`.
  std::expected<std::unique_ptr<HotKeys>, shortcuts::ShortcutError> hot_keys() override;

  // What a test does as the desktop and the user.

  void advance(double seconds) { now_ += seconds; }
  /// How far `wait` may move the clock by itself.
  void set_horizon(std::optional<double> horizon) { horizon_ = horizon; }
  /// Delivered by the next `wait`, stamped with the time now.
  void push(WindowId window, Event::What what);
  void change_settings(const Settings& settings);
  /// Nothing once the window has been destroyed.
  MemoryWindow* window(WindowId id) const;
  /// The last one made that still exists.
  MemoryWindow* last_window() const;

  /// How often `wait` had neither events nor a deadline.
  int rests() const { return rests_; }
  const std::vector<std::string>& opened_urls() const { return opened_urls_; }
  void set_capabilities(const Capabilities& capabilities) { capabilities_ = capabilities; }
  /// Windows that ask for ticks get one at every refresh of this rate, aligned to its period.
  void set_tick_rate(std::optional<double> hertz) { tick_rate_ = hertz; }
  /// While set, windows that ask for ticks get none, and are not told.
  bool withhold_ticks = false;
  void move_pointer(Point point) { pointer_ = point; }
  /// As the user presses or releases it, anywhere.
  void set_left_button(bool down) { left_down_ = down; }
  MemoryClipboard& memory_clipboard() { return clipboard_; }

  /// A global menu bar takes the windows' menus.
  bool global_menu_bar = false;

  // The desktop's global hot keys.
  bool hot_keys_supported = true;
  /// Held by other applications.
  std::vector<shortcuts::Shortcut> other_clients_hot_keys;
  /// What this process holds now.
  const std::map<HotKeyId, shortcuts::Shortcut>& hot_keys_held() const { return hot_keys_held_; }
  /// As the user would press it; answers whether this process held it.
  bool press_hot_key(const shortcuts::Shortcut& chord);

 private:
  friend class MemoryWindow;
  friend class MemoryHotKeys;

  double now_ = 1000;
  std::optional<double> horizon_;
  std::optional<double> tick_rate_;
  Display display_;
  Capabilities capabilities_{};
  Settings settings_{};
  Point pointer_{};
  bool left_down_ = false;
  MemoryClipboard clipboard_;
  std::deque<Event> events_;
  std::shared_ptr<MainQueue> main_queue_;
  std::map<WindowId, MemoryWindow*> windows_;
  WindowId last_window_id_ = 0;
  std::vector<std::string> opened_urls_;
  std::map<HotKeyId, shortcuts::Shortcut> hot_keys_held_;
  std::optional<handoff::Listener> handoffs_;
  std::string icon_;
  int rests_ = 0;
};

}  // namespace weft::platform::memory
