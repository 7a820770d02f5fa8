/*
 * Turns the node tree into a flat list of records for tooling. `nodes` describes the presented
 * nodes in tree order and notes at which list position each one landed; `elements` then uses those
 * positions to add the selected text, links and highlights, and also appends the flying texts.
 * Records are only appended after that, so positions and parents stay valid. `describe` works in
 * steps, and a text flight comes last because it replaces the place and look that earlier steps
 * filled in.
 */
#include "weft/runtime/inspect/element_list.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "weft/runtime/flight/flights.h"
#include "weft/runtime/host/live_latch.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/scroll/placement.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/selection/caret.h"
#include "weft/runtime/selection/selection_model.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/text/text_layout.h"
#include "weft/runtime/text/text_links.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/runtime/tree/paint_records.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {
namespace {

using weft_motion::PropId;

/// The properties whose motion moves or reshapes what is drawn.
constexpr std::array kMovingProps{PropId::Frame,
                                  PropId::Offset,
                                  PropId::Scale,
                                  PropId::Rotation,
                                  PropId::Presence,
                                  PropId::Travel,
                                  PropId::PressScale,
                                  PropId::Zoom,
                                  PropId::IconTurn,
                                  PropId::Shadow,
                                  nth(PropId::Shadow, 1),
                                  nth(PropId::Shadow, 2),
                                  nth(PropId::Shadow, 3),
                                  PropId::ShadowColor,
                                  nth(PropId::ShadowColor, 1),
                                  nth(PropId::ShadowColor, 2),
                                  nth(PropId::ShadowColor, 3)};

// Text that is secret, or that belongs to a secure input, is withheld altogether. A node without a
// text falls back to its label, but only in the role "text".
std::optional<std::string> text_of(const Node& node, const Cold<el::TextSpec>& text) {
  if (text && (text->secret || (node.input && node.input->secure))) return std::nullopt;
  if (text) return std::string(text->source_text());
  return node.role == "text" ? node.extras->label : std::nullopt;
}

// The fill is passed in because the live one can differ from the one in the node's visual.
bool is_bare(const Node& node, Color fill) {
  return fill.a == 0 && node.visual.border_width == 0 && !node.text &&
         node.visual.cold->shadows.empty() && !node.visual.cold->icon;
}

std::uint32_t live_intent(const Node& node, const LiveLatch& live) {
  std::uint32_t bits = 0;
  for (const live::Bound& bound : node.extras->bindings) {
    using enum live::Target;
    // A ramping binding gets its value gradually, so it does not count as a change without motion.
    // The others set bits by target: a bound scale gives position and size, 1 | 2 = 3.
    if (live.ramping(node.id, bound.target)) continue;
    if (bound.target == Opacity) bits |= intent::opacity;
    if (bound.target == Offset) bits |= intent::position;
    if (bound.target == Scale || bound.target == Frame) bits |= intent::position | intent::size;
  }
  return bits;
}

/// Whether the node's opacity follows the hover of a row that changes at once.
bool fades_with_instant_hover(const NodeTree& tree, NodeIndex index) {
  bool in_group = false;
  for (NodeIndex at : tree.up_from(index)) {
    const Node& node = tree[at];
    // The nearest hover row above the group decides, and it counts as instant if either direction
    // has the default curve. A row without hover animations answers false.
    if (in_group && (node.visual.hover_color.a > 0 || node.visual.hover_group)) {
      const auto& anims = node.hover_anims;
      return anims && (anims->enter.curve == weft_motion::Curve() ||
                       anims->leave.curve == weft_motion::Curve());
    }
    // Set after the check, so a node with a group opacity cannot serve as its own hover row; the
    // row has to be an ancestor.
    in_group |= node.visual.cold->group_opacity.has_value();
  }
  return false;
}

}  // namespace

std::vector<ElementInfo> ElementList::nodes() const {
  std::vector<std::optional<std::size_t>> positions;
  return nodes(positions);
}

