/*
 * Walks a new tree from parents to children and brings the scene's entry for each node in line
 * with it. Nodes that are unchanged and at rest are skipped; the others are inserted or updated,
 * then have their frame moved, their properties applied and their text revealed. That order
 * matters, because moving the frame fills the jump and shift in the `NodeVisit` that the
 * properties read. `marks_` tells later nodes whether their parent moved, entered or shifted its
 * content, while `scene_slots_` carries over from one commit to the next.
 */
#include "weft/runtime/motion/node_walk.h"

#include <algorithm>
#include <cmath>

#include "weft/runtime/flight/flights.h"
#include "weft/runtime/motion/apply_pass.h"
#include "weft/runtime/tree/live_values.h"

namespace weft::runtime {
namespace {

using weft_motion::LayoutAnim;
using weft_motion::PropId;
using weft_motion::Transition;

constexpr Transition kFade{
    .enter_spring = {0.3f, 0}, .exit_spring = {0.24f, 0}, .enter_pose = {.opacity = 0}};
constexpr float kNegligibleShift = 1.0f / 64;

const Transition& transition_of(const Node& node) {
  return node.extras->transition ? *node.extras->transition : kFade;
}

// Compares with a pose that copies the node's two scale settings, so that choosing an anchor alone
// does not count as an entrance. The node's transition is read directly, not through
// `transition_of`, so that the usual `kFade` does not count either.
bool has_own_entrance(const Node& node) {
  const weft_motion::Pose& pose = node.extras->transition->enter_pose;
  return pose !=
         weft_motion::Pose{.scale_anchor = pose.scale_anchor, .deep_scale = pose.deep_scale};
}

/// Whether the node has settings that act on every commit, changed or not.
bool needs_upkeep(const Node& node) {
  const el::Extras* extras = node.extras.get();
  return extras && (extras->flight || extras->looping || !extras->bindings.empty() ||
                    extras->transition || extras->opacity_motion);
}

bool looks_the_same(const LiveValues& live, const Node& node, const Node& before) {
  if (node.visual != before.visual) return false;
  const Cold<el::TextSpec>& text = live.shown_text(node);
  const Cold<el::TextSpec>& was = live.shown_text(before);
  // Without a shared object only the colour is compared; `words_are_shown` looks at the content.
  return text.same_object(was) || (text && was && text->color == was->color);
}

bool is_growth_row(const NodeVisit& visit) {
  return visit.parent && visit.parent->extras->growth;
}

bool moves_with_row(const NodeVisit& visit) {
  return is_growth_row(visit) || visit.node.stack_ride == StackRide::WithRow;
}

class NodeWalk {
 public:
  NodeWalk(ApplyPass& pass, NodeWalkMemory& memory)
      : pass_(pass),
        tree_(pass.next),
        scene_(pass.scene),
        marks_(memory.marks),
        scene_slots_(memory.scene_slots),
        landed_(pass.flights.landed()),
        reused_(pass.commit.reused) {}

  void run() {
    marks_.assign(tree_.size(), {});
    // Marks start anew with each walk, but slots stay and only added ones begin as `~0U`. A slot
    // may therefore stem from another node that had this index before.
    scene_slots_.resize(tree_.size(), ~0U);
    for (NodeIndex index = 0; index < tree_.size(); ++index) {
      const Node* before = counterpart(tree_[index]);
      if (!before || !is_quiet(index, *before)) apply_node(index, before);
    }
  }

 private:
  // Most nodes follow the same one as last time, which spares the lookup.
  const Node* counterpart(const Node& node) {
    // `expected_` moves on with each hit, so this has to be called for every node, in order. When
    // A B C becomes A X B C, X is looked up and not found, `expected_` stays at B, and B matches
    // without a lookup.
    const NodeTree& previous = pass_.previous;
    if (expected_ >= previous.size() || previous[expected_].id != node.id) {
      const auto found = previous.index_of(node.id);
      if (!found) return nullptr;
      expected_ = *found;
    }
    return &previous[expected_++];
  }

  bool was_copied(NodeIndex index) {
    // Spans are dropped for good once passed, so indexes must rise from call to call and spans
    // must be in order of their starts. One with start 4 and length 3 covers 4 to 6 and goes at
    // index 7.
    while (!reused_.empty() && reused_.front().start + reused_.front().length <= index) {
      reused_ = reused_.subspan(1);
    }
    return !reused_.empty() && reused_.front().start <= index && reused_.front().may_skip;
  }

  /// A key with a "/" in it can spell the path of a node that had another parent.
  bool has_same_parent(const Node& node, const Node& before) const {
    if (!node.parent || !before.parent) return node.parent == before.parent;
    return tree_[*node.parent].id == pass_.previous[*before.parent].id;
  }

