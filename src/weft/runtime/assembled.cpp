/*
 * Names the concrete type of each part of a runtime and has the assembly template build them all
 * inside one heap object. The text system is handed in; another part is default constructed if it
 * can be, and otherwise gets references to the parts that it asks for, matched by type at compile
 * time. The result is reached in two ways: as a span of type-erased parts, or as a bundle of typed
 * references for the host's edge. Both lead into the same object, so neither may be used after the
 * owner is gone.
 */
#include "weft/runtime/assembled.h"

#include <type_traits>
#include <utility>

#include "weft/core/clock_followers.h"
#include "weft/display/image_atlas.h"
#include "weft/runtime/assembly.h"
#include "weft/runtime/commit/committer.h"
#include "weft/runtime/commit/layout_reads.h"
#include "weft/runtime/flight/flights.h"
#include "weft/runtime/flight/text_flights.h"
#include "weft/runtime/frame/action_loop.h"
#include "weft/runtime/frame/commit_scheduler.h"
#include "weft/runtime/frame/frame_driver.h"
#include "weft/runtime/frame/frame_step.h"
#include "weft/runtime/frame/motion_step.h"
#include "weft/runtime/frame/paint_reports.h"
#include "weft/runtime/frame/scroll_requests.h"
#include "weft/runtime/frame/window_events.h"
#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/commit_ledger.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host/invalidation.h"
#include "weft/runtime/host/live_latch.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/input/action_dispatcher.h"
#include "weft/runtime/input/focus_controller.h"
#include "weft/runtime/input/focus_keys.h"
#include "weft/runtime/input/host_replies.h"
#include "weft/runtime/input/key_dispatch.h"
#include "weft/runtime/input/key_router.h"
#include "weft/runtime/input/key_up_router.h"
#include "weft/runtime/input/keyboard.h"
#include "weft/runtime/input/modifier_keys.h"
#include "weft/runtime/input/stage_host.h"
#include "weft/runtime/input/text_inputs.h"
#include "weft/runtime/input/transactions.h"
#include "weft/runtime/input/window_keys.h"
#include "weft/runtime/inspect/element_list.h"
#include "weft/runtime/inspect/inspector.h"
#include "weft/runtime/lifecycle.h"
#include "weft/runtime/motion/motion_applier.h"
#include "weft/runtime/motion/node_clocks.h"
#include "weft/runtime/paint/box_painter.h"
#include "weft/runtime/paint/content_painter.h"
#include "weft/runtime/paint/help_tips.h"
#include "weft/runtime/paint/layer_cache.h"
#include "weft/runtime/paint/layer_stack.h"
#include "weft/runtime/paint/node_placer.h"
#include "weft/runtime/paint/paint_options.h"
#include "weft/runtime/paint/painter.h"
#include "weft/runtime/paint/region_recorder.h"
#include "weft/runtime/paint/row_placer.h"
#include "weft/runtime/paint/text_painter.h"
#include "weft/runtime/pointer/file_drops.h"
#include "weft/runtime/pointer/hit_test.h"
#include "weft/runtime/pointer/hover_looks.h"
#include "weft/runtime/pointer/hover_reports.h"
#include "weft/runtime/pointer/hover_tracker.h"
#include "weft/runtime/pointer/pointer_cursor.h"
#include "weft/runtime/pointer/pointer_router.h"
#include "weft/runtime/pointer/pointer_scroll.h"
#include "weft/runtime/pointer/press_effects.h"
#include "weft/runtime/pointer/secondary_clicks.h"
#include "weft/runtime/pointer/wheel_router.h"
#include "weft/runtime/scroll/fold_holds.h"
#include "weft/runtime/scroll/layout_motion.h"
#include "weft/runtime/scroll/motion_tracks.h"
#include "weft/runtime/scroll/reveal_targets.h"
#include "weft/runtime/scroll/revealer.h"
#include "weft/runtime/scroll/scroll_holds.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/selection/caret.h"
#include "weft/runtime/selection/input_clicks.h"
#include "weft/runtime/selection/selection_model.h"
#include "weft/runtime/state/commit_budget.h"
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/state/help_state.h"
#include "weft/runtime/state/input_scrolls.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/state/pointer_state.h"
#include "weft/runtime/state/stage_look.h"
#include "weft/runtime/text/text_links.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"
#include "weft/text/text_system.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {
namespace {

// In the order of the folders in INCLUDES: a part works with those before it, and with later ones
// only through an interface. Parts are made in this order and destroyed in reverse.
// clang-format off
using Parts = Assembly<
    text::TextSystem,
    Lifecycle,

