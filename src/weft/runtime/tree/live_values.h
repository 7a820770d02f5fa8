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

  /// The node's fill as shown: its live fill, or else the view's.
  Color fill_of(const Node& node) const;

  /// The live text that stands in for the node's own, if any.
  const LiveText* live_text_of(const Node& node) const;
  /// The node's text as shown: its live text, or else the view's.
  const Cold<el::TextSpec>& shown_text(const Node& node) const;
  const weft::text::LayoutRef& shown_layout(const Node& node) const;
  const weft::text::RunLayoutRef& shown_run_layout(const Node& node) const;
  const std::optional<Elision>& shown_elision(const Node& node) const;
};

}  // namespace weft::runtime
