/*
 * Shows a window's tree of access nodes to assistive technology through Qt. Qt asks a factory for
 * the window's interface, which finds its elements in a map shared by the process, and each
 * element's interface finds its own entry again by path. A new tree replaces the entries as a
 * whole, then the differences are announced as Qt events. Actions travel the other way, as events
 * pushed to the window, so nothing here changes a node by itself. An element's Qt id stays the
 * same for as long as its path stays in the tree.
 */
#include "weft/platform/qt/accessibility.h"

#include <QAccessibleActionInterface>
#include <QGuiApplication>
#include <QPointer>
#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

#include "weft/platform/qt/convert.h"
#include "weft/platform/qt/event_window.h"

namespace weft::platform::qt {
namespace {

/// The windows that have elements to show, by their Qt windows. Kept until the process ends, as
/// Qt tells its observers last of all.
std::map<const QWindow*, Accessibility*>& windows() {
  // Allocated and never freed, so no destructor at exit can take the map away before the last
  // lookup.
  static auto* all = new std::map<const QWindow*, Accessibility*>;
  return *all;
}

// Null when the object is null, is no window, or has no elements registered. The cast turns the
// first two into a null key, which the map does not hold, so callers need no check of their own.
Accessibility* accessibility_of(const QObject* object) {
  const auto found = windows().find(qobject_cast<const QWindow*>(object));
  return found == windows().end() ? nullptr : found->second;
}

QAccessible::Role role_of(std::string_view role) {
  using R = QAccessible::Role;
  static const std::map<std::string_view, R> roles{
      {"button", R::Button},
      {"switch", R::CheckBox},
      {"checkbox", R::CheckBox},
      {"radiogroup", R::Grouping},
      {"radio", R::RadioButton},
      {"status", R::StatusBar},
      {"region", R::Section},
      {"progressbar", R::ProgressBar},
      {"list", R::List},
      {"listitem", R::ListItem},
      {"heading", R::Heading},
      {"separator", R::Separator},
      {"row", R::Row},
      {"columnheader", R::ColumnHeader},
      {"gridcell", R::Cell},
      {"grid", R::Table},
      {"dialog", R::Dialog},
      {"combobox", R::ComboBox},
      {"listbox", R::List},
      {"option", R::ListItem},
      {"icon", R::Graphic},
      {"text", R::StaticText},
      {"textbox", R::EditableText},
      {"link", R::Link},
      {"tab", R::PageTab},
      {"tablist", R::PageTabList},
      {"toolbar", R::ToolBar},
      {"menu", R::PopupMenu},
      {"menuitem", R::MenuItem},
      {"alert", R::AlertMessage},
      {"tooltip", R::ToolTip},
      {"image", R::Graphic},
      {"none", R::Pane},
  };
  const auto found = roles.find(role);
  // A role without an entry still reads as a container, so its children stay reachable.
  return found == roles.end() ? R::Grouping : found->second;
}

/// The window, whose one child is the root element.
class WindowInterface final : public QAccessibleInterface {
 public:
  explicit WindowInterface(QWindow& window) : window_(&window) {}

  bool isValid() const override { return window_ != nullptr; }
  QObject* object() const override { return window_; }
  QWindow* window() const override { return window_; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(qApp);
  }
  int childCount() const override {
    const Accessibility* elements = accessibility_of(window_);
    return elements && elements->root() ? 1 : 0;
  }
  QAccessibleInterface* child(int index) const override {
    const Accessibility* elements = accessibility_of(window_);
    if (index != 0 || !elements || !elements->root()) return nullptr;
    return elements->interface_of(elements->root()->node.path);
  }
  // Comparing pointers is enough, because the root's interface is looked up by its registered id
  // and so is the same object at each call.
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && child == this->child(0) ? 0 : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    QAccessibleInterface* root = child(0);
    return root && root->rect().contains(x, y) ? root : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    QAccessibleInterface* root = child(0);
    return root ? root->focusChild() : nullptr;
  }
  QString text(QAccessible::Text kind) const override {
    return kind == QAccessible::Name && window_ ? window_->title() : QString();
  }
  void setText(QAccessible::Text /*kind*/, const QString& /*text*/) override {}
  QRect rect() const override { return window_ ? window_->geometry() : QRect(); }
  QAccessible::Role role() const override { return QAccessible::Window; }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!window_) return state;
    state.active = window_->isActive();
    state.focused = window_->isActive();
    state.invisible = !window_->isVisible();
    state.movable = true;
    state.sizeable = true;
    return state;
  }

 private:
  // Clears itself when the window is destroyed, while Qt may still hold this interface. That is
  // why the methods test it before they use it.
  QPointer<QWindow> window_;
};

