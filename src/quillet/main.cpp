#include "quillet/application/application.h"
#include "quillet_update/helper.h"
#include "weft/launcher/launch.h"

int main(int argc, char** argv) {
  // The program started again to install an update does only that, and never opens a window.
  if (const auto installed = quillet_update::helper::run_from_args(argc, argv)) return *installed;
  return weft::launch(quillet::describe(), argc, argv);
}
