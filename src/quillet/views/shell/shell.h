// The main window, as the framework draws it.
#pragma once

#include "quillet/views/shared/ui.h"

namespace quillet::shell {

weft::el::El view(const App& app, weft::runtime::Cx& cx);

}  // namespace quillet::shell