  /// As the previous apply found it. Asked of every node, while both sets are mostly empty.
  bool was_moving(NodeId id) const {
    const MotionState& motion = pass_.motion;
    return (!motion.scaling.empty() && motion.scaling.contains(id)) ||
           (!motion.groups_to_rest.empty() && motion.groups_to_rest.contains(id));
  }

  bool image_changed(NodeId id) const {
    return std::ranges::count(pass_.invalidation.changed_images(), id) > 0;
  }

  ElementFlight* flight_of(NodeId id) const {
    auto& flights = pass_.motion.element_flights;
    const auto found = std::ranges::find(flights, id, &ElementFlight::id);
    return found == flights.end() ? nullptr : &*found;
  }

  float reorder_jump(const Node& node) const {
    const el::Extras* extras = node.parent ? tree_[*node.parent].extras.get() : nullptr;
    if (!extras || !extras->growth) return 0;
    // A parent with `growth` must have its stack by now, as `at` counts on the entry.
    return pass_.motion.stacks.at(tree_[*node.parent].id).reorder.jump(node.id);
  }

  bool words_are_shown(const Node& node) const {
    const Cold<el::TextSpec>& text = pass_.live.shown_text(node);
    if (!text || text->word_fade < 0) return true;
    const RevealState* reveal = lookup(pass_.motion.reveal_states, node.id);
    // With 10 bytes shown of a content of 14, or with words still fading, the node is not quiet,
    // and `apply_text_reveal` gets its turn.
    return reveal && reveal->words.empty() && reveal->shown == text->content.size();
  }

  /// Whether the node rests where it was and as it was, so that its turn would do nothing.
  bool is_quiet(NodeIndex index, const Node& before) {
    // A new per-node effect needs a check here if it can change while the node itself does not. A
    // needless visit only costs time, but a node skipped by mistake keeps its old state in the
    // scene.
    const Node& node = tree_[index];
    if (pass_.visits_every_node || node.local != before.local || node.factors.scale != 1 ||
        was_moving(before.id) || !has_same_parent(node, before) || needs_upkeep(node) ||
        needs_upkeep(before)) {
      return false;
    }
    if (node.parent) {
      // The parent's turn is over, but `content_shift` is set later, by its first child. Siblings
      // after that child are then visited even if their own frames stayed the same.
      const NodeMarks& above = marks_[*node.parent];
      if (above.moved || above.content_shift != 0 || reorder_jump(node) != 0 ||
          was_refilled(pass_.list_of(tree_[*node.parent]))) {
        return false;
      }
    }
    return (was_copied(index) || looks_the_same(pass_.live, node, before)) &&
           words_are_shown(node) && !flight_of(node.id) && !image_changed(node.id) &&
           scene_.is_resting_at(node.id, node.local, scene_slots_[index]);
  }

  void apply_node(NodeIndex index, const Node* before) {
    const Node& node = tree_[index];
    // Has to come before `begin_visit`, which reads the node's phase from the scene.
    if (before && !has_same_parent(node, *before)) scene_.unmount(node.id);
    // Handed down during the walk: a new child of a quiet parent that has just entered gets the
    // flag before its own visit, and passes it on to its children in turn.
    if (node.parent && tree_[*node.parent].flags.quiet_mount && marks_[*node.parent].entered) {
      tree_.edit(index, pass_.key).flags.quiet_mount = true;
    }

    NodeVisit visit = begin_visit(index, before);
    // A node that the scene holds as leaving but the new tree contains has turned round, and goes
    // through `insert` like a new one.
    if (visit.held && !visit.leaving) {
      update_presence(visit);
    } else {
      insert(visit);
    }
    scene_.set_ride_trailing(node.id, node.visual.ride_trailing);
    // `held` tells how things stood before the insertion, so a node that was just put in skips
    // this; it got its frame there.
    if (visit.held) move_frame(visit);
    apply_properties(pass_, visit);
    apply_text_reveal(pass_, visit);
    marks_[index].moved = visit.moved;
  }

  NodeVisit begin_visit(NodeIndex index, const Node* before) {
    const Node& node = tree_[index];
    const el::Requests& requests = pass_.tx.requests;
    const auto phase = scene_.phase(node.id);
    const bool unseen = !pass_.instant && !node.extras->flight && pass_.unseen(index);
    // A spring requested with the commit outranks the node's own. Colours keep to the node's
    // spring unless `color_spring` is requested as well.
    const auto spring = requests.motion ? requests.motion->spring : node.spring;
    return {
        .index = index,
        .node = node,
        .parent = node.parent ? &tree_[*node.parent] : nullptr,
        .before = before,
        .held = phase.has_value(),
        .leaving = phase == weft_motion::Phase::Leaving,
        .no_motion = pass_.instant || node.flags.no_motion,
        .unseen = unseen,
        .snaps_paint = pass_.instant || unseen,
        .spring = spring,
        .color_spring = requests.color_spring.value_or(node.spring),
        .layout_curve = requests.motion ? requests.motion->layout.value_or(spring) : spring,
        .moved = node.parent && marks_[*node.parent].moved,
    };
  }

