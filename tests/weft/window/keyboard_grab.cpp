// Another client on the X server: it asks for the whole keyboard, as a key logger would, prints
// what the server answered, and lets go at once.

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

int main() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    std::fputs("no X server\n", stderr);
    return 1;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> reply(
      xcb_grab_keyboard_reply(connection,
                              xcb_grab_keyboard(connection, 0, screen->root, XCB_CURRENT_TIME,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                              nullptr),
      &std::free);
  if (!reply) return 1;
  switch (reply->status) {
    case XCB_GRAB_STATUS_SUCCESS: std::puts("Success"); break;
    case XCB_GRAB_STATUS_ALREADY_GRABBED: std::puts("AlreadyGrabbed"); break;
    default: std::printf("status %d\n", reply->status);
  }
  xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
  xcb_disconnect(connection);
  return 0;
}
