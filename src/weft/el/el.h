#pragma once

// The declarative element that views are written in:
//
//     column().gap(8).padding(12)
//         .child(text("Connections").font(heading))
//         .child(row().key("add").hover(tint).on_press([](App& app) { app.add(); }));
//
// Lengths are in points. A builder that needs a part the element lacks (`wrap` without a text)
// changes nothing, and a second handler of one kind replaces the first.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "weft/core/span.h"
#include "weft/core/text_style.h"
#include "weft/el/declared_motion.h"
#include "weft/el/handlers.h"
#include "weft/el/look.h"
#include "weft/el/recycled.h"
#include "weft/el/tx.h"
#include "weft_motion/curve.h"
#include "weft_motion/growth.h"
#include "weft_motion/transition.h"

namespace weft_motion {
struct LoopSpec;
}
namespace weft {
class NativeSurface;
class Pixels;
struct Shape;
namespace video {
class Video;
}
namespace display {
struct FitAlignment;
enum class FitMode : std::uint8_t;
}  // namespace display
namespace edit {
class TextEdit;
struct RichStyle;
}  // namespace edit
namespace live {
template <class T>
class Live;
class LiveText;
}  // namespace live
namespace text {
class CharacterMarks;
class Run;
}  // namespace text
}  // namespace weft

namespace weft::el {

class El;
struct ElData;

/// Distances from the parent's edges; an absent one is left free.
struct Insets {
  std::optional<float> left{};
  std::optional<float> top{};
  std::optional<float> right{};
  std::optional<float> bottom{};
};

/// The rows of a virtual list. Only those near the viewport are ever built.
struct RowSource {
  std::size_t count = 0;
  StateReader<std::string(std::size_t)> key{};
  StateReader<El(std::size_t)> build{};
  /// For rows that show more than the view passes them, such as where their parent has scrolled
  /// to: once this number moves, a commit without the view builds the mounted rows again.
  StateReader<std::uint64_t()> version{};
  /// The same for each row by itself: a commit without the view builds a mounted row again once
  /// its number differs from the one it was built at, and keeps the others. With this, a move of
  /// `version` rebuilds no row by itself; it only asks for the check.
  StateReader<std::uint64_t(std::size_t)> row_version{};

