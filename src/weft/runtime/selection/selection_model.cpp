#include "weft/runtime/selection/selection_model.h"

namespace weft::runtime {

std::vector<SelectionRange> SelectionModel::ranges() const {
  return {};
}

std::shared_ptr<const el::TextSelection> SelectionModel::snapshot() const {
  return {};
}

std::vector<action::SelectionChange> SelectionModel::take_changes() {
  return {};
}

void SelectionModel::apply_request(const el::SelectRequest&) {}

bool SelectionModel::select_all() {
  return false;
}

bool SelectionModel::copy(el::Tx&) {
  return false;
}

void SelectionModel::press(std::optional<NodeIndex>, Point) {}

bool SelectionModel::dragging() const {
  return false;
}

void SelectionModel::drag_to(Point) {}

void SelectionModel::end_drag() {}

bool SelectionModel::collapsed() const {
  return true;
}

std::optional<NodeIndex> SelectionModel::drag_holder() const {
  return std::nullopt;
}

std::optional<std::string> SelectionModel::select_for_menu(NodeIndex, Point) {
  return std::nullopt;
}

void SelectionModel::focus_moving(const KeyPath&, bool) {}

void SelectionModel::after_commit() {}

}  // namespace weft::runtime
