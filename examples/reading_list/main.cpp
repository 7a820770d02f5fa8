// A whole weft application: a state, a function that turns it into elements, and handlers that
// change it. Run it for a window, or try it without one:
//
//     reading_list --scene shelf --snap shelf.png
//     reading_list --script add_and_remove.json --video demo.mp4 --duration 3

#include <string>
#include <vector>

#include <fmt/core.h>

#include "weft/app/app.h"
#include "weft/edit/text_edit.h"
#include "weft/launcher/launch.h"
#include "weft/runtime/cx.h"

namespace {

using namespace weft;
using el::column, el::El, el::row, el::text;

struct Book {
  int id = 0;
  std::string title;
  bool is_read = false;
};

struct ReadingList {
  void add(std::string_view title) { books.push_back({++last_id, std::string(title)}); }

  std::vector<Book> books;
  edit::TextEdit draft;
  int last_id = 0;
};

struct Colors {
  explicit Colors(const runtime::Cx& cx)
      : ground(color::oklch(cx.dark ? 0.21f : 0.98f, 0.005f, 260)),
        ink(color::oklch(cx.dark ? 0.95f : 0.22f, 0.005f, 260)),
        accent(cx.accent()) {}

  Color faint(float alpha) const { return ink.with_alpha(alpha); }

  Color ground, ink, accent;
};

El draft_field(const ReadingList& list, const Colors& colors) {
  return row(el::text_input(list.draft, {.size = 14})
                 .key("draft")
                 .single_line()
                 .grow()
                 .color(colors.ink)
                 .placeholder("Add a book", colors.faint(0.45f))
                 .on_edit([](ReadingList& list) { return &list.draft; })
                 .on_submit([](ReadingList& list) {
                   if (!list.draft.text().empty()) list.add(list.draft.text());
                   list.draft.clear();
                 }))
      .padding(10)
      .radius(8)
      .border(colors.faint(0.18f));
}

// A handler is given the state when its event happens, so it captures an id and never a reference.
El book_row(const Book& book, const Colors& colors) {
  El tick = row().size(16, 16).radius(8).border(book.is_read ? colors.accent : colors.faint(0.4f));
  tick.fill(colors.accent.with_alpha(book.is_read ? 1 : 0));

  El remove = text("Remove").key("remove").color(colors.faint(0.6f)).group_opacity(0, 1);
  remove.on_press([id = book.id](ReadingList& list) {
    std::erase_if(list.books, [id](const Book& other) { return other.id == id; });
  });

  El title = text(book.title).font({.size = 14}).color(colors.faint(book.is_read ? 0.45f : 1));
  return row(std::move(tick), title.truncate().grow(), std::move(remove))
      .key(fmt::format("book-{}", book.id))  // The key is what lets a row glide to its new place.
      .items_center()
      .gap(10)
      .padding(10)
      .radius(8)
      .hover(colors.faint(0.06f))
      .hover_group()
      .on_press([id = book.id](ReadingList& list) {
        for (Book& other : list.books) other.is_read ^= other.id == id;
      });
}

El view(const ReadingList& list, runtime::Cx& cx) {
  const Colors colors(cx);
  const auto read = std::ranges::count(list.books, true, &Book::is_read);
  El heading = row(text("Reading list").font({.size = 20, .weight = 650}).color(colors.ink),
                   text(fmt::format("{} of {} read", read, list.books.size()))
                       .key("progress")
                       .color(colors.faint(0.6f)));
  El books = column().growth().children(list.books,
                                        [&](const Book& book) { return book_row(book, colors); });
  return column(heading.items_center().justify_between(), draft_field(list, colors),
                column(std::move(books)).key("books").scroll_y().grow())
      .w_full()
      .h_full()
      .gap(14)
      .padding(20)
      .fill(colors.ground);
}

}  // namespace

int main(int argc, char** argv) {
  app::App<ReadingList> application("Reading list", view);
  application.size = {420, 360};
  application.srgb_blend = true;
  application.scene("shelf", [](ReadingList& list) {
    for (auto title : {"Middlemarch", "The Voyage of the Beagle", "Flatland"}) list.add(title);
    list.books[0].is_read = true;
  });
  return launch(std::move(application), argc, argv);
}