  bool operator==(const RowSource&) const = default;
};

/// Finds an input's model in the state. It may answer null: a tree can outlive its editor.
using EditAccessor = Handler<edit::TextEdit*()>;
/// Gives the pill with a label its icon and colours; the chip's range is ignored.
using PillStyler = SharedFn<std::optional<PillChip>(std::string_view)>;

/// An owning handle to one element and its subtree.
///
/// Builders change the element in place and hand it on as an rvalue. So `card.fill(red);` alone
/// is a change to `card`, while passing `card.fill(red)` somewhere moves `card` there.
class El {
 public:
  /// An empty box that lays its children out in a row and neither grows nor shrinks.
  El();
  El(El&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
  El& operator=(El&& other) noexcept;
  ~El() {
    if (data_) destroy(data_);
  }

  /// A copy of the whole subtree; the rarely set parts stay shared until either side changes.
  El clone() const;

  /// The fields, declared in "weft/el/el_data.h".
  ElData* operator->() { return data_; }
  const ElData* operator->() const { return data_; }
  ElData& operator*() { return *data_; }
  const ElData& operator*() const { return *data_; }

  // Identity and accessibility.

  /// Identity among siblings, across views.
  El&& key(std::string key);
  El&& label(std::string label);
  /// The tooltip; an empty text removes it.
  El&& help(std::string help);
  /// The help is shown only while the text is cut.
  El&& help_if_elided();
  /// `role` must be static text.
  El&& role(std::string_view role);
  El&& level(std::uint32_t level);
  El&& expanded(bool expanded);
  El&& item_selected(bool item_selected);
  /// Assistive technology reads it as greyed out: it would act, but takes no press now.
  El&& unavailable(bool unavailable = true);
  /// The subtree takes neither focus nor input.
  El&& inert(bool inert = true);
  /// A modal element inside blocks and traps only what lies inside this one.
  El&& holds_modals();
  /// A press that no handler takes moves the window.
  El&& titlebar();
  /// Where the input method's window goes while no input is focused.
  El&& ime_area();

  // Children.

  El&& child(El child);
  El&& child(std::optional<El> child);
  El&& children(std::vector<El> children);
  /// One child for each item.
  template <class Items, class Build>
  El&& children(Items&& items, Build build) {
    for (auto&& item : items) child(build(item));
    return std::move(*this);
  }
  /// Applies further builders only under a condition: `.when(on, [](El& el) { el.raise(); })`.
  template <class Change>
  El&& when(bool condition, Change change) {
    if (condition) change(*this);
    return std::move(*this);
  }

  // Size and spacing.

  El&& w(float width);
  El&& h(float height);
  El&& size(float width, float height);
  El&& w_full();
  El&& h_full();
  /// Fractions of the parent's size.
  El&& w_fraction(float fraction);
  El&& h_fraction(float fraction);
  El&& min_w(float width);
  El&& min_h(float height);
  El&& max_w(float width);
  El&& max_h(float height);
  El&& aspect_ratio(float ratio);
  /// The largest box of this aspect ratio that fits the room the element is given.
  El&& fit(float ratio);
  /// Takes this share of the free space, whatever its content needs.
  El&& grow(float share = 1);
  /// May become narrower than its content.
  El&& shrink();

  El&& padding(float all);
  El&& px(float horizontal);
  El&& py(float vertical);
  El&& pt(float top);
  El&& pr(float right);
  El&& pb(float bottom);
  El&& pl(float left);
  El&& my(float vertical);
  El&& mt(float top);
  El&& mr(float right);
  El&& mb(float bottom);
  El&& ml(float left);
  El&& gap(float gap);

  // Arranging children: `items_` across the direction, `justify_` along it.

  El&& flex_row();
  El&& flex_column();
  El&& flex_wrap();
  El&& items_start();
  El&& items_center();
  El&& items_end();
  El&& items_stretch();
  El&& justify_start();
  El&& justify_center();
  El&& justify_end();
  El&& justify_between();
  /// Centres the children both ways.
  El&& center();
  El&& equal_columns(std::size_t count);

  // Placement in the parent.

  El&& self_start();
  El&& self_center();
  El&& self_end();
  El&& self_stretch();
  El&& grid_cell(std::uint16_t column);
  El&& absolute(float left, float top);
  El&& pin(Insets insets);
  /// Pinned to all four edges.
  El&& cover();
  /// Placed beside the earlier element with this key, flipping when the window is too small.
  El&& anchored(std::string key, Side side, Align align, float gap);
  /// An anchored element that fits on neither side is limited to the larger one.
  El&& anchor_fit();
  /// Takes no room and is not drawn.
  El&& hidden(bool hidden = true);

  // Scrolling.

  El&& scroll_y();
  El&& scroll_x();
  El&& scroll_both();
  /// These four need one of the three above first.
  El&& stick_to_bottom(bool stick_to_bottom = true);
  El&& scroll_anchoring();
  El&& scroll_fade(float length);
  El&& reveal_margin(float margin);
  El&& sticky(Sticky sticky = {});
  /// Mounts only the rows near the view. The element needs `growth` and must be the direct
  /// child of a scroll viewport; its rows are its keyed children or come from `virtual_rows`.
  El&& virtualize(float row_estimate);
  El&& virtual_rows(RowSource rows);
  /// Promises that the row keys stay the same for as long as this number and their count do.
  El&& rows_version(std::uint64_t version);
  /// Mounts rows only this far beyond the view, not several viewports: for rows of many elements.
  El&& overscan(float distance);

  // The box.

  El&& fill(Color color);
  /// Tints drawn over the fill while the pointer is on the element, or presses it.
  El&& hover(Color tint);
  El&& press(Color tint);
  /// Counts as the hovered row for its descendants' `group_opacity` and `group_color`.
  El&& hover_group();
  /// While it is hovered, its ancestors are not.
  El&& hover_alone();
  El&& radius(float radius);
  El&& radii(Corners radii);
  El&& continuous_corners();
  /// A border takes no room.
  El&& border(Color color, float width = 1);
  El&& border_bottom_color(Color color);
  El&& border_dash(float dash, float gap);
  El&& outline(Color color, float width, float offset = 0);
  El&& box_shadow(Shadow shadow);
  El&& box_shadows(const std::vector<Shadow>& shadows);
  El&& shadow(Color color, float y, float blur);
  El&& gradient(Color top, Color bottom);
  El&& linear_gradient(std::vector<GradientStop> stops, float angle);
  /// Centre and radii are fractions of the element's size.
  El&& radial_gradient(std::vector<GradientStop> stops, Vec2 center, Vec2 radii);

  // The subtree as a whole.

  El&& opacity(float opacity);
  /// Multiplies the element's opacity, which paint hands on to its whole subtree.
  El&& dim(float amount);
  El&& group_opacity(float rest, float hovered);
  El&& group_color(Color hovered);
  El&& offset(float x, float y);
  El&& scale(float factor);
  El&& rotate(float radians);
  /// The pivot of `scale` and `rotate`, in fractions of the element's size.
  El&& origin(float x, float y);
  El&& blur(float radius);
  El&& backdrop_blur(float radius);
  /// Clips the children, and lets the element be smaller than they are.
  El&& clip();
  /// Lets the element be smaller than its children without clipping them.
  El&& overflow_hidden();
  El&& clip_rounded(float radius);
  El&& clip_radii(Corners radii);
  El&& clip_fade(float left, float top, float right, float bottom);
  El&& clip_soft(float width);
  /// Painted after its siblings.
  El&& raise(bool raise = true);
  /// Moves and fades with node `node` of the spring tracks of a renderer made with them, where
  /// paint keeps spring ids; its descendants too, unless they name another.
  El&& spring_id(std::uint32_t node);
  /// Kept as a texture while nothing in it changes.
  El&& cache_layer(std::optional<std::uint64_t> content_version = {});
  /// Cross-fading children add up instead of covering each other.
  El&& plus_lighter();
  /// Stops the pointer even without handlers.
  El&& hit();
  El&& effect(EffectSlot effect);
  El&& material(std::uint8_t kind, float strength = 1);
  El&& list_row();
  El&& surface(bool stands_out);

  // Pictures.

  /// The colour of a text, an input or an icon.
  El&& color(Color color);
  El&& icon_turn(float radians);
  El&& image_fit(display::FitMode fit);
  El&& image_align(const display::FitAlignment& align);

  // Text.

  El&& font(TextStyle style);
  El&& align(Align align);
  El&& justify_text();
  El&& wrap();
  El&& wrap_anywhere();
  /// Wraps, and ends the last of these lines with an ellipsis when more would follow.
  El&& max_lines(std::uint32_t lines);
  /// One line that may shrink, with an ellipsis for what does not fit.
  El&& elide(ElideAt at);
  El&& truncate();
  /// One line that may shrink, fading out where it does not fit.
  El&& truncate_fade();
  El&& uppercase();
  El&& lowercase();
  /// Words added to the end of the text fade in, each over this many seconds.
  El&& word_fade(float seconds);
  /// The text is still arriving.
  El&& streaming(bool streaming = true);
  /// Shown as bullets unless revealed; never copied, cached or reported.
  El&& secret(bool revealed = false);
  El&& selectable(bool selectable = true);
  El&& selection_color(Color color);
  /// A selection may run across the selectable texts inside this element.
  El&& selection_group();
  /// Bytes that are shown but left out of copies.
  El&& uncopied(std::uint32_t start, std::uint32_t end);
  El&& links(std::vector<Link> links);
  El&& highlights(std::vector<TextHighlight> highlights);
  El&& rings(std::vector<RingRange> rings);
  El&& strikes(std::vector<StrikeRange> strikes);
  El&& pills(std::vector<PillChip> pills);
  /// Shows the characters that `marks` has a mark for as those marks, doing nothing else.
  El&& character_marks(const weft::text::CharacterMarks& marks);
  El&& pill_color(Color color);
  El&& rich_style(const edit::RichStyle& style);
  /// As wide as the grapheme at `offset` is inside `run`, kerning included.
  El&& advance_in(const weft::text::Run& run, std::size_t offset);

  // Text inputs.

  El&& single_line();
  El&& placeholder(std::string text, Color color);
  El&& caret_color(Color color);
  /// Spans over the model's text, such as syntax colours.
  El&& extra_spans(std::vector<Span> spans);
  El&& pill_style(PillStyler style);
  /// Lets the layout changes that typing causes animate.
  El&& animate_edits();
  El&& on_edit(EditAccessor accessor);
  El&& on_submit(TxHandler handler);
  El&& on_input_change(TxHandler handler);
  /// These two are asked before the input itself.
  El&& on_input_key(KeyHandler handler);
  El&& on_input_paste(PasteHandler handler);

  // Focus and keys.

  El&& focusable(bool focusable = true);
  /// Positive indices come first in the Tab order, negative ones are left out of it.
  El&& tab_index(std::int32_t index);
  El&& focus_ring(Color color, float width, float offset);
  El&& no_focus_ring();
  El&& focus_highlight(Color color);
  /// The focusable descendants are one Tab stop, walked with the arrow keys.
  El&& focus_group();
  El&& focus_follows();
  El&& focus_selected(bool focus_selected);
  /// Where the focus goes when this element leaves with it: into the element of that key, to its
  /// selected item, else its first list, grid or tree, else its first other control, else its
  /// first input.
  El&& focus_return(std::string key);
  /// The keyboard starts here: the first commit that shows it while nothing has yet had the focus
  /// hands the focus to its selected item, else its first list, grid or tree, without a ring.
  El&& focus_start();
  El&& preserve_focus_on_press(bool preserve_focus_on_press = true);
  El&& keep_selection();
  /// Return presses it when nothing else takes the key.
  El&& default_button();
  /// Confines focus and input to the element; Escape calls `dismiss`.
  El&& modal(TxHandler dismiss, bool click_outside = false);
  /// Whether a press outside the element dismisses it.
  El&& modal_click_outside(bool modal_click_outside);
  El&& on_key(KeyHandler handler);
  El&& on_key_up(KeyUpHandler handler);
  El&& on_physical_key(PhysicalKeyHandler handler);
  El&& on_step(Handler<void(int, Tx&)> handler);
  El&& on_edge(FlagHandler handler);
  El&& on_window_focus(FlagHandler handler);

  // The pointer.

  El&& cursor(Cursor cursor);
  /// Makes a "group" a "button".
  El&& on_press(TxHandler handler);
  El&& on_double_press(TxHandler handler);
  El&& on_secondary_press(PointerHandler handler);
  El&& press_scale(float factor);
  El&& on_hover(TxHandler handler);
  El&& on_hover_change(FlagHandler handler);
  El&& hover_delays(float enter_seconds, float leave_seconds);
  El&& on_pointer_move(PointerHandler handler);
  El&& on_drag(DragHandler handler);
  El&& drag_threshold(float distance);
  /// `extra_button` bits.
  El&& drag_buttons(std::uint8_t buttons);
  El&& on_wheel(WheelHandler handler);
  El&& on_magnify(GestureHandler handler);
  El&& on_rotate(GestureHandler handler);
  El&& on_smart_magnify(SmartMagnifyHandler handler);
  El&& on_link(LinkHandler handler);
  El&& on_link_secondary(LinkSecondaryHandler handler);

  // Clipboard, drag-out and drops.

  El&& on_paste(PasteHandler handler, bool all_flavours = false);
  El&& on_copy(CopyHandler handler);
  El&& on_selection_change(SelectionHandler handler);
  El&& drag_out(DragSource source);
  El&& on_drag_start(TxHandler handler);
  El&& on_drag_end(DragEndHandler handler);
  El&& on_drop_files(PathsHandler handler);
  /// Whatever their case, and with or without their dots.
  El&& accepts_extensions(std::vector<std::string> extensions);
  El&& on_drop_hover(FlagHandler handler);
  El&& on_drop_move(PointerHandler handler);
  El&& on_drop_rejected(PathsHandler handler);
  El&& on_rejected_hover(FlagHandler handler);

  // Reports of where the element is.

  /// Its laid-out rectangle in the window, whenever that moves.
  El&& on_layout(RectHandler handler);
  El&& on_screen_rect(Handler<void(Rect)> handler);
  /// Its painted rectangle, motion included.
  El&& on_drawn(RectHandler handler);
  El&& publish_rect(const live::Live<Rect>& rect);
  El&& on_scroll(SharedFn<void(ScrollPos)> watcher);
  El&& on_scroll_end(Handler<void(bool)> handler);
  El&& on_scroll_remaining(float threshold, Handler<void(bool)> handler);
  El&& on_visible_rows(VisibleRowsHandler handler);

  // Motion.

  /// The spring of the subtree's changes.
  El&& motion(weft_motion::Spring spring);
  /// The same for a spring from the theme, which is never taken to mean "at once".
  El&& token_motion(weft_motion::Spring spring);
  El&& no_motion(bool no_motion = true);
  El&& time_scale(float rate);
  El&& transition(weft_motion::Transition transition);
  El&& child_exit(weft_motion::Transition transition);
  El&& looping(const weft_motion::LoopSpec& loop);
  El&& opacity_motion(weft_motion::Anim anim);
  El&& offset_motion(weft_motion::Anim anim);
  El&& scale_motion(weft_motion::Anim anim);
  El&& rotation_motion(weft_motion::Anim anim);
  El&& blur_motion(weft_motion::Anim anim);
  El&& paint_motion(weft_motion::Anim anim);
  El&& hover_motion(weft_motion::Anim enter, weft_motion::Anim leave);
  El&& press_motion(weft_motion::Anim enter, weft_motion::Anim leave);
  El&& width_leads();
  El&& ride_trailing();
  /// When it enters, it flies from where the leaving element with the same key was.
  El&& flight_key(std::string key, std::optional<weft_motion::Spring> spring = {});
  /// The children become rows whose heights animate.
  El&& growth(weft_motion::GrowthSpec spec = {});
  El&& row_growth(weft_motion::GrowKind kind);
  El&& grow_only();
  El&& grow_stretch();
  El&& ride();

  // Properties that follow a live value, at once or with a spring.

  El&& live_opacity(const live::Live<float>& value, std::optional<weft_motion::Spring> = {});
  El&& live_offset(const live::Live<Vec2>& value, std::optional<weft_motion::Spring> = {});
  El&& live_scale(const live::Live<float>& value, std::optional<weft_motion::Spring> = {});
  El&& live_fill(const live::Live<Color>& value, std::optional<weft_motion::Spring> = {});
  El&& live_frame(const live::Live<Rect>& value, std::optional<weft_motion::Spring> = {});
  El&& live_blur(const live::Live<float>& value, std::optional<weft_motion::Spring> = {});

  // Developer tooling. Names must be static text.

  El&& trace_name(std::string_view name);
  El&& trace_scope(std::string_view class_name, std::string_view host);
  /// The kinds of motion (`weft::el::declared`) that are intended in this subtree, so that the
  /// motion lint does not report them.
  El&& declare_motion(std::uint16_t rules);

 private:
  static void destroy(ElData* data);

  ElData* data_;
};

/// The children that an element holds. Every view makes and drops thousands of these lists, so
/// their memory is kept for the next one.
using ChildList = std::vector<El, RecycledAllocator<El>>;

El row();
El column();
/// Takes up the free space of its row or column.
El spacer();

template <std::convertible_to<std::optional<El>>... Children>
El row(Children&&... children) {
  El parent = row();
  (parent.child(std::optional<El>(std::forward<Children>(children))), ...);
  return parent;
}

template <std::convertible_to<std::optional<El>>... Children>
El column(Children&&... children) {
  return row(std::forward<Children>(children)...).flex_column();
}

El text(std::string content);
El rich(std::string content, std::vector<Span> spans);
/// Plain, single-line text that another thread keeps up to date.
El live_text(const live::LiveText& source);
/// Shows a copy of the model; `on_edit` makes it editable.
El text_input(const edit::TextEdit& edit, TextStyle style);
/// `icon` must outlive the element.
El icon(const Icon& icon, float size);
/// With only a width or a height, the other follows the picture's aspect ratio.
El image(const Pixels& pixels);
El shape(Shape shape);
El native_surface(std::shared_ptr<NativeSurface> surface);
/// Shows a video's frames, fitted to the element's box as an image is.
El video(const video::Video& video);

/// Borrows a function that builds an element, for the length of one call.
class BuildRef {
 public:
  template <std::invocable F>
    requires(!std::same_as<F, BuildRef>)
  BuildRef(const F& build)
      : function_(&build),
        call_([](const void* function) -> El { return (*static_cast<const F*>(function))(); }) {}

  El operator()() const { return call_(function_); }

 private:
  const void* function_;
  El (*call_)(const void*);
};

/// What `build` gave for this key last time, for as long as `inputs` (a version or a hash of
/// everything it reads from the state), the appearance and the layout it read stay the same.
/// The key must be unique in the window; it is not the element's own key.
El memo(std::string_view key, std::uint64_t inputs, BuildRef build);

}  // namespace weft::el
