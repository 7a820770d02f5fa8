/*
 * Brings values that change outside the view into the scene between commits. Subscriptions tie the
 * sources of the tree's bindings, texts and images to one wake; a wake or the relatch mark then
 * lets a pass read bindings, which go to the scene, and texts, which are kept in `values_`. A text
 * that would measure otherwise is left to a commit. What was read is kept by node id, and `carry`
 * moves it to the tree that replaces the old one.
 */
#include "weft/runtime/host/live_latch.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "weft/runtime/host/invalidation.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/text/text_system.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {
using weft_motion::PropId;
using weft_motion::SettleClass;

namespace {

/// Whether two plain texts take boxes of one size: the solver measures the layouts that these are.
bool measure_alike(text::TextSystem& text, const el::TextSpec& one, const el::TextSpec& other,
                   float scale) {
  const text::LayoutRef a = text.layout_keyed(one.request(scale, std::nullopt));
  const text::LayoutRef b = text.layout_keyed(other.request(scale, std::nullopt));
  return a->width() == b->width() && a->height() == b->height();
}

}  // namespace

// The empty callback keeps `wake_` from being null before `set_waker` runs. `reader_` serves only
// as a handle passed to each attach and read.
LiveLatch::LiveLatch(LiveLatchNeeds needs)
    : LiveLatchNeeds(needs),
      wake_(std::make_shared<live::Wake>([] {})),
      reader_(std::make_shared<char>()) {}

LiveLatch::~LiveLatch() {
  drop_subscriptions();
}

// The old subscriptions were made with the old wake, so they go before it is replaced. The new
// wake is told the visibility again, and `subscribe` raises the relatch mark if the tree has live
// values, so a change in between is still read.
void LiveLatch::set_waker(std::function<void()> wake) {
  drop_subscriptions();
  wake_ = std::make_shared<live::Wake>(std::move(wake));
  wake_->set_visible(visible_);
  subscribe();
}

void LiveLatch::set_visible(bool visible) {
  visible_ = visible;
  wake_->set_visible(visible);
}

void LiveLatch::drop_subscriptions() {
  for (const auto& subscription : std::exchange(subscriptions_, {})) subscription->active = false;
}

void LiveLatch::subscribe() {
  follow_sources();
  invalidation_.set_relatch_live(tree_.summary().any_live, Passkey<LiveLatch>(lifecycle_));
}

void LiveLatch::drop_unused() {
  if (!subscriptions_.empty()) follow_sources();
}

// A subscription that stays is never switched off in between, so no change can slip through.
void LiveLatch::follow_sources() {
  const auto previous = std::exchange(subscriptions_, {});
  if (tree_.summary().any_live || tree_.summary().any_image) {
    for (const Node& node : tree_.nodes()) {
      for (const live::Bound& binding : node.extras->bindings) {
        binding.attach(reader_, timeline_.clock());
        subscribe_to(*binding.source);
      }
      if (node.text->live) subscribe_to(*node.text->live->source());
      if (node.visual.cold->image) subscribe_to(*node.visual.cold->image->source());
    }
  }
  // Sorting serves both `unique`, which only merges neighbours, and the binary search below: with
  // A and B before and B and C now, A alone is switched off.
  std::ranges::sort(subscriptions_);
  subscriptions_.erase(std::unique(subscriptions_.begin(), subscriptions_.end()),
                       subscriptions_.end());
  for (const auto& subscription : previous) {
    if (!std::ranges::binary_search(subscriptions_, subscription)) subscription->active = false;
  }
}

void LiveLatch::subscribe_to(live::Source& source) {
  subscriptions_.push_back(source.subscribe(wake_));
}

bool LiveLatch::wants_frame() const {
  return visible_ && (invalidation_.relatch_live() || wake_->pending());
}

bool LiveLatch::take_woken() {
  // The visibility test comes first, so a hidden window leaves the wake pending until it is shown.
  return visible_ && wake_->take_pending();
}

// Looks at the relatch mark without taking it, so that a later `latch` still reads the bindings.
void LiveLatch::latch_texts(bool woken) {
  if (!visible_ || !(woken || invalidation_.relatch_live()) || !tree_.summary().any_live) return;
  for (const Node& node : tree_.nodes()) {
    if (node.text->live) latch_text(node);
  }
}

bool LiveLatch::latch(bool woken) {
  if (!visible_) return false;
  // Taken before reading, because a ramping binding raises the mark again: it goes from true to
  // false here, back to true in `latch_bindings`, and the result then says that another frame is
  // wanted.
  const bool asked = invalidation_.take_relatch_live(Passkey<LiveLatch>(lifecycle_));
  if (!(woken || asked) || !tree_.summary().any_live) return false;

  for (NodeIndex index = 0; index < tree_.size(); ++index) {
    const Node& node = tree_[index];
    if (node.text->live) latch_text(node);
    if (!node.extras->bindings.empty()) latch_bindings(node);
  }
  return invalidation_.relatch_live();
}

