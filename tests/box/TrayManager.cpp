// A stand-in for a desktop panel's system tray that starts after the box: a separate X client
// that takes the tray selection of its screen (_NET_SYSTEM_TRAY_S<n>), announces it to every
// client (the MANAGER message on the root window) and embeds the icons that ask to be docked.
//   box_tray_manager
// Prints "ready" once it owns the selection, then "dock <window id> <pid>" for every dock request
// (the pid from the icon window's _NET_WM_PID, 0 when it has none). Exit codes: 0 it lost the
// selection or its connection; 2 no X display; 3 another tray holds the selection. It ends itself
// after two minutes.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr uint32_t kRequestDock = 0;          // _NET_SYSTEM_TRAY_OPCODE: SYSTEM_TRAY_REQUEST_DOCK
constexpr uint32_t kXembedEmbeddedNotify = 0;  // _XEMBED: XEMBED_EMBEDDED_NOTIFY

xcb_atom_t Atom(xcb_connection_t* x, const std::string& name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

uint32_t WindowPid(xcb_connection_t* x, xcb_window_t window, xcb_atom_t pidAtom) {
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(x, xcb_get_property(x, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
  uint32_t pid = 0;
  if (reply && xcb_get_property_value_length(reply) == 4)
    std::memcpy(&pid, xcb_get_property_value(reply), sizeof(pid));
  std::free(reply);
  return pid;
}

void SendClientMessage(xcb_connection_t* x, xcb_window_t to, xcb_atom_t type, uint32_t eventMask,
                       const uint32_t (&data)[5]) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = to;
  message.type = type;
  std::memcpy(message.data.data32, data, sizeof(data));
  xcb_send_event(x, 0, to, eventMask, reinterpret_cast<const char*>(&message));
}

}  // namespace

int main() {
  alarm(120);  // a test that lost track of this process does not leave it behind
  int screenNumber = 0;
  xcb_connection_t* x = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(x)) return 2;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x));
  for (int i = 0; i < screenNumber && screens.rem > 1; ++i) xcb_screen_next(&screens);
  const xcb_screen_t* screen = screens.data;

  const xcb_atom_t selection = Atom(x, "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
  const xcb_atom_t manager = Atom(x, "MANAGER");
  const xcb_atom_t opcode = Atom(x, "_NET_SYSTEM_TRAY_OPCODE");
  const xcb_atom_t xembed = Atom(x, "_XEMBED");
  const xcb_atom_t pidAtom = Atom(x, "_NET_WM_PID");

  // The tray: a window that holds the icons (a panel would show it; nothing here needs that).
  const xcb_window_t tray = xcb_generate_id(x);
  const uint32_t values[] = {screen->black_pixel};
  xcb_create_window(x, XCB_COPY_FROM_PARENT, tray, screen->root, 0, 0, 200, 24, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL, values);
  xcb_set_selection_owner(x, tray, selection, XCB_CURRENT_TIME);
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, selection), nullptr);
  const bool owned = owner && owner->owner == tray;
  std::free(owner);
  if (!owned) return 3;
  const uint32_t announce[5] = {XCB_CURRENT_TIME, selection, tray, 0, 0};
  SendClientMessage(x, screen->root, manager, XCB_EVENT_MASK_STRUCTURE_NOTIFY, announce);
  xcb_flush(x);
  std::printf("ready\n");
  std::fflush(stdout);

  while (xcb_generic_event_t* event = xcb_wait_for_event(x)) {
    const uint8_t type = event->response_type & 0x7F;
    bool lost = false;
    if (type == XCB_SELECTION_CLEAR) {
      lost = true;
    } else if (type == XCB_CLIENT_MESSAGE) {
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
      if (message->type == opcode && message->data.data32[1] == kRequestDock) {
        const xcb_window_t icon = message->data.data32[2];
        // Embed it as a tray does: into the tray window, told so, and mapped.
        xcb_reparent_window(x, icon, tray, 0, 0);
        const uint32_t notify[5] = {XCB_CURRENT_TIME, kXembedEmbeddedNotify, 0, tray, 0};
        SendClientMessage(x, icon, xembed, XCB_EVENT_MASK_NO_EVENT, notify);
        xcb_map_window(x, icon);
        xcb_flush(x);
        std::printf("dock %u %u\n", icon, WindowPid(x, icon, pidAtom));
        std::fflush(stdout);
      }
    }
    std::free(event);
    if (lost) break;
  }
  xcb_disconnect(x);
  return 0;
}
