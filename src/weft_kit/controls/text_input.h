#pragma once

#include <optional>
#include <string>

#include "weft/edit/text_edit.h"
#include "weft_kit/builder.h"

namespace weft_kit {

/// A single-line field around an input keyed "input". The application owns the text:
///
///     TextInput(app.name).on_edit(&App::name).placeholder("Name").build(kit).key("name")
class TextInput : public Control<TextInput> {
 public:
  explicit TextInput(const weft::edit::TextEdit& edit) : edit_(edit) {}

  /// Where edits go. Without it the text cannot be changed.
  TextInput&& on_edit(el::EditAccessor model) { return set(on_edit_, std::move(model)); }
  TextInput&& on_change(el::TxHandler handler) { return set(on_change_, std::move(handler)); }
  TextInput&& on_submit(el::TxHandler handler) { return set(on_submit_, std::move(handler)); }
  /// Asked before the input edits.
  TextInput&& on_key(el::KeyHandler handler) { return set(on_key_, std::move(handler)); }
  /// What the Clear or Copy button does; the field itself neither clears nor copies.
  TextInput&& on_action(el::TxHandler handler) { return set(on_action_, std::move(handler)); }

  TextInput&& placeholder(std::string text) { return set(placeholder_, std::move(text)); }
  /// The accessible name, when the placeholder would not do as one.
  TextInput&& label(std::string label) { return set(label_, std::move(label)); }
  TextInput&& secure() { return set(edit_, edit_.secure()); }
  TextInput&& font(TextStyle font) { return set(font_, std::move(font)); }
  TextInput&& icon(const Icon& icon) { return set(icon_, &icon); }
  TextInput&& icon_size(float size) { return set(icon_size_, size); }
  TextInput&& trailing(El element) { return set(trailing_, std::move(element)); }
  /// Nothing for the parent's full width.
  TextInput&& width(std::optional<float> width) { return set(width_, width); }
  TextInput&& height(float height) { return set(height_, height); }
  TextInput&& large(bool large = true) { return set(large_, large); }
  /// Without the box.
  TextInput&& bare(bool bare = true) { return set(bare_, bare); }
  TextInput&& clearable(bool clearable = true) { return set(clearable_, clearable); }
  /// Has no effect on a secure or a clearable field.
  TextInput&& copyable(bool copyable = true) { return set(copyable_, copyable); }
  TextInput&& invalid(bool invalid = true) { return set(invalid_, invalid); }

  El build(const Kit& kit);

 private:
  El input(const Kit& kit, const TextStyle& style);
  std::optional<El> action_button(const Kit& kit);

  weft::edit::TextEdit edit_;
  el::EditAccessor on_edit_;
  el::TxHandler on_change_;
  el::TxHandler on_submit_;
  el::KeyHandler on_key_;
  el::TxHandler on_action_;
  std::string placeholder_;
  std::optional<std::string> label_;
  std::optional<TextStyle> font_;
  std::optional<El> trailing_;
  const Icon* icon_ = nullptr;
  float icon_size_ = 16;
  std::optional<float> width_ = 280;
  std::optional<float> height_;
  bool large_ = false;
  bool bare_ = false;
  bool clearable_ = false;
  bool copyable_ = false;
  bool invalid_ = false;
};

struct FieldLook {
  ActionState state = ActionState::Normal;
  bool invalid = false;
  /// An input inside has the keyboard.
  bool focused = false;
  /// The alphas of the white gradient over the fill.
  float sheen_top = 0.06f;
  float sheen_bottom = 0.02f;
};

/// The box of a text field, for whatever else should look like one, such as a multi-line editor.
El field_shell(const Kit& kit, El field, FieldLook look);

}  // namespace weft_kit
