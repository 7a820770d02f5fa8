#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/teardown.h"
#include "quillet/application/application.h"
#include "quillet/application/screens.h"
#include "quillet_update/helper.h"
#include "weft/launcher/launch.h"
#include "weft/tooling/args.h"

namespace {

constexpr std::string_view kIndent = "                        ";
constexpr std::size_t kLineWidth = 100;
/// The code of a command line refused, the toolkit's own for its options.
constexpr int kUsageError = 2;

/// The words, comma-separated, on lines that begin with `kIndent`.
std::string indented_list(const std::vector<std::string_view>& words) {
  std::string text(kIndent);
  std::size_t line = kIndent.size();
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string item = std::string(words[i]) + (i + 1 < words.size() ? "," : "");
    if (line > kIndent.size() && line + 1 + item.size() > kLineWidth) {
      (text += '\n') += kIndent;
      line = kIndent.size();
    } else if (line > kIndent.size()) {
      text += ' ';
      ++line;
    }
    text += item;
    line += item.size();
  }
  return text;
}

/// Quillet's own options, then the developer options that the window's toolkit reads.
std::string usage(std::string_view program) {
  std::vector<std::string_view> names;
  for (const quillet::Screen& screen : quillet::screens()) names.push_back(screen.name);
  // The toolkit's text begins with a usage line of its own, which names no program.
  const std::string_view developer = weft::tooling::usage;
  return fmt::format(
      "usage: {} [options]\n"
      "  --demo                start on sample data kept in memory: no store, keyring or agent\n"
      "                        server, no update checks, and beside a Quillet already running\n"
      "  --screen NAME         with --demo, open on one of the screens set up on the sample\n"
      "                        data; on your own store, on that screen's view, changing\n"
      "                        nothing stored. --scene NAME and --list-scenes also know them:\n"
      "{}\n"
      "  --no-update-check     never check for updates\n"
      "  -h, --help            print this text\n"
      "developer options:\n"
      "{}\n",
      program, indented_list(names), developer.substr(developer.find('\n') + 1));
}

}  // namespace

int main(int argc, char** argv) {
  // The program started again to install an update does only that, and never opens a window.
  if (const auto installed = quillet_update::helper::run_from_args(argc, argv)) return *installed;
  quillet_update::helper::wait_for_install(argv);
  const std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
  const auto args = weft::tooling::Args::parse(words);
  if (args && args->help) {
    const std::string_view called = argc > 0 ? argv[0] : "quillet";
    // On standard error, as the toolkit's own usage text goes, which this one carries.
    fmt::print(stderr, "{}", usage(called.substr(called.rfind('/') + 1)));
    return 0;
  }
  // Refused before a store, window or port opens, as the toolkit refuses its own bad options.
  if (const auto refused = args ? quillet::refused_arguments(args->extra) : std::nullopt) {
    fmt::print(stderr, "quillet: {}\n", *refused);
    return kUsageError;
  }
  const int code = weft::launch(quillet::describe(), argc, argv);
  base::end_process(code != 0 ? code : quillet::exit_code());
}