std::vector<ElementInfo> ElementList::nodes(
    std::vector<std::optional<std::size_t>>& positions) const {
  std::vector<ElementInfo> list;
  positions.assign(tree_.size(), std::nullopt);
  for (NodeIndex index = 0; index < tree_.size(); ++index) {
    // A node that is not presented keeps an empty position, which is how the later passes know to
    // skip it.
    if (!scene_.presented(tree_[index].id)) continue;
    positions[index] = list.size();
    list.push_back(describe(index));
    for (NodeIndex ancestor : tree_.ancestors(index)) {
      // Assigns and tests at once: the nearest listed ancestor becomes the parent. If node 1 of
      // the chain 0, 1, 2 is not presented, node 2 lands at position 1 with parent 0. With no
      // listed ancestor the parent stays empty.
      if ((list.back().parent = positions[ancestor])) break;
    }
  }
  return list;
}

std::vector<ElementInfo> ElementList::elements() const {
  std::vector<std::optional<std::size_t>> positions;
  std::vector<ElementInfo> list = nodes(positions);
  for (const SelectionRange& range : selection_.ranges()) {
    const el::TextSpec& text = *live_values_.shown_text(tree_[range.node]);
    if (positions[range.node] && text.selectable) {
      list[*positions[range.node]].selected = text.copy_slice(range.start, range.end);
    }
  }

  append_flying_texts(list);
  // Links and highlights have separate passes, so all links come before the first highlight
  // instead of being grouped by node.
  for (NodeIndex index = 0; index < tree_.size(); ++index) {
    if (positions[index]) append_links(list, index, *positions[index]);
  }
  for (NodeIndex index = 0; index < tree_.size(); ++index) {
    if (positions[index]) append_highlights(list, index, *positions[index]);
  }
  return list;
}

ElementInfo ElementList::describe(NodeIndex index) const {
  const Node& node = tree_[index];
  const el::Extras& extras = *node.extras;
  ElementInfo info;
  info.path = node.path.str();
  info.key = node.key();
  info.role = node.role;
  info.label = extras.label;
  info.text = text_of(node, live_values_.shown_text(node));
  // Help meant for elided text is reported only while the text is cut at the current scale; other
  // help is reported regardless.
  if (!extras.help_if_elided || text_is_cut(live_values_, node, env_.scale()))
    info.help = extras.help;
  info.level = extras.a11y.level;
  info.expanded = extras.a11y.expanded;
  info.trace_name = extras.trace_name;
  if (const auto& scope = node.cold->trace_scope) {
    info.trace_class = scope->class_name;
    info.trace_host = scope->host;
  }
  info.extra = 0.01f;

  info.focusable = node.takes_focus() && tree_.reachable(index);
  info.focused = keyboard_.focus == node.path;
  info.focus_visible = info.focused && keyboard_.focus_visible;
  info.inert = !tree_.interactive(index);
  info.exiting = tree_.leaving(index);
  info.bare_list = extras.growth && scroll_.lists.contains(node.path) &&
                   is_bare(node, live_values_.fill_of(node));
  info.drag_out = static_cast<bool>(node.handlers->drag_source);
  info.pressable = static_cast<bool>(node.handlers->on_press);
  info.item_selected = node.focus->selected || extras.a11y.item_selected;
  info.unavailable = extras.a11y.unavailable;

  // The focus fields have to be filled by now, since `add_look` reads `info.focused` to work out
  // the hover.
  add_place(info, index);
  add_look(info, index);
  add_motion(info, index);
  add_text_flight(info, index);
  return info;
}

