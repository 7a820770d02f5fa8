/*
 * Times single keystrokes, and a bare copy, on an editor holding 100 KB of multi-line SQL. Each
 * keystroke run alternates two keys, the second taking back the first, so the text does not grow
 * with the iteration count.
 */
#include <benchmark/benchmark.h>

#include "weft/edit/text_edit.h"

namespace weft::edit {
namespace {

TextEdit editor_with_100_kb() {
  std::string sql;
  while (sql.size() < 100'000) sql += "select id, name from users where name like 'é%';\n";
  TextEdit edit(sql);
  edit.mode = InputMode::MultiLine;
  // The text is 2,000 lines of 50 bytes (é takes two in UTF-8), so the search starts at 50,000 and
  // the caret lands at 50,049, the end of a middle line.
  edit.set_caret(sql.find('\n', sql.size() / 2));
  return edit;
}

/// Each key is followed by the copy that a view takes, so every edit finds the text shared.
void keystroke_in_100_kb(benchmark::State& state, KeyEvent first, KeyEvent second) {
  TextEdit edit = editor_with_100_kb();
  TextEdit shown = edit;
  bool is_first = false;
  for (auto _ : state) {
    is_first = !is_first;
    edit.key(is_first ? first : second);
    shown = edit;
  }
}
BENCHMARK_CAPTURE(keystroke_in_100_kb, type_and_erase, {Key::typed("x")}, {Key::Backspace})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(keystroke_in_100_kb, accent_and_erase, {Key::typed("é")}, {Key::Backspace})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(keystroke_in_100_kb, new_line_and_undo, {Key::Enter, {.shift = true}},
                  {Key::command('z'), {.cmd = true}})
    ->Unit(benchmark::kMicrosecond);

void copy_of_100_kb(benchmark::State& state) {
  const TextEdit edit = editor_with_100_kb();
  for (auto _ : state) benchmark::DoNotOptimize(TextEdit(edit));
}
BENCHMARK(copy_of_100_kb);

}  // namespace
}  // namespace weft::edit
