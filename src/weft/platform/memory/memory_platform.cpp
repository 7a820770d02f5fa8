#include "weft/platform/memory/memory_platform.h"

#include <algorithm>
#include <cmath>
#include <ranges>
#include <utility>

#include "base/fatal.h"
#include "weft/platform/main_queue.h"

namespace weft::platform::memory {

// The clipboard.

bool MemoryClipboard::write(std::vector<Flavour> flavours) {
  if (refuse_writes) return false;
  replace(std::move(flavours));
  return true;
}

bool MemoryClipboard::clear() {
  if (refuse_clears) return false;
  replace({});
  return true;
}

std::optional<base::WipingString> MemoryClipboard::read(std::string_view type) {
  if (refuse_reads) return std::nullopt;
  const auto found = std::ranges::find(flavours_, type, &Flavour::type);
  if (found == flavours_.end()) return std::nullopt;
  return base::WipingString(found->bytes.view());
}

void MemoryClipboard::replace(std::vector<Flavour> flavours) {
  flavours_ = std::move(flavours);
  ++changes_;
}

// A window.

MemoryWindow::MemoryWindow(MemoryPlatform& platform, WindowId id,
                           const WindowAttributes& attributes)
    : platform_(platform),
      id_(id),
      attributes_(attributes),
      frame_(Rect::at({80, 60}, attributes.size)) {
  platform_.windows_[id_] = this;
}

MemoryWindow::~MemoryWindow() {
  platform_.windows_.erase(id_);
}

std::optional<TooltipTag> MemoryWindow::add_tooltip(Rect area, const std::string& text) {
  if (!platform_.capabilities().native_tooltips) return std::nullopt;
  tooltips_[++last_tooltip_] = {area, text};
  return last_tooltip_;
}

void MemoryWindow::set_opacity(float alpha, double seconds) {
  fade_ = {opacity(), alpha, platform_.now(), seconds};
}

float MemoryWindow::opacity() const {
  const double done = fade_.seconds > 0 ? (platform_.now() - fade_.start) / fade_.seconds : 1;
  if (done >= 1) return fade_.to;
  return fade_.from + (fade_.to - fade_.from) * static_cast<float>(std::max(done, 0.0));
}

void MemoryWindow::set_access_wanted(bool wanted) {
  access_wanted_ = wanted;
  platform_.push(id_, event::AccessWanted{});
}

void MemoryWindow::set_click_through(bool on) {
  click_through_changes_ += attributes_.click_through != on;
  attributes_.click_through = on;
}

std::optional<MaterialView> MemoryWindow::add_material(MaterialStyle style) {
  const Capabilities capabilities = platform_.capabilities();
  if (!capabilities.native_materials) return std::nullopt;
  if (style == MaterialStyle::Glass && !capabilities.glass_materials) return std::nullopt;
  materials_[++last_material_] = {.style = style};
  return last_material_;
}

void MemoryWindow::set_material_alpha(MaterialView view, float alpha) {
  Material& material = materials_.at(view);
  material.alpha = alpha;
  ++material.alphas_set;
}

void MemoryWindow::set_material_shape(MaterialView view, Rect frame, float radius,
                                      bool continuous) {
  Material& material = materials_.at(view);
  material.frame = frame;
  material.radius = radius;
  material.continuous = continuous;
  ++material.shapes_set;
}

void MemoryWindow::begin_transaction() {
  base::require(!in_transaction_, "transactions of a window do not nest");
  in_transaction_ = true;
}

void MemoryWindow::commit_transaction() {
  base::require(in_transaction_, "a window commits only the transaction it began");
  in_transaction_ = false;
  ++transactions_;
}

bool MemoryWindow::set_global_menu(const popup_menu::PopupMenu& menu, std::uint64_t version) {
  if (!platform_.global_menu_bar) return false;
  global_menu_ = menu;
  global_menu_version_ = version;
  ++global_menus_offered_;
  return true;
}

bool MemoryWindow::has_frame_ticks() const {
  return platform_.tick_rate_.has_value();
}

float MemoryWindow::scale() const {
  return platform_.display_.scale;
}

Display MemoryWindow::display() const {
  return platform_.display_;
}

void MemoryWindow::set_frame(Rect content) {
  Size size = content.size();
  size.width = std::max(size.width, attributes_.min_size.width);
  size.height = std::max(size.height, attributes_.min_size.height);
  if (attributes_.max_size) {
    size.width = std::min(size.width, attributes_.max_size->width);
    size.height = std::min(size.height, attributes_.max_size->height);
  }
  const bool resized = size != frame_.size();
  frame_ = Rect::at(content.origin(), size);
  platform_.push(id_, event::Moved{});
  if (resized) report_size();
}

void MemoryWindow::report_size() {
  platform_.push(id_, event::Resized{frame_.size(), scale()});
}

void MemoryWindow::show(bool take_focus) {
  if (shown_ && !minimized_) return;
  shown_ = true;
  minimized_ = false;
  report_size();
  platform_.push(id_, event::Occluded{false});
  if (take_focus) platform_.push(id_, event::Focused{true});
}

bool MemoryWindow::set_secure_input(bool on) {
  const bool was =
      std::exchange(secure_input_, on && shown_ && platform_.capabilities().secure_input);
  secure_input_grabs_ += secure_input_ && !was;
  return secure_input_;
}

void MemoryWindow::hide() {
  secure_input_ = false;
  if (!std::exchange(shown_, false)) return;
  platform_.push(id_, event::Occluded{true});
}

void MemoryWindow::focus() {
  if (!shown_) return;
  if (std::exchange(minimized_, false)) platform_.push(id_, event::Occluded{false});
  platform_.push(id_, event::Focused{true});
}

void MemoryWindow::minimize() {
  if (!shown_ || std::exchange(minimized_, true)) return;
  platform_.push(id_, event::Focused{false});
  platform_.push(id_, event::Occluded{true});
}

void MemoryWindow::open_menu(const popup_menu::PopupMenu& menu, Point, float, bool) {
  menu_ = menu;
}

void MemoryWindow::open_dialog(file_dialog::FileDialogKind kind,
                               const file_dialog::FileDialogOptions&) {
  dialog_ = kind;
}

void MemoryWindow::close_menu_and_dialog() {
  menu_.reset();
  dialog_.reset();
}

// The desktop.

MemoryPlatform::MemoryPlatform(Display display)
    : display_(display), main_queue_(std::make_shared<MainQueue>()) {}

MemoryPlatform::~MemoryPlatform() {
  main_queue_->close();
}

std::vector<Event> MemoryPlatform::wait(std::optional<double> deadline) {
  const bool woken = main_queue_->run_pending();
  if (handoffs_) {
    for (const handoff::Message& message : handoffs_->take()) {
      for (const std::string& url : message.urls) push(0, event::OpenUrl{url});
      push(0, event::Reopen{});
    }
  }
  if (events_.empty() && !woken) {
    const std::optional<double> until = !deadline  ? horizon_
                                        : horizon_ ? std::min(*deadline, *horizon_)
                                                   : deadline;
    const auto ticking = [](const auto& entry) { return entry.second->ticking(); };
    if (tick_rate_ && !withhold_ticks && std::ranges::any_of(windows_, ticking)) {
      const double period = 1 / *tick_rate_;
      const double tick = (std::floor(now_ / period + 1e-9) + 1) * period;
      if (!until || tick <= *until) {
        now_ = std::max(now_, tick);
        for (const auto& [id, window] : windows_) {
          if (window->ticking()) push(id, event::FrameTick{tick + period, period});
        }
      }
    }
    if (events_.empty()) {
      if (!deadline) ++rests_;
      if (until) now_ = std::max(now_, *until);
    }
  }
  std::vector<Event> events(std::make_move_iterator(events_.begin()),
                            std::make_move_iterator(events_.end()));
  events_.clear();
  return events;
}

std::expected<std::unique_ptr<Window>, std::string> MemoryPlatform::create_window(
    const WindowAttributes& attributes) {
  return std::make_unique<MemoryWindow>(*this, ++last_window_id_, attributes);
}

namespace {

using shortcuts::ShortcutError;

}  // namespace

class MemoryHotKeys final : public HotKeys {
 public:
  explicit MemoryHotKeys(MemoryPlatform& platform) : platform_(platform) {}
  ~MemoryHotKeys() override {
    for (const HotKeyId id : mine_) platform_.hot_keys_held_.erase(id);
  }

