#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "weft_kit/builder.h"
#include "weft_kit/shell/sidebar_row.h"

namespace weft_kit::shell {

/// The settings of a section's header row.
template <class Self>
class HeaderBase : public Builder<Self> {
 public:
  Self&& count(std::size_t count) { return this->set(header_.count, count); }
  /// At the trailing edge, such as a button that adds a row.
  Self&& action(El action) { return this->set(header_.action, std::move(action)); }
  /// Either of these two adds a disclosure triangle.
  Self&& collapsed(bool collapsed) { return this->set(header_.collapsed, collapsed); }
  Self&& on_toggle(el::TxHandler handler) { return this->set(header_.toggle, std::move(handler)); }

 protected:
  struct Header {
    std::string title;
    std::optional<std::size_t> count{};
    std::optional<El> action{};
    std::optional<bool> collapsed{};
    el::TxHandler toggle{};
  };

  explicit HeaderBase(std::string title) : header_{std::move(title)} {}
  El header_row(const Kit& kit);

  Header header_;
};

/// A section's header alone, for lists that build their rows on demand.
class SidebarHeader : public HeaderBase<SidebarHeader> {
 public:
  explicit SidebarHeader(std::string title) : HeaderBase(std::move(title)) {}

  El build(const Kit& kit);
};

class SidebarSection : public HeaderBase<SidebarSection> {
 public:
  explicit SidebarSection(std::string title) : HeaderBase(title), key_(std::move(title)) {}

  SidebarSection&& key(std::string key) { return set(key_, std::move(key)); }
  SidebarSection&& row(El row) { return add(rows_, std::move(row)); }
  SidebarSection&& rows(std::vector<El> rows);

  El build(const Kit& kit);

 private:
  std::string key_;
  std::vector<El> rows_;
};

struct SidebarSpacing {
  float header_top = 0;
  float header_bottom = 8;
  float pad_x = 8;
  /// Between the elements of the header, and of the footer.
  float group_gap = 2;
  float item_gap = 0;
  /// The height assumed for rows that have not been built yet.
  float row_height = 28;
};

/// The content of the leading pane: a scrolling list between a fixed header and footer.
class Sidebar : public Builder<Sidebar> {
 public:
  using Item = std::move_only_function<El(const Kit&)>;

  explicit Sidebar(SidebarSpacing spacing = {}) : spacing_(spacing) {}

  /// The list's accessible name.
  Sidebar&& label(std::string label) { return set(label_, std::move(label)); }
  Sidebar&& header(El element) { return add(header_, std::move(element)); }
  Sidebar&& footer(El element) { return add(footer_, std::move(element)); }

  Sidebar&& item(Item item);
  Sidebar&& child(El element);
  Sidebar&& section(SidebarSection section);
  /// In place of items, for long lists: only the rows near the view are built, and they may be
  /// headers too. The source outlives the view call, so it must not refer to the view's locals.
  Sidebar&& rows(el::RowSource source) { return set(rows_, std::move(source)); }
  /// The keyboard starts in the list when the window opens.
  Sidebar&& focus_start() { return set(starts_, true); }

  El build(const Kit& kit);

 private:
  El list(const Kit& kit);

  SidebarSpacing spacing_;
  std::string label_ = "Sidebar";
  std::vector<El> header_;
  std::vector<El> footer_;
  std::vector<Item> items_;
  std::optional<el::RowSource> rows_;
  bool starts_ = false;
};

}  // namespace weft_kit::shell
