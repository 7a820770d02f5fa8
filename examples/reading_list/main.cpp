// A whole weft application: a state, a function that turns it into elements, and handlers that
// change it. Run it for a window, or try it without one:
//
//     reading_list --scene shelf --snap shelf.png
//     reading_list --script add_and_remove.json --video demo.mp4 --duration 3

#include <ranges>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "base/files.h"
#include "base/utf8.h"
#include "weft/app/app.h"
#include "weft/edit/text_edit.h"
#include "weft/launcher/launch.h"
#include "weft/runtime/cx.h"

namespace {

using namespace weft;
using el::column, el::El, el::row, el::text;

// Handlers name a book by `id`, because its place in the list, and so its address, can change
// between events.
struct Book {
  int id = 0;
  std::string title;
  bool is_read = false;
};

/// One title a line; blank lines are skipped.
std::vector<std::string> titles_in(std::string_view text) {
  // A split keeps the empty parts, so the test below drops them: "Emma\n\nDune\n" has four parts
  // and gives two titles.
  std::vector<std::string> titles;
  for (const auto line : std::views::split(text, '\n')) {
    const std::string_view title = base::utf8::trim({line.begin(), line.end()});
    if (!title.empty()) titles.emplace_back(title);
  }
  return titles;
}

// Ids start at 1 and `last_id` only grows, so a removed book's id isn't given out again and a late
// handler can't hit another book by mistake.
struct ReadingList {
  void add(std::string_view title) { books.push_back({++last_id, std::string(title)}); }
  // The pointer is into `books` and holds until the list is next changed. Null means that the book
  // is gone.
  Book* find(int id) {
    const auto found = std::ranges::find(books, id, &Book::id);
    return found == books.end() ? nullptr : &*found;
  }

  std::vector<Book> books;
  edit::TextEdit draft;
  int last_id = 0;
};

// The colours of one run of the view, for dark or light.
struct Colors {
  explicit Colors(const runtime::Cx& cx)
      : ground(color::oklch(cx.dark ? 0.21f : 0.98f, 0.005f, 260)),
        ink(color::oklch(cx.dark ? 0.95f : 0.22f, 0.005f, 260)),
        accent(cx.accent()) {}

  // Softer shades are the ink with less alpha, so they suit both the dark and the light ground.
  Color faint(float alpha) const { return ink.with_alpha(alpha); }