/// One element, found again by its path at each question, so that it answers as the latest tree
/// has it.
class ElementInterface final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  ElementInterface(const Accessibility& elements, std::string path)
      : elements_(elements), path_(std::move(path)) {}

  // Turns false as soon as a new tree lacks the path, even before Qt deletes the interface.
  bool isValid() const override { return entry() != nullptr; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return &elements_.window(); }
  QAccessibleInterface* parent() const override {
    // The root's entry has an empty parent path, which `interface_of` answers with the window's
    // interface, so walking upwards leads from the elements to the window.
    const Accessibility::Entry* own = entry();
    return own ? elements_.interface_of(own->parent) : nullptr;
  }
  int childCount() const override {
    const Accessibility::Entry* own = entry();
    return own ? static_cast<int>(own->children.size()) : 0;
  }
  QAccessibleInterface* child(int index) const override {
    const Accessibility::Entry* own = entry();
    if (!own || index < 0 || index >= static_cast<int>(own->children.size())) return nullptr;
    return elements_.interface_of(own->children[static_cast<std::size_t>(index)]);
  }
  // Children are matched by path. An interface of another class, such as the window's, fails the
  // cast and gives -1.
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* element = dynamic_cast<const ElementInterface*>(child);
    const Accessibility::Entry* own = entry();
    if (!element || !own) return -1;
    const auto found = std::ranges::find(own->children, element->path_);
    return found == own->children.end() ? -1 : static_cast<int>(found - own->children.begin());
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // The last child is drawn over the others.
    for (int index = childCount(); index-- > 0;) {
      // With three children the indices run 2, 1, 0, so where two overlap the later one answers.
      QAccessibleInterface* each = child(index);
      if (each && each->rect().contains(x, y)) return each;
    }
    return nullptr;
  }
  // Searches depth first beneath this element: a child's own focus is tested before its
  // descendants, and those before the next sibling.
  QAccessibleInterface* focusChild() const override {
    const Accessibility::Entry* own = entry();
    if (!own) return nullptr;
    for (const std::string& path : own->children) {
      const Accessibility::Entry* child = elements_.find(path);
      if (!child) continue;
      if (child->node.focused) return elements_.interface_of(path);
      if (QAccessibleInterface* deeper = elements_.interface_of(path)->focusChild()) return deeper;
    }
    return nullptr;
  }
  QString text(QAccessible::Text kind) const override {
    const Accessibility::Entry* own = entry();
    if (!own) return {};
    if (kind == QAccessible::Name) return to_qt(own->node.name);
    if (kind == QAccessible::Description || kind == QAccessible::Help)
      return to_qt(own->node.description);
    return {};
  }
  void setText(QAccessible::Text /*kind*/, const QString& /*text*/) override {}
  /// On the desktop, in the toolkit's pixels.
  QRect rect() const override {
    const Accessibility::Entry* own = entry();
    if (!own) return {};
    const Rect& frame = own->node.frame;
    // The node's frame is relative to the window, so its corner is mapped to the desktop. Corner
    // and size are rounded separately: x 10.6 becomes 11 before mapping, and width 20.4 becomes
    // 20.
    const QPoint corner = elements_.window().mapToGlobal(QPointF(frame.x, frame.y).toPoint());
    return {corner, QSizeF(frame.width, frame.height).toSize()};
  }
  QAccessible::Role role() const override {
    const Accessibility::Entry* own = entry();
    return own ? role_of(own->node.role) : QAccessible::NoRole;
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    const Accessibility::Entry* own = entry();
    if (!own) {
      state.invalid = true;
      return state;
    }
    const access::Node& node = own->node;
    state.focusable = node.focusable;
    state.focused = node.focused;
    state.disabled = node.disabled;
    // A switch, check box or radio that is on reads as checked; elsewhere the mark is selection.
    const QAccessible::Role role = role_of(node.role);
    // "switch" and "checkbox" both map to `CheckBox`, so either of them takes this branch. A
    // selected "tab" takes the other and reads as selected.
    if (role == QAccessible::CheckBox || role == QAccessible::RadioButton) {
      state.checkable = true;
      state.checked = node.selected;
    } else {
      state.selected = node.selected;
    }
    // An element that cannot expand has no value here and gets none of the three marks. One
    // holding false is expandable and collapsed; one holding true is expandable and expanded.
    state.expandable = node.expanded.has_value();
    state.expanded = node.expanded.value_or(false);
    state.collapsed = node.expanded.has_value() && !*node.expanded;
    // One empty side is enough: a frame 0 wide and 20 high counts as invisible.
    state.invisible = node.frame.width <= 0 || node.frame.height <= 0;
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast must come before the conversion to `void*`: with two base classes the action part
    // lies at another address than the object's start, and Qt reads the pointer as the action
    // interface.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }

  // Depends on the node as it is now. A disabled element offers nothing, and a pressable one that
  // already has the focus offers only the press.
  QStringList actionNames() const override {
    QStringList names;
    const Accessibility::Entry* own = entry();
    if (!own || own->node.disabled) return names;
    if (own->node.pressable) names << pressAction();
    if (own->node.focusable && !own->node.focused) names << setFocusAction();
    return names;
  }
  void doAction(const QString& name) override {
    // Checked again when the action arrives, since the tree may have changed after the client read
    // the names. After this only the two known names are left, so anything but press means focus.
    if (!actionNames().contains(name)) return;
    elements_.act(path_, name == pressAction() ? access::Action::Press : access::Action::Focus);
  }
  QStringList keyBindingsForAction(const QString& /*name*/) const override { return {}; }

 private:
  // The pointer leads into the map that `set_tree` replaces, so it must not be kept beyond the
  // current question.
  const Accessibility::Entry* entry() const { return elements_.find(path_); }

  // A plain reference, so the interfaces must be deleted before the `Accessibility` goes; its
  // destructor does that.
  const Accessibility& elements_;
  std::string path_;
};

