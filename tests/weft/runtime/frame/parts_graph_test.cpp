// The architecture notes show who reads and who changes each of the runtime's parts, as the
// assembly wires them. `scripts/test --rewrite -R parts_graph` writes the table afresh.

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <cxxabi.h>
#include <fmt/format.h>
#include <gmock/gmock.h>

#include "support/environment.h"
#include "weft/runtime/harness/harness.h"
#include "weft/runtime/part_edges.h"

namespace weft::runtime::test {
namespace {

struct Empty {};

std::string name_of(std::type_index type) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> plain(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  std::string name = status == 0 ? plain.get() : type.name();
  for (const std::string_view own : {"weft::runtime::", "weft::"}) {
    if (name.starts_with(own)) return name.substr(own.size());
  }
  return name;
}

std::string joined(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "—" : text;
}

/// One row a part that others hold: those that may change it, then those that only read it.
std::string table() {
  struct Holders {
    std::set<std::string> change, read;
  };
  std::map<std::string, Holders> parts;
  for (const PartEdge& edge : part_edges()) {
    Holders& holders = parts[name_of(edge.need)];
    (edge.changes ? holders.change : holders.read).insert(name_of(edge.part));
  }
  std::string text = "| Part | Changed by | Read by |\n| --- | --- | --- |\n";
  for (const auto& [part, holders] : parts) {
    text += fmt::format("| `{}` | {} | {} |\n", part, joined(holders.change), joined(holders.read));
  }
  return text;
}

constexpr std::string_view kBegin = "<!-- The parts' graph, written by parts_graph_test. -->\n";
constexpr std::string_view kEnd = "<!-- The end of the parts' graph. -->\n";

TEST(PartsGraph, TheArchitectureNotesShowTheGraphThatTheAssemblyWires) {
  Harness<Empty> runtime([](const Empty&) { return el::row(); });
  const std::string graph = table();
  ASSERT_THAT(graph, testing::HasSubstr("| `FrameStep` |"));

  const std::string notes = ::test::read_source_file("docs/architecture.md");
  const auto begin = notes.find(kBegin);
  const auto end = notes.find(kEnd);
  ASSERT_NE(begin, std::string::npos) << "docs/architecture.md has no parts' graph";
  ASSERT_NE(end, std::string::npos);
  const std::string shown = notes.substr(begin + kBegin.size(), end - begin - kBegin.size());
  if (shown != graph && std::getenv("WEFT_WRITE_PARTS_GRAPH")) {
    std::ofstream(::test::source_path("docs/architecture.md"))
        << notes.substr(0, begin + kBegin.size()) << graph << notes.substr(end);
    return;
  }
  EXPECT_EQ(shown, graph) << "`scripts/test --rewrite -R parts_graph` writes it afresh";
}

}  // namespace
}  // namespace weft::runtime::test
