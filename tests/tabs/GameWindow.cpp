// A stand-in for a hosted game: a separate X client with one plain top-level window that honours
// the window manager's close request.
//   tabs_game_window <id file> [process id]
// Writes its window id (decimal) to the file once the X server has the window, then waits. The
// window names its program's process (_NET_WM_PID): this one, or the one given, so that a test can
// show a window that another process claims as its own.
// Exit codes: 0 the close request came; 3 the window was destroyed before any close request;
// 2 no X display; 4 the display connection broke; 1 bad usage. It ends itself after two minutes.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

xcb_atom_t Atom(xcb_connection_t* x, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

/// Written under a temporary name and renamed, so a reader never sees half a number.
bool WriteId(const std::string& file, xcb_window_t window) {
  const std::string temporary = file + ".part";
  FILE* out = std::fopen(temporary.c_str(), "w");
  if (!out) return false;
  const bool written = std::fprintf(out, "%u\n", window) > 0;
  if (std::fclose(out) != 0 || !written) return false;
  return std::rename(temporary.c_str(), file.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: tabs_game_window <id file> [process id]\n");
    return 1;
  }
  alarm(120);  // a test that lost track of this process does not leave it behind
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(x)) return 2;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
  const xcb_window_t window = xcb_generate_id(x);
  const uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, 30, 40, 200, 150, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  const xcb_atom_t protocols = Atom(x, "WM_PROTOCOLS");
  const xcb_atom_t deleteWindow = Atom(x, "WM_DELETE_WINDOW");
  xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32, 1, &deleteWindow);
  const uint32_t pid = argc == 3 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : static_cast<uint32_t>(getpid());
  xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, Atom(x, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  xcb_map_window(x, window);
  // A round trip: the window exists in the server before anyone learns its id.
  std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
  if (!WriteId(argv[1], window)) return 1;

  while (xcb_generic_event_t* event = xcb_wait_for_event(x)) {
    const uint8_t type = event->response_type & 0x7F;
    int exitCode = -1;
    if (type == XCB_CLIENT_MESSAGE) {
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
      if (message->window == window && message->type == protocols && message->data.data32[0] == deleteWindow)
        exitCode = 0;
    } else if (type == XCB_DESTROY_NOTIFY) {
      if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == window) exitCode = 3;
    }
    std::free(event);
    if (exitCode >= 0) {
      xcb_disconnect(x);
      return exitCode;
    }
  }
  xcb_disconnect(x);
  return 4;
}