  Color ground, ink, accent;
};

/// The titles in what was pasted: its lines, or the items of an HTML list.
std::vector<std::string> titles_in(const clipboard::ClipboardContent& pasted) {
  // HTML wins when both forms are there. It is first turned into plain text, then split like any
  // other text.
  if (!pasted.html) return titles_in(pasted.text.view());
  return titles_in(edit::TextEdit::from_html(pasted.html->view()).text());
}

El draft_field(const ReadingList& list, const Colors& colors) {
  return row(el::text_input(list.draft, {.size = 14})
                 .key("draft")
                 .single_line()
                 .grow()
                 .color(colors.ink)
                 .placeholder("Add a book", colors.faint(0.45f))
                 .on_edit([](ReadingList& list) { return &list.draft; })
                 .on_submit([](ReadingList& list) {
                   // An empty draft adds nothing. The title must be added before the draft is
                   // cleared, as it is read from it.
                   if (!list.draft.text().empty()) list.add(list.draft.text());
                   list.draft.clear();
                 })
                 // A list adds a book for each title; a single one goes into the field, even
                 // from a program that copied it only as HTML.
                 .on_input_paste([](ReadingList& list, const clipboard::ClipboardContent& pasted) {
                   // True means that the paste was dealt with here, false leaves it to the field.
                   // No titles: false. One title that came with plain text: false, and the field
                   // pastes it itself. One title without plain text: pasted into the draft here,
                   // so true. Three titles: three books, and true.
                   const std::vector<std::string> titles = titles_in(pasted);
                   if (titles.size() == 1 && pasted.text.empty()) list.draft.paste(titles[0]);
                   if (titles.size() == 1) return pasted.text.empty();
                   for (const std::string& title : titles) list.add(title);
                   return !titles.empty();
                 }))
      .padding(10)
      .radius(8)
      .border(colors.faint(0.18f));
}

// Enough for text between tags, where quotes need no escape. Going byte by byte is fine for UTF-8,
// whose longer characters contain no ASCII bytes. "Q&A" grows from 3 to 7 characters.
std::string escape_html(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '&': escaped += "&amp;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

/// The list as lines of text, and as a list for programs that take HTML.
clipboard::ClipboardContent as_clipboard(const ReadingList& list) {
  // Each title ends in a newline, so the text has an empty last part, which titles_in() skips when
  // the list is pasted back. An empty list gives empty text and a list without items.
  std::string text, html = "<ul>";
  for (const Book& book : list.books) {
    text += book.title + '\n';
    html += "<li>" + escape_html(book.title) + "</li>";
  }
  return clipboard::ClipboardContent(text).with_html(html + "</ul>");
}

// The answer comes back later as an item's id, so the id strings here and in the callback must
// agree. `book` is valid only during this call, hence the captured number.
void open_book_menu(const Book& book, const el::PointerEvent& event, el::Tx& tx) {
  popup_menu::PopupMenu menu;
  menu.item({.id = "toggle", .title = book.is_read ? "Mark as unread" : "Mark as read"})
      .item({.id = "copy", .title = "Copy title"})
      .separator()
      .item({.id = "remove", .title = "Remove"});
  tx.popup_menu(
      std::move(menu), event.window,
      [id = book.id](ReadingList& list, const std::optional<std::string>& picked, el::Tx& tx) {
        // Looks the book up again, since it may have been removed while the menu was open.
        // `picked` is empty when no item was chosen.
        Book* book = list.find(id);
        if (!book || !picked) return;
        if (*picked == "toggle") book->is_read ^= true;
        if (*picked == "copy") tx.copy(book->title);
        // Erasing moves or destroys books, so `book` must not be used after this.
        if (*picked == "remove")
          std::erase_if(list.books, [id](const Book& other) { return other.id == id; });
      });
}

void import_titles(ReadingList&, el::Tx& tx) {
  tx.file_dialog(file_dialog::FileDialogKind::Open,
                 file_dialog::FileDialogOptions{.title = "Import titles"}.filter("Text", {"txt"}),
                 [](ReadingList& list, const file_dialog::FileDialogResult& chosen, el::Tx&) {
                   // The result has two layers, and `**chosen` below needs both to hold something.
                   // Without a path, or with a file that can't be read, the list stays as it is.
                   if (!chosen || !*chosen) return;
                   const auto text = base::read_file(**chosen);
                   if (!text) return;
                   for (const std::string& title : titles_in(*text)) list.add(title);
                 });
}

// Gives the look alone; the caller adds the press handler.
El header_button(std::string key, std::string label, const Colors& colors) {
  return text(std::move(label))
      .key(std::move(key))
      .color(colors.faint(0.7f))
      .px(8)
      .py(4)
      .radius(6)
      .hover(colors.faint(0.08f));
}

// A handler is given the state when its event happens, so it captures an id and never a reference.
El book_row(const Book& book, const Colors& colors) {
  // An unread book gets a faint border and a fill with alpha 0, a read one the accent for both.
  El tick = row().size(16, 16).radius(8).border(book.is_read ? colors.accent : colors.faint(0.4f));
  tick.fill(colors.accent.with_alpha(book.is_read ? 1 : 0));

  // Invisible until the row is hovered, which works through the row's hover_group().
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
      // Hovering shows the row's Remove, which should fade in and out rather than blink.
      .hover_motion(weft_motion::Spring::eased(0.2f), weft_motion::Spring::eased(0.2f))
      .on_press([id = book.id](ReadingList& list) {
        // The comparison is true for one book, which flips, and false for the others, which keep
        // their value. If the book has gone, nothing changes and no null check is needed.
        for (Book& other : list.books) other.is_read ^= other.id == id;
      })
      .on_secondary_press(
          [id = book.id](ReadingList& list, const el::PointerEvent& event, el::Tx& tx) {
            // The pointer is used within this event and not kept; open_book_menu() takes the id
            // from it.
            if (const Book* book = list.find(id)) open_book_menu(*book, event, tx);
          });
}

El view(const ReadingList& list, runtime::Cx& cx) {
  const Colors colors(cx);
  // Counted from the list on each run, so there is no stored total to keep in step. The "shelf"
  // scene reads "1 of 3 read".
  const auto read = std::ranges::count(list.books, true, &Book::is_read);
  El actions =
      row(header_button("import", "Import…", colors).on_press(import_titles),
          header_button("copy", "Copy", colors).on_press([](ReadingList& list, el::Tx& tx) {
            tx.copy_rich(as_clipboard(list));
          }))
          .items_center();
  El heading = row(text("Reading list").font({.size = 20, .weight = 650}).color(colors.ink),
                   text(fmt::format("{} of {} read", read, list.books.size()))
                       .key("progress")
                       .color(colors.faint(0.6f))
                       .grow(),
                   std::move(actions))
                   .gap(12);
  // `growth()` and the key of each row work on this inner column; scrolling is left to the column
  // around it.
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
  application.size = {460, 480};
  application.min_size = Size{360, 300};
  application.srgb_blend = true;
  // Fills the list through add(), so the books get the ids 1, 2 and 3 like any others. The first
  // can be marked read only once it is there.
  application.scene("shelf", [](ReadingList& list) {
    for (auto title : {"Middlemarch", "The Voyage of the Beagle", "Flatland"}) list.add(title);
    list.books[0].is_read = true;
  });
  return launch(std::move(application), argc, argv);
}