  bool may_enter(const NodeVisit& visit) const {
    return !pass_.instant && !(visit.parent && visit.parent->flags.no_motion);
  }

  /// A growing row uncovers its content, which needs no entrance on top of that.
  bool arrives_with_row(const NodeVisit& visit) const {
    // Presumes that a `WithParent` node has a parent. It arrives with that parent only if the
    // parent entered in this same walk.
    const Node& node = visit.node;
    const bool with_parent =
        node.stack_ride == StackRide::WithParent && marks_[*node.parent].entered;
    return (moves_with_row(visit) || with_parent) && !visit.leaving && !has_own_entrance(node) &&
           !pass_.reduced_motion();
  }

  std::optional<Rect> frame_target(NodeId id) const {
    // Where a frame has no target, its current value stands for it. Null means that the scene has
    // neither.
    const auto target = scene_.store().target<Rect>(id, PropId::Frame);
    return target ? target : scene_.get<Rect>(id, PropId::Frame);
  }

  void insert(const NodeVisit& visit) {
    const Node& node = visit.node;
    // Set whether or not the entrance is animated, as children go by it. A node that turns round
    // was held all along and does not count as entered.
    marks_[visit.index].entered = !visit.held;
    const bool animate =
        may_enter(visit) && !arrives_with_row(visit) && !node.flags.quiet_mount && !visit.unseen;
    scene_.insert_delayed(node.id,
                          {.parent = visit.parent ? std::optional(visit.parent->id) : std::nullopt,
                           // A node that turns round is moved by `move_frame` like any other.
                           .frame = frame_target(node.id).value_or(node.local),
                           .radius = node.visual.radii,
                           .transition = transition_of(node),
                           .opacity = node.visual.opacity},
                          animate);
  }

  void update_presence(const NodeVisit& visit) {
    const Node& node = visit.node;
    scene_.set_transition(node.id, transition_of(node));
    if (pass_.settling()) scene_.land_waiting(node.id);

    // A row that was mounted out of sight enters with the rest of a list's new rows.
    ListState* list = visit.parent ? pass_.list_of(*visit.parent) : nullptr;
    if (!was_refilled(list) || !may_enter(visit) || !visit.before) return;
    // Only a row that the previous tree had but did not draw enters again. `index_of` can be
    // dereferenced because `visit.before` is set.
    if (!pass_.drew_nothing(*pass_.previous.index_of(node.id))) return;
    if (const auto key = node.key()) list->rows.entered.emplace(*key);
    scene_.reenter(node.id);
  }

  void move_frame(NodeVisit& visit) {
    const Node& node = visit.node;
    ElementFlight* flight = flight_of(node.id);
    // After `land` the pointer may no longer lead to a flight, so it is dropped, and the node
    // moves like any other.
    if (flight && !visit.no_motion && !visit.leaving && lands_early(visit, *flight))
      flight = nullptr;
    if (flight) visit.unseen = false;

    const LayoutAnim anim = visit.unseen ? LayoutAnim{} : choose_layout_anim(visit, flight);
    if (flight && !visit.no_motion) return redirect_flight(visit, *flight, anim);
    if (visit.is_bound(live::Target::Frame)) return;

    const Rect target = *frame_target(node.id);
    // Compared with the target, not with the frame in mid-motion: a node on its way from x 0 to
    // 100 that is again placed at 100 has not moved. An axis that snaps doesn't count either.
    visit.moved |= (!anim.horizontal.is_instant() && node.local.x != target.x) ||
                   (!anim.vertical.is_instant() && node.local.y != target.y);
    scene_.set_frame_drawn(node.id, node.local, anim);
  }