void ElementList::add_place(ElementInfo& info, NodeIndex index) const {
  const Node& node = tree_[index];
  const auto painted = records_.painted_index(tree_, index);
  // The presented rectangle stands in when there is no drawn box. The argument of `value_or` is
  // evaluated either way, so the node must be presented even if it has a box; `nodes` checks that
  // before it calls `describe`.
  info.rect = records_.drawn_box(tree_, index).value_or(scene_.presented(node.id)->rect());
  info.target = node.rect;
  const bool flying = std::ranges::count(motion_.element_flights, node.id, &ElementFlight::id) > 0;
  // The screen clip is in scaled pixels and the rectangle in points: at a scale of 2, a clip 200
  // wide becomes 100. An element in flight is not held by its ancestors' clips.
  info.visible = info.rect.intersection(
      flying ? kUnboundedClip : records_.screen_clip_of(tree_, index).scaled(1 / env_.scale()));
  info.scroll = scrolled_by(index);
  info.carried = flying || flights_.carried(index) != Vec2{};
  if (node.input) info.caret = caret_.rect(tree_, index);
  if (painted && *painted < records_.sticky_shifts.size()) {
    // A negative shift is reported as 0.
    info.sticky_shift = std::max(records_.sticky_shifts[*painted], 0.0f);
  }
}

Vec2 ElementList::scrolled_by(NodeIndex index) const {
  Vec2 scrolled;
  for (std::optional at = index; at; at = step_up(tree_, *at)) {
    // A node's own scrolling moves its content and not the node, so it is left out.
    if (*at != index && scroll_.state_of(*at)) {
      // The offset is brought to the size at which the scroller is drawn: 40 at a scale of 0.5
      // moves the content by 20.
      Vec2 offset = records_.painted_scroll(tree_[*at].id).offset * records_.scale_of(tree_, *at);
      if (const Turn* turn = records_.turn_of(tree_, *at)) {
        // An offset is a distance, not a point, so the translation that `to_screen` adds is taken
        // off again. With a translation of (10, 0) and no rotation, (0, 40) maps to (10, 40) and
        // returns to (0, 40).
        offset = turn->to_screen(offset) - turn->translation;
      }
      scrolled += offset;
    }
    // Includes the node itself, unlike the scrolling: what a flight carries it by is movement too,
    // counted with the opposite sign.
    scrolled -= flights_.carried(*at);
  }
  return scrolled;
}

void ElementList::add_look(ElementInfo& info, NodeIndex index) const {
  const Node& node = tree_[index];
  // The scene's value is used only while the property animates; at rest the live value passed in
  // is the one shown.
  const auto animated = [&](PropId prop, Color resting) {
    return scene_.store().is_animating(node.id, prop) ? *scene_.get<Color>(node.id, prop) : resting;
  };
  info.fill = animated(PropId::FillColor, live_values_.fill_of(node));
  if (const Cold<el::TextSpec>& text = live_values_.shown_text(node);
      text || node.visual.cold->icon) {
    info.color = animated(PropId::TextColor, text ? text->color : node.visual.cold->icon_tint);
  }
  const auto painted = records_.painted_index(tree_, index);
  // A node without a paint record keeps the defaults: full opacity, a scale of 1 and no blur.
  if (painted && *painted < records_.inherited.size()) {
    const Inh& inherited = records_.inherited[*painted];
    info.opacity = inherited.opacity;
    info.scale = inherited.scale;
    info.blur = inherited.blur;
  }
  // An element that highlights on focus reports full hover while focused by keyboard or pointer,
  // whatever hover value the scene holds.
  const bool highlighted =
      node.focus->highlight && info.focused && (keyboard_.focus_visible || keyboard_.pointer_focus);
  info.hover = highlighted ? 1 : scene_.get<float>(node.id, PropId::Hover).value_or(0);
  info.press = scene_.get<float>(node.id, PropId::Press).value_or(0);
}