    // tree/: the committed nodes and what was drawn of them.
    NodeTree,
    LayerOrder,
    PaintRecords,
    LiveValues,

    // host/: the window, the application and what other threads change.
    Application,
    WindowEnv,
    Timeline,
    ClockFollowers,
    Invalidation,
    CommitLedger,
    ActionQueue,
    HostOutbox,
    EventLog,
    LiveLatch,

    // state/: what motion and input leave behind, the scene, and the commit budget.
    weft_motion::Scene,
    MotionState,
    KeyboardState,
    PointerState,
    HelpState,
    InputScrolls,
    CommitBudget,
    StageLook,

    // text/.
    TextLinks,

    // flight/.
    TextFlights,
    Flights,

    // scroll/.
    ScrollModel,
    LayoutMotion,
    RevealTargets,
    ScrollHolds,
    MotionTracks,
    FoldHolds,
    Revealer,

    // selection/.
    Caret,
    SelectableTexts,
    SelectionModel,
    InputClicks,

    // inspect/: questions about the frame.
    Inspector,
    ElementList,

    // pointer/.
    HitTest,
    HoverReports,
    HoverLooks,
    HoverTracker,
    PointerScroll,
    WheelRouter,
    FileDrops,
    PressEffects,
    SecondaryClicks,
    PointerCursor,
    PointerRouter,

    // input/: calling the application, and keys.
    Transactions,
    FocusController,
    StageHost,
    HostReplies,
    ModifierKeys,
    KeyUpRouter,
    TextInputs,
    FocusKeys,
    WindowKeys,
    KeyRouter,
    KeyDispatch,
    Keyboard,
    ActionDispatcher,

    // paint/, and the display list it fills.
    PaintOptions,
    display::DisplayList,
    display::ImageAtlas,
    display::ResidentLayers,
    RowPlacer,
    NodePlacer,
    LayerCache,
    LayerStack,
    BoxPainter,
    TextPainter,
    ContentPainter,
    RegionRecorder,
    Painter,
    HelpTips,

    // motion/.
    NodeClocks,
    MotionApplier,

    // commit/.
    LayoutReads,
    Committer,

    // frame/.
    PaintReports,
    MotionStep,
    ScrollRequests,
    CommitScheduler,
    ActionLoop,
    FrameStep,
    FrameDriver,
    WindowEvents>;
// clang-format on

/// The references that the reach holds, taken from the assembly.
template <class... Reached>
PartsReach<Reached...> reach(Parts& parts, std::type_identity<PartsReach<Reached...>> /*reach*/) {
  // Expands to one lookup for each type in the list, in its order. The unnamed argument carries no
  // data: it only lets the compiler deduce the types from an alias such as the one for the edge. A
  // lookup yields the first part that is of the type or derives from it, and a type that no part
  // has stops the build.
  return PartsReach<Reached...>(parts.get<Reached>()...);
}

}  // namespace

// Holds the parts and the erased list that is made from them. The order of the two members
// matters: the parts must exist before the list is filled, and the list goes away before they do.
// The assembly cannot be copied, and so neither can this.
struct Assembled::Whole {
  // Moves the text system into the first slot; the other parts are built after it. A part may be
  // given a reference to one further down the list, which does not exist yet at that point, so a
  // part's constructor may keep such a reference but must not use what it refers to.
  explicit Whole(text::TextSystem text) : parts(std::move(text)) {}

  // Each part is a base class slot of this object, told apart by its type alone, so a type can
  // stand in the list only once.
  Parts parts;
  // Filled once, so that a span over it can be handed out; a span over the array that the call
  // returns would dangle. Its length is that of the list of parts, the text system included.
  decltype(parts.all()) erased = parts.all();
};

// The parts refer to each other by address, so they are built in place on the heap and stay there
// for as long as they live.
Assembled::Assembled(text::TextSystem text) : whole_(std::make_unique<Whole>(std::move(text))) {}

// Defaulted here and not in the header, because deleting the object needs its complete type, which
// the header only declares.
Assembled::~Assembled() = default;

// The text system comes first in the span, as it is the first part made.
std::span<const AnyState> Assembled::all() const {
  return whole_->erased;
}

// Returns a small bundle by value; copying it copies references, not parts. The references are not
// const although this method is, since the constness of the owner does not pass through its
// pointer.
EdgeParts Assembled::edge() const {
  return reach(whole_->parts, std::type_identity<EdgeParts>());
}

}  // namespace weft::runtime
