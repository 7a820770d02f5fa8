#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "weft_kit/controls/acts.h"
#include "weft_kit/controls/skin.h"

namespace weft_kit {

/// A tooltip: the help (or without one, the label) and the keycaps of a shortcut such as
/// "cmd+enter". A label alone needs no tooltip. A shortcut that does not read is shown as it is.
std::optional<std::string> compose_help(const std::optional<std::string>& help,
                                        std::string_view label, std::string_view shortcut);

template <class Self>
class ButtonBase : public Control<Self> {
 public:
  /// Adds to the acts.
  Self&& on_press(el::TxHandler handler) {
    acts_.press(std::move(handler));
    return static_cast<Self&&>(*this);
  }
  /// What the button attaches to itself while enabled, after what it was given before.
  Self&& acts(Acts acts) {
    acts_.add([more = std::move(acts)](El button) mutable {
      return std::move(more).apply(std::move(button), true);
    });
    return static_cast<Self&&>(*this);
  }
  Self&& help(std::string help) { return this->set(help_, std::move(help)); }
  /// Only a hint in the tooltip; it binds no key.
  Self&& shortcut(std::string shortcut) { return this->set(shortcut_, std::move(shortcut)); }
  /// 16, 20, 24, 28 or 36 points high.
  Self&& size(ControlSize size) { return this->set(size_, size); }
  /// Another scale, which ends at `Medium`: 24 to 32 points high, or 20 to 28 for an icon alone.
  Self&& roomy(bool roomy = true) { return this->set(roomy_, roomy); }
  /// Shows a ghost button as switched on.
  Self&& active(bool active = true) { return this->set(active_, active); }

 protected:
  ButtonBase(std::string label, const Icon* icon, ControlSize size)
      : label_(std::move(label)), icon_(icon), size_(size) {}

  std::string label_;
  const Icon* icon_;
  ControlSize size_;
  Acts acts_;
  std::optional<std::string> help_;
  std::string shortcut_;
  bool roomy_ = false;
  bool active_ = false;
};

///     Button("Save").variant(ButtonVariant::Submit).on_press(&App::save).build(kit).key("save")
class Button : public ButtonBase<Button> {
 public:
  explicit Button(std::string label) : ButtonBase(std::move(label), nullptr, ControlSize::Medium) {}

  Button&& icon(const Icon& icon) { return set(icon_, &icon); }
  Button&& variant(ButtonVariant variant) { return set(variant_, variant); }
  /// A change of the label rolls in letter by letter. The key must be unique in the thread.
  Button&& rolling(std::string key) { return set(label_mode_, Rolling{std::move(key)}); }
  /// Draws the label with `make`, given the style and colour that the text would have. The text
  /// stays the accessible label and the tooltip's.
  Button&& custom_label(std::move_only_function<El(const TextStyle&, Color)> make) {
    return set(label_mode_, std::move(make));
  }

  El build(const Kit& kit);

 private:
  TextStyle label_style(const Kit& kit) const;
  El label_element(const Kit& kit, Color color);

  struct Rolling {
    std::string key;
  };
  using Custom = std::move_only_function<El(const TextStyle&, Color)>;

  ButtonVariant variant_ = ButtonVariant::Neutral;
  /// Plain text, rolling text, or the application's own element.
  std::variant<std::monostate, Rolling, Custom> label_mode_;
};

/// In points, on the ordinary scale.
float icon_button_side(ControlSize size);

enum class IconButtonVariant : std::uint8_t { Neutral, Submit, SubmitAlt, Ghost, GhostMuted };

class IconButton : public ButtonBase<IconButton> {
 public:
  explicit IconButton(const Icon& icon) : ButtonBase({}, &icon, ControlSize::Small) {}

  /// The accessible name.
  IconButton&& label(std::string label) { return set(label_, std::move(label)); }
  IconButton&& variant(IconButtonVariant variant) { return set(variant_, variant); }

  El build(const Kit& kit);

 private:
  Skin look(const Kit& kit) const;

  IconButtonVariant variant_ = IconButtonVariant::GhostMuted;
};

}  // namespace weft_kit