// Factory that Qt calls for an object without an interface yet. Null declines the object, leaving
// it to Qt's other factories.
QAccessibleInterface* make_window_interface(const QString& /*class_name*/, QObject* object) {
  auto* window = qobject_cast<QWindow*>(object);
  return window && accessibility_of(window) ? new WindowInterface(*window) : nullptr;
}

/// Tells every window when assistive technology comes or goes.
class Activation final : public QAccessible::ActivationObserver {
 public:
  // Sent both when it comes and when it goes. The event carries no state, so a receiver learns
  // which it was from `wanted`.
  void accessibilityActiveChanged(bool /*active*/) override {
    for (const auto& [window, elements] : windows()) {
      elements->window().push(event::AccessWanted{});
    }
  }
};

void announce(QAccessibleInterface* interface, QAccessible::Event kind) {
  if (!interface) return;
  // The event may live on the stack, because Qt is done with it when `updateAccessibility`
  // returns.
  QAccessibleEvent event(interface, kind);
  QAccessible::updateAccessibility(&event);
}

}  // namespace

void Accessibility::install() {
  // The static's initialiser runs once per process, so further windows install neither the factory
  // nor the observer again.
  static const bool installed = [] {
    QAccessible::installFactory(make_window_interface);
    // Qt keeps the observer without owning it; it lives as long as the process does.
    static Activation activation;
    QAccessible::installActivationObserver(&activation);
    return true;
  }();
  (void)installed;
}

Accessibility::Accessibility(EventWindow& window) : window_(window) {
  install();
  // From here on the factory accepts this window; before, `make_window_interface` would decline
  // it.
  windows()[&window_] = this;
}

Accessibility::~Accessibility() {
  // Unregistered first, so that a question to the window's interface while the elements are being
  // deleted finds no children.
  windows().erase(&window_);
  for (const auto& [path, entry] : entries_) QAccessible::deleteAccessibleInterface(entry.id);
}

bool Accessibility::wanted() {
  return QAccessible::isActive();
}

const Accessibility::Entry* Accessibility::find(const std::string& path) const {
  const auto found = entries_.find(path);
  return found == entries_.end() ? nullptr : &found->second;
}

// The empty path stands for the window itself. For other paths the answer is null when the tree
// has no such element.
QAccessibleInterface* Accessibility::interface_of(const std::string& path) const {
  if (path.empty()) return QAccessible::queryAccessibleInterface(&window_);
  const Entry* entry = find(path);
  return entry ? QAccessible::accessibleInterface(entry->id) : nullptr;
}

// Only reports the request. The element's state changes for clients when a later `set_tree` brings
// it.
void Accessibility::act(const std::string& path, access::Action action) const {
  window_.push(event::AccessAction{path, action});
}

