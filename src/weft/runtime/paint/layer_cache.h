#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "weft/display/display_list.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

struct NodePaint;
struct PaintOptions;
struct SelectionRange;

class TextFlights;

struct LayerCacheNeeds {
  const WindowEnv& env_;
  const PaintOptions& options_;
  const Timeline& timeline_;
  const text::TextSystem& text_;
  const NodeTree& tree_;
  const LiveValues& live_values_;
  const weft_motion::Scene& scene_;
  const MotionState& motion_;
  const ScrollModel& scroll_;
  const KeyboardState& keyboard_;
  const TextLinks& links_;
  const TextFlights& text_flights_;
  display::DisplayList& list_;
  display::ResidentLayers& resident_;
  PaintRecords& records_;
};

/// Decides when the texture that the renderer keeps for a subtree can be used again.
///
/// A subtree that nothing can have changed is not drawn at all. Any other is drawn and
/// fingerprinted, and its instances are dropped again if the texture shows just that.
class LayerCache : LayerCacheNeeds {
 public:
  enum class Use : std::uint8_t { None, Draw, Reuse };

  explicit LayerCache(LayerCacheNeeds needs) : LayerCacheNeeds(needs) {}

  void begin_paint(std::span<const SelectionRange> selection);
  /// For a node that asks to be cached, or one that only fades (`fades_alone`). Unless the answer
  /// is `None`, `close` must follow.
  Use open(const NodePaint& paint);
  /// A large subtree whose opacity alone moves, which a cached picture shows again at each step of
  /// the fade instead of drawing it all again. It is let go once it stops fading.
  bool fades_alone(const NodePaint& paint);
  /// Ends the scope with a cache marker; false when it must end as an ordinary layer instead.
  bool close(display::LayerScope scope, std::optional<display::Bounds> drawn);
  void forget(NodeId id);

 private:
  struct Record {
    /// Of the instances, wherever they were drawn. 0 before the first drawing.
    std::uint64_t fingerprint = 0;
    /// Of all that they were drawn from; absent once the subtree has been seen in motion.
    std::optional<std::uint64_t> inputs;
    std::uint64_t generation = 0;
    /// Relative to the node's corner.
    display::Bounds bounds;
    /// Where within a pixel that corner lay.
    Vec2 phase;
    float drawn_scale = 1;
    float seen_scale = 1;
    double scale_changed_at = 0;
    std::size_t glyphs = 0;
    /// The paint that last opened it.
    std::uint64_t opened_in = 0;
    /// A fading subtree that moved within a pixel, which is drawn without a picture.
    bool slides = false;
  };

  struct Open {
    NodeIndex index = 0;
    Rect box;
    float scale = 1;
    std::uint64_t inputs = 0;
    std::size_t glyphs_before = 0;
    bool reused = false;
  };

  std::optional<std::uint64_t> inputs_of(const NodePaint& paint) const;
  std::optional<std::uint64_t> signature_of(NodeIndex index, bool root) const;
  /// The root of a layer may fade, which the layer's opacity shows.
  bool changes_by_itself(NodeIndex index, bool root = false) const;
  bool scale_is_moving(Record& record, const NodePaint& paint);
  bool fades(NodeId id) const;
  bool is_resident(NodeId id, std::uint64_t fingerprint) const;
  std::uint64_t fingerprint_of(display::LayerScope scope, const Open& layer) const;

  NodeMap<Record> layers_;
  std::optional<Open> open_;
  /// Of what lies outside the nodes and changes how they are drawn.
  std::uint64_t frame_key_ = 0;
  std::uint64_t paints_ = 0;
};

}  // namespace weft::runtime