bool ElementList::animates(NodeId id) const {
  const weft_motion::AnimationStore& store = scene_.store();
  const auto* loop = lookup(motion_.loops, id);
  // A loop counts by itself, without an animation in the store, but not under reduced motion.
  if (loop && !motion_.reduced_motion && loop->active(store.node_time(id))) return true;
  // The property has to be one that moves or reshapes the drawing. A node whose fill color alone
  // is fading does not count as moving.
  return store.is_node_animating(id) && std::ranges::any_of(kMovingProps, [&](PropId prop) {
           return store.is_animating(id, prop);
         });
}

// A track can remain after its growth has ended, so having one is not enough.
bool ElementList::grows(NodeId id) const {
  const auto* track = lookup(motion_.grows, id);
  return track && !track->at_rest();
}

void ElementList::add_motion(ElementInfo& info, NodeIndex index) const {
  const NodeId id = tree_[index].id;
  if (const auto* loop = lookup(motion_.loops, id)) {
    const bool keeps_running = loop->spec().is_run();
    // Under reduced motion a loop is reported at phase 0, except one whose spec is a run, which
    // keeps its phase.
    info.loop_phase =
        motion_.reduced_motion && !keeps_running ? 0 : loop->phase(scene_.store().node_time(id));
  }
  const RevealState* reveal = lookup(motion_.reveal_states, id);
  info.revealing = reveal && !reveal->words.empty();
  info.moving = animates(id) || grows(id);
  info.intent = live_intent(tree_[index], live_);
  // Both bits are set because the hover changes the group's opacity, and the color seen through
  // it, in one step.
  if (fades_with_instant_hover(tree_, index)) info.intent |= intent::opacity | intent::color;

  // Flags gather from all ancestors, added to what the node set for itself. The ancestors' intent
  // bits are added as well, since a binding that shifts an ancestor shifts this node with it.
  for (auto above = step_up(tree_, index); above; above = step_up(tree_, *above)) {
    const Node& node = tree_[*above];
    const Stack* stack = lookup(motion_.stacks, node.id);
    const ScrollState* scroll = scroll_.state_of(*above);
    info.growing_above |= grows(node.id);
    info.scrolling_above |= scroll && scroll->in_motion();
    // Growth above marks the node as carried but not as moving, and scrolling above marks it as
    // moving but not as carried. An animating ancestor or a moving stack does both.
    info.carried |= animates(node.id) || grows(node.id) || (stack && stack->moving);
    info.moving |= info.scrolling_above || (stack && stack->moving) || animates(node.id);
    info.intent |= live_intent(node, live_);
  }
}

void ElementList::add_text_flight(ElementInfo& info, NodeIndex index) const {
  const Node& node = tree_[index];
  const auto flight =
      std::ranges::find_if(motion_.text_flights, [&](const flight::TextFlight& candidate) {
        return candidate.lands(node.path.view(), node.key());
      });
  if (flight == motion_.text_flights.end()) return;

  const Rect& landing = flight->landing;
  const Rect& now = flight->current;
  // The lower bound keeps an empty landing rectangle from causing a division by zero.
  const Vec2 zoom{now.width / std::max(landing.width, 0.001f),
                  now.height / std::max(landing.height, 0.001f)};
  // Maps the element from the landing rectangle into the current one. With a landing at x 100, 200
  // wide, now at x 50, 100 wide, the zoom is 0.5; an element at x 120, 40 wide, is reported at 50
  // + 20 * 0.5 = 60, 20 wide.
  info.rect = {now.x + (info.rect.x - landing.x) * zoom.x,
               now.y + (info.rect.y - landing.y) * zoom.y, info.rect.width * zoom.x,
               info.rect.height * zoom.y};
  info.visible = info.rect.intersection(flight->current_box);
  info.opacity = flight->weights.landing;
  // The zoom is already in the rectangle, so the inherited scale is replaced by 1.
  info.scale = 1;
  info.blur = 0;
  info.moving = info.revealing = true;
}

