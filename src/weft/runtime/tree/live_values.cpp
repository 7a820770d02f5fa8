#include "weft/runtime/tree/live_values.h"

namespace weft::runtime {

Color LiveValues::fill_of(const Node& node) const {
  const Color* live = lookup(fills, node.id);
  return live ? *live : node.visual.fill;
}

const LiveText* LiveValues::live_text_of(const Node& node) const {
  if (texts.empty() || !node.text->live) return nullptr;
  const LiveText* live = lookup(texts, node.id);
  return live && live->over.same_object(node.text) ? live : nullptr;
}

const Cold<el::TextSpec>& LiveValues::shown_text(const Node& node) const {
  const LiveText* live = live_text_of(node);
  return live ? live->text : node.text;
}

const weft::text::LayoutRef& LiveValues::shown_layout(const Node& node) const {
  const LiveText* live = live_text_of(node);
  return live ? live->layout : node.layout;
}

const weft::text::RunLayoutRef& LiveValues::shown_run_layout(const Node& node) const {
  static const weft::text::RunLayoutRef none;
  return live_text_of(node) ? none : node.run_layout;
}

const std::optional<Elision>& LiveValues::shown_elision(const Node& node) const {
  static const std::optional<Elision> none;
  return live_text_of(node) ? none : node.elision;
}

}  // namespace weft::runtime
