#include "quillet/application/application.h"
#include "weft/launcher/launch.h"

int main(int argc, char** argv) {
  return weft::launch(quillet::describe(), argc, argv);
}
