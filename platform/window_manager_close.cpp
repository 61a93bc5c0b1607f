#include "platform/window_manager_close.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>

namespace {

// The atom of `name` on the connection; XCB_ATOM_NONE when the server has none of that name
// (then no message can carry it).
xcb_atom_t AtomNamed(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

}  // namespace

bool IsWindowManagerClose(const QByteArray& eventType, void* message) {
  if (!message || eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The high bit marks an event another client sent, as a window manager's close is.
  if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
  const auto* client = static_cast<const xcb_client_message_event_t*>(message);
  if (client->format != 32) return false;
  const auto* x11 =
      qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return false;
  // One X connection per process: its atoms, asked for once.
  static const xcb_atom_t protocols = AtomNamed(connection, "WM_PROTOCOLS");
  static const xcb_atom_t deleteWindow = AtomNamed(connection, "WM_DELETE_WINDOW");
  return protocols != XCB_ATOM_NONE && deleteWindow != XCB_ATOM_NONE && client->type == protocols &&
         client->data.data32[0] == deleteWindow;
}
