#include "platform/window_mapping.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>

namespace {

// The process's X connection; null off X11.
xcb_connection_t* XConnection() {
  const auto* x11 =
      qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

}  // namespace

WindowMapping MappingOf(const QWindow& window) {
  xcb_connection_t* connection = XConnection();
  // Without a native window there is nothing the server could have mapped; winId() would
  // make one.
  if (!connection || !window.handle()) return WindowMapping::NotKnown;
  const auto id = static_cast<xcb_window_t>(window.winId());
  xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
      connection, xcb_get_window_attributes(connection, id), nullptr);
  if (!reply) return WindowMapping::NotKnown;  // the window is gone, or the connection broke
  const uint8_t state = reply->map_state;
  std::free(reply);
  // Unviewable: mapped, under a parent (the manager's frame) that is not mapped yet or any
  // more; what happens to it is the manager's to decide.
  return state == XCB_MAP_STATE_UNMAPPED ? WindowMapping::Unmapped : WindowMapping::Mapped;
}

bool AskToMapAgain(const QWindow& window) {
  xcb_connection_t* connection = XConnection();
  if (!connection || !window.handle()) return false;
  xcb_map_window(connection, static_cast<xcb_window_t>(window.winId()));
  xcb_flush(connection);
  return true;
}
