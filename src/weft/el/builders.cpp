// The element's handle, and its builders of identity, accessibility and children; the builders of
// each other kind have a file of their own.

#include <utility>

#include "weft/el/el.h"
#include "weft/el/el_data.h"

namespace weft::el {

// Each handle owns one heap-allocated `ElData`, and moving from a handle leaves its pointer null.
// The builders write through that pointer unchecked, so a moved-from handle may only be assigned
// to or destroyed. Rarely set fields go through `write()`, which creates the part or parts it from
// its clones first.
El::El() : data_(new ElData) {}

El& El::operator=(El&& other) noexcept {
  // `other` may be this element, or one that this element owns.
  ElData* taken = std::exchange(other.data_, nullptr);
  // The order matters: `taken` is already detached, so deleting the old tree can't free it even if
  // `other` lived inside that tree. On self-assignment `data_` is null by now, so nothing is
  // deleted and the pointer is put back.
  delete std::exchange(data_, taken);
  return *this;
}

// Out of line because `ElData` is incomplete where the header's inline destructor calls this.
void El::destroy(ElData* data) {
  delete data;
}

El El::clone() const {
  El copy;
  // Copies only the `ElParts` base; a field of `ElData` outside it has to be copied by hand below.
  static_cast<ElParts&>(*copy) = *data_;
  copy->key = data_->key;
  copy->children.reserve(data_->children.size());
  for (const El& child : data_->children) copy->children.push_back(child.clone());
  copy->memo_shared = data_->memo_shared;
  copy->has_virtual = data_->has_virtual;
  return copy;
}

El row() {
  return {};
}

El column() {
  return row().flex_column();
}

El spacer() {
  return row().grow();
}

El&& El::key(std::string key) {
  data_->key = std::move(key);
  return std::move(*this);
}

El&& El::label(std::string label) {
  data_->extras.write().label = std::move(label);
  return std::move(*this);
}

El&& El::help(std::string help) {
  if (help.empty() && !data_->extras) return std::move(*this);
  Extras& extras = data_->extras.write();
  extras.help = help.empty() ? std::nullopt : std::optional(std::move(help));
  // Clears the flag, so `help_if_elided()` must come after `help()` in a chain.
  extras.help_if_elided = false;
  return std::move(*this);
}

El&& El::help_if_elided() {
  data_->extras.write().help_if_elided = true;
  return std::move(*this);
}

El&& El::role(std::string_view role) {
  data_->role = role;
  return std::move(*this);
}

El&& El::level(std::uint32_t level) {
  data_->extras.write().a11y.level = level;
  return std::move(*this);
}

El&& El::expanded(bool expanded) {
  data_->extras.write().a11y.expanded = expanded;
  return std::move(*this);
}

El&& El::item_selected(bool item_selected) {
  data_->extras.write().a11y.item_selected = item_selected;
  return std::move(*this);
}

El&& El::unavailable(bool unavailable) {
  data_->extras.write().a11y.unavailable = unavailable;
  return std::move(*this);
}

El&& El::holds_modals() {
  data_->flags.holds_modals = true;
  return std::move(*this);
}

El&& El::inert(bool inert) {
  data_->flags.inert = inert;
  return std::move(*this);
}

El&& El::titlebar() {
  data_->flags.titlebar = true;
  return std::move(*this);
}

El&& El::ime_area() {
  data_->flags.ime_area = true;
  return std::move(*this);
}

El&& El::child(El child) {
  constexpr std::size_t kTypicalChildren = 4;
  // Read before the move below empties `child`, and only once: a flag set on the child later
  // doesn't reach this element from here.
  data_->has_virtual |= child->has_virtual;
  if (data_->children.empty()) data_->children.reserve(kTypicalChildren);
  data_->children.push_back(std::move(child));
  return std::move(*this);
}

El&& El::child(std::optional<El> child) {
  // `this->` is needed because the parameter hides the method's name.
  if (child) this->child(std::move(*child));
  return std::move(*this);
}

El&& El::children(std::vector<El> children) {
  if (data_->children.empty()) data_->children.reserve(children.size());
  for (El& each : children) child(std::move(each));
  return std::move(*this);
}

El&& El::trace_name(std::string_view name) {
  data_->extras.write().trace_name = name;
  return std::move(*this);
}

El&& El::trace_scope(std::string_view class_name, std::string_view host) {
  data_->extras.write().trace_scope = TraceScope{class_name, host};
  return std::move(*this);
}

El&& El::declare_motion(std::uint16_t rules) {
  // Calls add up: 0x01 and then 0x10 leave 0x11.
  data_->visual.cold.write().declared_motion |= rules;
  return std::move(*this);
}

}  // namespace weft::el