  std::expected<void, ShortcutError> add(HotKeyId id, const shortcuts::Shortcut& chord) override {
    const auto held = [&](const shortcuts::Shortcut& other) { return other == chord; };
    if (std::ranges::any_of(platform_.other_clients_hot_keys, held) ||
        std::ranges::any_of(platform_.hot_keys_held_ | std::views::values, held)) {
      return std::unexpected(ShortcutError{ShortcutError::Kind::AlreadyRegistered});
    }
    platform_.hot_keys_held_.emplace(id, chord);
    mine_.push_back(id);
    return {};
  }
  std::expected<void, ShortcutError> remove(HotKeyId id) override {
    if (std::erase(mine_, id) == 0)
      return std::unexpected(ShortcutError{ShortcutError::Kind::UnknownRegistration});
    platform_.hot_keys_held_.erase(id);
    return {};
  }

 private:
  MemoryPlatform& platform_;
  std::vector<HotKeyId> mine_;
};

std::expected<std::unique_ptr<HotKeys>, ShortcutError> MemoryPlatform::hot_keys() {
  if (!hot_keys_supported) return std::unexpected(ShortcutError{ShortcutError::Kind::Unsupported});
  return std::make_unique<MemoryHotKeys>(*this);
}

bool MemoryPlatform::press_hot_key(const shortcuts::Shortcut& chord) {
  for (const auto& [id, held] : hot_keys_held_) {
    if (held != chord) continue;
    push(0, event::HotKey{id});
    return true;
  }
  return false;
}

bool MemoryPlatform::open_url(const std::string& url) {
  opened_urls_.push_back(url);
  return true;
}

void MemoryPlatform::push(WindowId window, Event::What what) {
  events_.push_back({.window = window, .what = std::move(what), .time = now_});
}

void MemoryPlatform::change_settings(const Settings& settings) {
  settings_ = settings;
  push(0, event::SettingsChanged{});
}

MemoryWindow* MemoryPlatform::window(WindowId id) const {
  const auto found = windows_.find(id);
  return found == windows_.end() ? nullptr : found->second;
}

MemoryWindow* MemoryPlatform::last_window() const {
  return windows_.empty() ? nullptr : windows_.rbegin()->second;
}

}  // namespace weft::platform::memory
