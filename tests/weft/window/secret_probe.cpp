// Copies a secret that the clipboard keeps for two seconds, for tests that watch it from outside.

#include "weft/app/app.h"
#include "weft/launcher/launch.h"
#include "weft/runtime/cx.h"

namespace {

using namespace weft;

struct Probe {
  int copies = 0;
};

el::El view(const Probe& probe, runtime::Cx&) {
  return el::column(el::text(probe.copies == 0 ? "Copy the secret" : "Copied")
                        .key("copy-secret")
                        .padding(12)
                        .on_press([](Probe& later, el::Tx& tx) {
                          ++later.copies;
                          tx.copy_secret("correct horse battery staple", 2);
                        }))
      .w_full()
      .h_full()
      .fill(Color{0.1f, 0.1f, 0.12f, 1});
}

}  // namespace

int main(int argc, char** argv) {
  app::App<Probe> probe("Secret probe", view);
  probe.size = {420, 400};
  return launch(std::move(probe), argc, argv);
}