void ElementList::append_flying_texts(std::vector<ElementInfo>& list) const {
  for (const flight::TextFlight& flight : motion_.text_flights) {
    ElementInfo& info = list.emplace_back();
    info.key = info.path = "flight-source/" + flight.departing_name;
    info.role = "text";
    // Under reduced motion the departing text is reported where it started, with the box it had
    // there, instead of along its flight. The target is the starting place in both cases.
    info.rect = motion_.reduced_motion ? flight.from : flight.current;
    info.visible =
        info.rect.intersection(motion_.reduced_motion ? flight.from_box : flight.current_box);
    info.target = flight.from;
    info.opacity = flight.weights.departing;
    info.inert = info.moving = info.revealing = true;
  }
}

// Starts from a copy of the whole, so look, motion and intent carry over, while what belongs to
// the whole element alone is reset.
ElementInfo ElementList::part_of_text(const ElementInfo& whole, NodeIndex index, std::string suffix,
                                      std::size_t start, std::size_t end) const {
  const Node& node = tree_[index];
  ElementInfo part = whole;
  // The suffix is added to the path, and the result serves as the key too: "a/b" gives
  // "a/b#link-0" for both.
  part.key = part.path += suffix;
  // If the whole withholds its text, the part does too; slicing the source regardless would reveal
  // it.
  part.text =
      whole.text
          ? std::optional<std::string>(live_values_.shown_text(node)->source_slice(start, end))
          : std::nullopt;
  // Measured in the box as shown, with the painted scale, while the target below uses the layout
  // box without it. A range without bounds becomes an empty rectangle at the box's origin.
  part.rect = text_range_bounds(live_values_, node, whole.rect, env_.scale(), start, end,
                                records_.scale_of(tree_, index))
                  .value_or(Rect::at(whole.rect.origin(), {}));
  part.target = text_range_bounds(live_values_, node, node.rect, env_.scale(), start, end)
                    .value_or(Rect::at(node.rect.origin(), {}));
  part.visible = part.rect.intersection(whole.visible);
  part.selected.reset();
  part.level.reset();
  part.expanded.reset();
  part.focusable = part.focused = part.focus_visible = part.item_selected = false;
  return part;
}

void ElementList::append_links(std::vector<ElementInfo>& list, NodeIndex index,
                               std::size_t position) const {
  const std::vector<Link>& links = live_values_.shown_text(tree_[index])->links;
  if (links.empty()) return;
  // The links take the focus in their text's place.
  const ElementInfo whole = list[position];
  list[position].focusable = list[position].focused = list[position].focus_visible = false;

  const LinkStates pointer = links_.states(index);
  for (std::size_t number = 0; number < links.size(); ++number) {
    const Link& link = links[number];
    ElementInfo& info = list.emplace_back(
        part_of_text(whole, index, fmt::format("#link-{}", number), link.start, link.end));
    info.parent = position;
    info.role = link.role;
    // An unlabelled link is named by its own text, and stays without a label if that text is
    // withheld.
    info.label = link.label ? link.label : info.text;
    info.focusable = whole.focusable;
    // The keyboard state holds the text's path and a link number, and both have to match.
    info.focused = whole.focused && keyboard_.focused_link == number;
    info.focus_visible = info.focused && keyboard_.focus_visible;
    info.hover = pointer.hovered == number ? 1 : 0;
    info.press = pointer.pressed == number ? 1 : 0;
  }
}

void ElementList::append_highlights(std::vector<ElementInfo>& list, NodeIndex index,
                                    std::size_t position) const {
  const std::vector<TextHighlight>& highlights = live_values_.shown_text(tree_[index])->highlights;
  for (std::size_t number = 0; number < highlights.size(); ++number) {
    // The part is complete before it is appended, so `list[position]` is not read while the list
    // grows.
    ElementInfo info = part_of_text(list[position], index, fmt::format("#mark-{}", number),
                                    highlights[number].start, highlights[number].end);
    info.parent = position;
    info.role = "mark";
    info.extra = 4;
    list.push_back(std::move(info));
  }
}

}  // namespace weft::runtime