  /// Also works out what the node's offset must make up for.
  LayoutAnim choose_layout_anim(NodeVisit& visit, const ElementFlight* flight) {
    const Node& node = visit.node;
    // A mere resize snaps frames, except for a node in flight or one whose frame is animating,
    // whose motion would be cut off.
    const bool stays_still =
        pass_.tx.resize_only && !flight && !scene_.store().is_animating(node.id, PropId::Frame);
    if (visit.no_motion || stays_still || pass_.tx.relayout_only) return {};

    // Measured from the frame as it is now: from y 140 to 100 the jump is 40, which added to the
    // offset keeps the node at 140.
    const float jump = scene_.get<Rect>(node.id, PropId::Frame)->y - node.local.y;
    // `vertical` stays instant unless the last branch sets it. Rows and their content get a jump
    // and shift instead, which their offsets make up for.
    LayoutAnim anim{.horizontal = visit.layout_curve};
    if (is_growth_row(visit) || pass_.list_of(node) ||
        (node.stack_ride == StackRide::WithParent && !image_changed(node.id))) {
      // The growth of rows is what moves these up and down.
      if (!flight) {
        visit.jump = jump;
        visit.shift = reorder_jump(node);
      }
    } else if (node.stack_ride == StackRide::WithRow) {
      if (!flight) follow_content(visit, jump);
      return {};
    } else if (image_changed(node.id)) {
      return {};
    } else {
      anim.vertical = visit.layout_curve;
    }
    return node.flags.width_leads && !pass_.tx.requests.motion ? anim.width_leads() : anim;
  }

  /// Inside a row frames snap, and siblings slide together by as far as the first of them jumped.
  void follow_content(NodeVisit& visit, float jump) {
    const NodeIndex parent = *visit.node.parent;
    float& content_shift = marks_[parent].content_shift;
    // Only the node right after the parent can set the shift. If it jumped by 12, a sibling that
    // jumped by 30 still slides by 12, less what the row's growth takes over.
    if (visit.index == parent + 1 && std::abs(jump) > kNegligibleShift) content_shift = jump;
    if (content_shift == 0) return;
    visit.jump = visit.shift = slide_with_row(visit.node.id, parent, content_shift);
    // When growth takes the whole shift, `displace` is not called to mark the visit as moved, so
    // that happens here.
    visit.moved |= visit.shift == 0;
  }

  /// Answers what is left of `shift` once the growth of the row around `inside` has its share.
  float slide_with_row(NodeId content, NodeIndex inside, float shift) {
    // Climbs to the nearest row, a node whose parent has `growth`, and asks that stack alone; rows
    // further out have no say. Without such a row the whole shift is left.
    for (NodeIndex row : tree_.up_from(inside)) {
      const auto above = tree_.parent(row);
      if (!above || !tree_[*above].extras->growth) continue;
      const NodeId row_id = tree_[row].id;
      Stack& stack = pass_.motion.stacks.at(tree_[*above].id);
      return stack.slides.follow(content, row_id, pass_.motion.grows.at(row_id), shift);
    }
    return shift;
  }

  bool destination_moved(const NodeVisit& visit, const ElementFlight& flight) const {
    // `redirect_flight` stores the node's new place in `flight.from`, so an equal value means that
    // the flight is already heading there. A parent that moved counts as well, even when the
    // node's `local` is the same.
    return flight.from != visit.node.local || (visit.parent && marks_[*visit.node.parent].moved);
  }

  /// A flight that has as good as arrived ends rather than taking off again for a new place.
  bool lands_early(const NodeVisit& visit, const ElementFlight& flight) {
    const NodeId id = visit.node.id;
    if (std::ranges::count(landed_, id) == 0 || !destination_moved(visit, flight)) return false;
    pass_.flights.land(id);
    return true;
  }

  void redirect_flight(const NodeVisit& visit, ElementFlight& flight, LayoutAnim anim) {
    // Without this, each commit that visits the node would restart its flight.
    if (!destination_moved(visit, flight)) return;
    const Node& node = visit.node;
    flight.from = node.local;
    // A flight needs motion on both axes, but rows come here with an instant `vertical`, so the
    // visit's spring then takes over both. `travel` is set afterwards because `of` makes a new
    // value.
    if (anim.horizontal.is_instant() || anim.vertical.is_instant()) {
      anim = LayoutAnim::of(visit.spring);
    }
    anim.travel = true;
    scene_.set_frame_drawn(node.id, node.local, anim, pass_.flights.restart(node.id));
  }

  ApplyPass& pass_;
  NodeTree& tree_;
  weft_motion::Scene& scene_;
  std::vector<NodeMarks>& marks_;
  std::vector<std::uint32_t>& scene_slots_;
  const std::vector<NodeId> landed_;
  /// The spans that the walk has not passed yet.
  std::span<const ReusedSpan> reused_;
  /// Where the next node probably was in the previous tree.
  NodeIndex expected_ = 0;
};

}  // namespace

bool NodeVisit::is_bound(live::Target target) const {
  return std::ranges::count(node.extras->bindings, target, &live::Bound::target) > 0;
}

// The walk lasts for one commit and `memory` outlives it, so the same object must be passed each
// time for the scene slots to carry over.
void apply_nodes(ApplyPass& pass, NodeWalkMemory& memory) {
  NodeWalk(pass, memory).run();
}

}  // namespace weft::runtime