void LiveLatch::latch_text(const Node& node) {
  const auto latest = node.text->live->read(readings_[node.id].text_version);
  if (!latest || *latest == values_.shown_text(node)->source_text()) return;
  Cold<el::TextSpec> shown = node.text;
  el::TextSpec& spec = shown.write();
  spec.replace_content(*latest);
  spec.apply_case();
  // Only a layout gives a node another box. The node shows what it showed until the commit that
  // this asks for, which takes the text from its source, so that no frame draws it out of its box.
  if (!measure_alike(text_, spec, *values_.shown_text(node), env_.scale())) {
    return invalidation_.resize_live_text(Passkey<LiveLatch>(lifecycle_));
  }
  auto layout = text_.layout_live(spec.content, spec.style, env_.scale());
  // `over` remembers which text of the tree this one covers, which is how `carry` tells whether it
  // still applies.
  values_.texts[node.id] = {
      .over = node.text, .text = std::move(shown), .layout = std::move(layout)};
}

void LiveLatch::latch_bindings(const Node& node) {
  std::vector<Reading>& readings = readings_[node.id].bindings;
  for (const live::Bound& binding : node.extras->bindings) {
    auto read = std::ranges::find(readings, binding.target, &Reading::target);
    if (read == readings.end()) read = readings.insert(read, {.target = binding.target});
    // The tree's binding is const, so a copy does the reading; its last value and ramp are put in
    // before and saved after.
    live::Bound bound = binding;
    bound.last = read->last;
    bound.ramping = read->ramping;
    // Decided before the read, which may set `last`: a binding with no earlier value is placed at
    // once instead of springing from whatever the scene held.
    const auto spring = bound.last ? bound.spring : std::nullopt;
    const live::Bound::Reading reading = bound.read(reader_, timeline_.clock());
    read->last = bound.last;
    read->ramping = bound.ramping;
    if (reading.ramping) invalidation_.set_relatch_live(true, Passkey<LiveLatch>(lifecycle_));
    if (reading.changed) write_binding(node.id, binding.target, reading.value, spring);
  }
}

void LiveLatch::write_binding(NodeId id, live::Target target, live::Lanes lanes,
                              std::optional<weft_motion::Spring> spring) {
  const auto write = [&](PropId prop, SettleClass settle, auto value) {
    if (spring) return scene_.animate(id, prop, settle, *spring, value);
    scene_.set(id, prop, settle, value);
  };
  const auto [a, b, c, d] = lanes;
  switch (target) {
    case live::Target::Opacity:
      // Lanes are brought into range before the scene sees them: an opacity of 1.3 becomes 1, and
      // a scale or blur of -0.2 becomes 0.
      return write(PropId::Opacity, SettleClass::Opacity, std::clamp(a, 0.0f, 1.0f));
    case live::Target::Offset: return write(PropId::Offset, SettleClass::Position, Vec2{a, b});
    case live::Target::Scale: return write(PropId::Scale, SettleClass::Scale, std::fmax(a, 0.0f));
    case live::Target::Blur: return write(PropId::Blur, SettleClass::Blur, std::fmax(a, 0.0f));
    case live::Target::Fill: {
      const Color fill{a, b, c, d};
      values_.fills[id] = fill;
      return write(PropId::FillColor, SettleClass::Color, fill);
    }
    case live::Target::Frame:
      // The first two lanes pass unchanged and the last two stop at 0, so {10, 20, -4, 8} gives
      // {10, 20, 0, 8}.
      return scene_.set_frame_drawn(
          id, {a, b, std::fmax(c, 0.0f), std::fmax(d, 0.0f)},
          spring ? weft_motion::LayoutAnim::of(*spring) : weft_motion::LayoutAnim{});
  }
}

// A reading survives only if its node is in both trees, is leaving in neither, and binds the same
// target to the same source; otherwise the next read has no last value, and so no spring. Settling
// drops the last value to the same end. Text versions are not carried and start again from their
// default.
void LiveLatch::carry(const NodeTree& previous, const NodeTree& next, bool settling) {
  NodeMap<Readings> carried;
  NodeMap<Color> fills;
  for (const auto& [id, readings] : readings_) {
    const auto before = previous.index_of(id);
    const auto after = next.index_of(id);
    if (!before || !after || previous.leaving(*before) || next.leaving(*after)) continue;
    const auto& old_bindings = previous[*before].extras->bindings;
    const auto& new_bindings = next[*after].extras->bindings;
    for (const Reading& reading : readings.bindings) {
      const auto old = std::ranges::find(old_bindings, reading.target, &live::Bound::target);
      const auto now = std::ranges::find(new_bindings, reading.target, &live::Bound::target);
      if (old == old_bindings.end() || now == new_bindings.end() || now->source != old->source) {
        continue;
      }
      Reading& kept = carried[id].bindings.emplace_back(reading);
      if (settling) kept.last.reset();
      if (reading.target != live::Target::Fill) continue;
      if (const Color* fill = lookup(values_.fills, id)) fills[id] = *fill;
    }
  }
  readings_ = std::move(carried);
  values_.fills = std::move(fills);

  // A node that the commit copied keeps its text, and with it the live one shown over it.
  NodeMap<LiveText> texts;
  for (auto& [id, live] : values_.texts) {
    const auto after = next.index_of(id);
    if (after && next[*after].text.same_object(live.over)) texts.emplace(id, std::move(live));
  }
  values_.texts = std::move(texts);
}

// False for an id or a target that has no reading, as before its first latch.
bool LiveLatch::ramping(NodeId id, live::Target target) const {
  const Readings* readings = lookup(readings_, id);
  if (!readings) return false;
  const auto read = std::ranges::find(readings->bindings, target, &Reading::target);
  return read != readings->bindings.end() && read->ramping;
}

}  // namespace weft::runtime
