#include "weft/runtime/paint/painter.h"

#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"

namespace weft::runtime {

bool Painter::paint() {
  records_ = {};
  records_.generation = tree_.generation();
  for (const Node& node : tree_.nodes()) {
    Inh inherited = node.parent ? records_.inherited[*node.parent] : Inh{};
    if (const ScrollState* state = node.parent ? scroll_.state_of(*node.parent) : nullptr) {
      inherited.scroll +=
          {static_cast<float>(state->x.offset), static_cast<float>(state->y.offset)};
    }
    const Rect box = node.rect.translated(-inherited.scroll);
    records_.ids.push_back(node.id);
    records_.boxes.push_back(box);
    records_.scales.push_back(1);
    records_.in_view.push_back(true);
    records_.inherited.push_back(inherited);
    if (node.handlers || node.input || node.focus->focusable)
      records_.hits.push_back({node.id, box});
  }
  return false;
}

void Painter::end_frame() {}

void Painter::forget(NodeId) {}

}  // namespace weft::runtime
