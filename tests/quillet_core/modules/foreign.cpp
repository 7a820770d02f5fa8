// A module as another build of the program would leave it: the export, with a stamp not ours.
#include "base/shared_module.h"

namespace {
constexpr int interface = 0;
}

extern "C" const base::shared_module::Export quillet_module{"another build", &interface};
