// The generated interfaces of the presentation-time protocol. Declared by the header first, as
// C++ gives a constant at namespace scope no external linkage of its own; the hidden visibility
// that the generated code asks for after that declaration is left to the linker's default.
#include <presentation-time-client.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#include <presentation-time.inc>
#pragma GCC diagnostic pop
