#pragma once

// The runtime's parts by name only.
//
// A part says what it works with as a struct of references, which it inherits privately:
//
//     struct PainterNeeds { const NodeTree& tree_; PaintRecords& records_; };
//     class Painter : PainterNeeds { public: explicit Painter(PainterNeeds needs); ... };
//
// "assembly.h" fills each reference by its type. A constructor only keeps its references: the
// parts behind them may not exist yet. A part that only writes to a shared record holds it by the
// narrow handle that the record implements (`ActionSink`, `EventSink`, `InvalidationMarks`), so
// that the graph of the parts tells who only pushes, appends or marks from who edits the record.

namespace weft_motion {
class Scene;
}
namespace weft {
class ClockFollowers;
}
namespace weft::text {
class TextSystem;
}
namespace weft::el {
class Tx;
}

namespace weft::runtime {

class ActionDispatcher;
class ActionQueue;
class ActionSink;
class ActionLoop;
class Caret;
class CommitBudget;
class CommitLedger;
class CommitScheduler;
class Committer;
class EventLog;
class EventSink;
class FileDrops;
class Flights;
class FocusController;
class FocusKeys;
class FrameDriver;
class FrameStep;
class HostOutbox;
class HelpTips;
class HostReplies;
class HoverTracker;
class InputClicks;
class Inspector;
class Invalidation;
class InvalidationMarks;
class KeyDispatch;
class KeyRouter;
class KeyUpRouter;
class Keyboard;
class LayerOrder;
class LayoutReads;
class Lifecycle;
class LiveLatch;
class ModifierKeys;
class MotionApplier;
class MotionStep;
class MotionTracks;
class NodeTree;
class PaintReports;
class Painter;
class PointerRouter;
class Recommit;
class ScrollHolds;
class ScrollModel;
class ScrollRequests;
class SelectionModel;
class StageHost;
class StageLook;
class StagedInput;
class TextInputs;
class TextLinks;
class Timeline;
class Transactions;
class WheelRouter;
class WindowEvents;
class WindowKeys;
struct Application;
struct HelpState;
struct KeyboardState;
struct LiveValues;
struct MotionState;
struct PaintRecords;
struct PointerState;
class WindowEnv;
struct WindowSetup;

}  // namespace weft::runtime
