#pragma once

#include <string_view>

#include <xcb/xcb.h>

namespace weft::platform::qt {

/// Whether looking up an atom has the X server make it where it knows none by the name yet.
enum class Intern { always, only_if_exists };

/// The atom that the X server on `connection` knows `name` by, waiting for its answer; none
/// without a connection, where the server answers none, or where `only_if_exists` finds none.
xcb_atom_t x11_atom(xcb_connection_t* connection, std::string_view name,
                    Intern intern = Intern::always);

}  // namespace weft::platform::qt
