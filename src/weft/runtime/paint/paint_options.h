#pragma once

namespace weft::runtime {

/// What a host or a tool may change about painting.
struct PaintOptions {
  /// The host shows `PaintRecords::materials` itself. Otherwise a material is a flat fill.
  bool native_materials = false;
  /// With `native_materials`, the host's views only blur what lies behind them, so paint still
  /// tints the boxes, more lightly than the flat fill.
  bool tint_native_materials = false;
  /// The host shows help itself, from `HelpState::regions`. Otherwise a tooltip is drawn.
  bool native_help = false;
  /// The seconds for which the pointer must rest on an element before its tooltip shows.
  double help_delay = 0.5;
  /// Off, a frame never depends on how recently a scale changed.
  bool ease_scale_changes = true;
  /// Fills `DisplayList::spring_ids`, one for each instance, for a renderer with spring tracks.
  bool spring_ids = false;
};

}  // namespace weft::runtime