// Works in a fixed order: build the new entries, announce what went, compare, swap, delete,
// register, then announce the rest. Observers may ask questions during an announcement, so the
// entries must match what is being announced.
void Accessibility::set_tree(const access::Tree& tree) {
  std::unordered_map<std::string, Entry> next;
  next.reserve(tree.nodes.size());
  for (const access::Node& node : tree.nodes) {
    Entry& entry = next[node.path];
    entry.node = node;
    // A node whose parent index is out of range keeps an empty parent path and so counts as lying
    // directly beneath the window.
    if (node.parent && *node.parent < tree.nodes.size()) {
      entry.parent = tree.nodes[*node.parent].path;
      // May create the parent's entry before its node is reached, which the loop fills in later.
      // References into an `unordered_map` survive insertion, so `entry` stays good. Children keep
      // the order of the tree's nodes.
      next[entry.parent].children.push_back(node.path);
    }
  }
  const std::string root = tree.nodes.empty() ? std::string() : tree.nodes.front().path;

  // What went goes first, while its parent still counts it.
  for (const auto& [path, entry] : entries_) {
    if (next.contains(path)) continue;
    announce(QAccessible::accessibleInterface(entry.id), QAccessible::ObjectDestroyed);
  }
  std::vector<QAccessible::Id> gone;
  std::vector<std::pair<QAccessible::Id, QAccessible::Event>> changes;
  std::vector<std::pair<QAccessible::Id, QAccessible::State>> state_changes;
  std::vector<std::string> created;
  for (const auto& [path, entry] : entries_) {
    if (!next.contains(path)) gone.push_back(entry.id);
  }
  for (const access::Node& node : tree.nodes) {
    Entry& entry = next[node.path];
    const auto old = entries_.find(node.path);
    if (old == entries_.end()) {
      created.push_back(node.path);
      continue;
    }
    // Carrying the id over keeps the interface that clients already hold; without it the element
    // could no longer be looked up in Qt.
    entry.id = old->second.id;
    const access::Node& was = old->second.node;
    if (was.name != node.name) changes.emplace_back(entry.id, QAccessible::NameChanged);
    if (was.description != node.description)
      changes.emplace_back(entry.id, QAccessible::DescriptionChanged);
    if (was.frame != node.frame) changes.emplace_back(entry.id, QAccessible::LocationChanged);
    // In a state change event the bits tell which states changed, not their new values. Focus
    // moving away therefore sets `focused` here too, and the client reads the value from `state`.
    QAccessible::State changed;
    changed.focused = was.focused != node.focused;
    changed.disabled = was.disabled != node.disabled;
    changed.selected = was.selected != node.selected;
    // The same mark reads as checked on a check box or radio and as selected elsewhere, so both
    // bits are set whatever the role.
    changed.checked = changed.selected;
    changed.expanded = was.expanded != node.expanded;
    changed.focusable = was.focusable != node.focusable;
    if (changed.focused || changed.disabled || changed.selected || changed.expanded ||
        changed.focusable) {
      state_changes.emplace_back(entry.id, changed);
    }
  }
  // Swapped before the remaining announcements, so that a client which asks at once gets the new
  // names, frames and states.
  entries_ = std::move(next);
  root_ = root;
  for (const QAccessible::Id id : gone) QAccessible::deleteAccessibleInterface(id);
  // All new elements are registered before the first is announced. A client told of a new parent
  // can then already reach its new children.
  for (const std::string& path : created) {
    entries_[path].id = QAccessible::registerAccessibleInterface(new ElementInterface(*this, path));
  }
  for (const std::string& path : created) {
    announce(QAccessible::accessibleInterface(entries_[path].id), QAccessible::ObjectCreated);
  }
  for (const auto& [id, kind] : changes) announce(QAccessible::accessibleInterface(id), kind);
  for (const auto& [id, changed] : state_changes) {
    QAccessibleInterface* interface = QAccessible::accessibleInterface(id);
    if (!interface) continue;
    QAccessibleStateChangeEvent event(interface, changed);
    QAccessible::updateAccessibility(&event);
  }

  const auto focused = std::ranges::find_if(tree.nodes, &access::Node::focused);
  const std::string now_focused = focused == tree.nodes.end() ? std::string() : focused->path;
  // The new path is stored even when it is empty. Focus going from "a" to nothing and back to "a"
  // is thus announced on its return, while a tree that leaves it on "a" announces nothing.
  if (std::exchange(focused_, now_focused) != now_focused && !now_focused.empty()) {
    announce(interface_of(now_focused), QAccessible::Focus);
  }
}

}  // namespace weft::platform::qt
