// The helper run as the program does it, but with the keys in the file that
// $QUILLET_TEST_UPDATE_KEYS names instead of those the program was built with.
#include <cstdio>

#include "base/files.h"
#include "base/folders.h"
#include "quillet_update/helper.h"

int main(int argc, char** argv) {
  const auto path = base::environment_variable("QUILLET_TEST_UPDATE_KEYS");
  const auto text = path ? base::read_file(*path) : base::FileResult<std::string>("");
  auto keys = quillet_update::format::PublicKey::parse_list(text.value_or(""));
  if (!keys) {
    std::fputs("update_helper: no keys\n", stderr);
    return 3;
  }
  return quillet_update::helper::run_from_args(argc, argv, *keys).value_or(4);
}
