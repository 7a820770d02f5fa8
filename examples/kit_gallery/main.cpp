// Every widget of the kit on pages that can be tried out. Look at one page without a window:
//
//     kit_gallery --scene tables --theme dark --scale 2 --snap tables.png

#include "gallery.h"
#include "weft/launcher/launch.h"

int main(int argc, char** argv) {
  return weft::launch(gallery::describe(), argc, argv);
}
