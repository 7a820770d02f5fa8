// Atoms looked up by name on an X connection, for the parts that speak the desktop's conventions
// to the X server: window properties, client messages and selections.

#include "weft/platform/qt/x11_atoms.h"

#include <cstdint>
#include <cstdlib>

namespace weft::platform::qt {

xcb_atom_t x11_atom(xcb_connection_t* connection, std::string_view name, Intern intern) {
  if (!connection) return XCB_ATOM_NONE;
  auto* reply =
      xcb_intern_atom_reply(connection,
                            xcb_intern_atom(connection, intern == Intern::only_if_exists ? 1 : 0,
                                            static_cast<std::uint16_t>(name.size()), name.data()),
                            nullptr);
  const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

}  // namespace weft::platform::qt
