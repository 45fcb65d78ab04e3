/*
 * Each operation opens its own short-lived X connection through TConnection, sends its requests
 * for the given window, and closes the connection before returning. WindowProcessId reads the
 * window's _NET_WM_PID property, and WindowAncestors walks up the window tree with query_tree
 * requests. RequestWindowClose, ReleaseWindowToRoot and FitWindowToParent only send requests and
 * never wait for a reply. Their requests still reach the server because TConnection's destructor
 * makes a round trip before it disconnects. Atom is the shared helper that turns a name into the
 * atom these requests need.
 */
#include "shell/tabs/GameWindowOps.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace mvgb::box {
namespace {

struct TConnection {
  xcb_connection_t* c = nullptr;
  TConnection() {
    if (std::getenv("DISPLAY") == nullptr) return;
    c = xcb_connect(nullptr, nullptr);
    // xcb_connect returns a connection object even when it fails, and that object must still be
    // freed with xcb_disconnect.
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      c = nullptr;
    }
  }
  ~TConnection() {
    if (!c) return;
    // A round trip first: requests still buffered in the server when the connection closes are
    // dropped, and the close request or the new size would never reach the game window.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
  }
};

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  // only_if_exists is 0, so a missing name is created rather than reported; XCB_ATOM_NONE comes
  // back only when no reply arrives.
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

}  // namespace

std::optional<uint32_t> WindowProcessId(uint64_t window) {
  TConnection x;
  if (!x.c || window == 0) return std::nullopt;
  const xcb_atom_t property = Atom(x.c, "_NET_WM_PID");
  if (property == XCB_ATOM_NONE) return std::nullopt;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      x.c, xcb_get_property(x.c, 0, static_cast<xcb_window_t>(window), property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
  std::optional<uint32_t> pid;
  // Only a single 32-bit CARDINAL counts as a pid: the request asks for one 32-bit unit, so a
  // valid reply carries exactly 4 bytes.
  if (reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32 && xcb_get_property_value_length(reply) == 4) {
    uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply), sizeof value);
    pid = value;
  }
  // The reply is null when the window is gone, and freeing null does nothing.
  std::free(reply);
  return pid;
}

std::vector<uint64_t> WindowAncestors(uint64_t window, size_t limit) {
  TConnection x;
  std::vector<uint64_t> ancestors;
  if (!x.c || window == 0) return ancestors;
  auto current = static_cast<xcb_window_t>(window);
  while (ancestors.size() < limit) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x.c, xcb_query_tree(x.c, current), nullptr);
    if (!tree) break;
    const xcb_window_t parent = tree->parent, root = tree->root;
    std::free(tree);
    // The walk stops below the root. For example, a window inside a frame inside the root gives
    // {frame}: the frame's parent is the root, so the loop ends.
    if (parent == XCB_WINDOW_NONE || parent == root) break;
    ancestors.push_back(parent);
    current = parent;
  }
  return ancestors;
}

void RequestWindowClose(uint64_t window) {
  TConnection x;
  if (!x.c || window == 0) return;
  // This follows the ICCCM close protocol; with an empty event mask, the server delivers the event
  // to the client that created the window.
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(window);
  event.type = Atom(x.c, "WM_PROTOCOLS");
  event.data.data32[0] = Atom(x.c, "WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(x.c, 0, static_cast<xcb_window_t>(window), XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(x.c);
}

void ReleaseWindowToRoot(uint64_t window) {
  TConnection x;
  if (!x.c || window == 0) return;
  const auto target = static_cast<xcb_window_t>(window);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data;
  // The window is unmapped before it is reparented; a mapped window would be mapped again under
  // the root and show up at (0, 0).
  xcb_unmap_window(x.c, target);
  xcb_reparent_window(x.c, target, screen->root, 0, 0);
  xcb_flush(x.c);
}

void FitWindowToParent(uint64_t window, uint32_t width, uint32_t height) {
  TConnection x;
  // X rejects a zero width or height with BadValue, so such a size is skipped.
  if (!x.c || window == 0 || width == 0 || height == 0) return;
  // The values must follow the order of the mask bits: x, y, width, height, then stack mode.
  const uint32_t values[] = {0, 0, width, height, XCB_STACK_MODE_ABOVE};
  const auto target = static_cast<xcb_window_t>(window);
  xcb_configure_window(x.c, target,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                       values);
  xcb_map_window(x.c, target);
  xcb_flush(x.c);
}

}  // namespace mvgb::box
