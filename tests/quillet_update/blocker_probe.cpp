// Prints why the release folder given can't be replaced in place, or "none": the blocker as the
// user who runs it sees it.
#include <cstdio>

#include "quillet_update/updater.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const auto blocked = quillet_update::updater::install_blocker(argv[1], argv[2]);
  std::puts(blocked ? blocked->c_str() : "none");
  return 0;
}
