#pragma once

#include <optional>

#include "weft/core/color.h"
#include "weft/el/cold.h"
#include "weft/el/text_spec.h"
#include "weft/runtime/tree/node.h"
#include "weft/runtime/tree/node_index.h"
#include "weft/text/layout.h"
#include "weft/text/run.h"

namespace weft::runtime {

/// A live text as the latch last showed it in place of a node's own.
struct LiveText {
  /// The node's own text that the live one stands in for; a node with another text, such as the
  /// next commit's, shows its own.
  Cold<el::TextSpec> over;
  /// The live content, with the node's case applied.
  Cold<el::TextSpec> text;
  /// Unwrapped and uncut, so a live text has neither a run layout nor an elision.
  weft::text::LayoutRef layout;
};

/// What the live latch has shown of the committed nodes' live values since their commit, beside
/// the tree, whose nodes keep what the view gave them. The latch writes it and carries it through
/// the commits that keep a binding's source or a node's text; paint, selection, motion and tooling
/// read what a node shows here.
struct LiveValues {
  /// By node id: the colour that a fill binding last gave the node.
  NodeMap<Color> fills;
  /// By node id: the live text that the node shows.
  NodeMap<LiveText> texts;

  /// The node's fill as shown: its live fill, or else the view's. Paint asks for every node, and
  /// most windows have no live fill, so that case costs no call.
  Color fill_of(const Node& node) const {
    return fills.empty() ? node.visual.fill : live_fill_of(node);
  }

  /// The live text that stands in for the node's own, if any; at no call's cost for a text that
  /// is not live.
  const LiveText* live_text_of(const Node& node) const {
    return texts.empty() || !node.text->live ? nullptr : lookup_live_text(node);
  }
  /// The node's text as shown: its live text, or else the view's.
  const Cold<el::TextSpec>& shown_text(const Node& node) const {
    const LiveText* live = live_text_of(node);
    return live ? live->text : node.text;
  }
  const weft::text::LayoutRef& shown_layout(const Node& node) const {
    const LiveText* live = live_text_of(node);
    return live ? live->layout : node.layout;
  }
  const weft::text::RunLayoutRef& shown_run_layout(const Node& node) const {
    static const weft::text::RunLayoutRef none;
    return live_text_of(node) ? none : node.run_layout;
  }
  const std::optional<Elision>& shown_elision(const Node& node) const {
    static const std::optional<Elision> none;
    return live_text_of(node) ? none : node.elision;
  }

 private:
  Color live_fill_of(const Node& node) const;
  const LiveText* lookup_live_text(const Node& node) const;
};

}  // namespace weft::runtime
