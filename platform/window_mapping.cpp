#include "platform/window_mapping.h"

#include <xcb/xcb.h>

#include <QByteArray>
#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The process's X connection; null off X11.
xcb_connection_t* XConnection() {
  const auto* x11 =
      qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// An atom never changes while its connection lasts: each is asked for once (a round trip),
// on the GUI thread, which alone calls these.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  static xcb_connection_t* cachedFor = nullptr;
  static auto* const cache = new std::map<std::string, xcb_atom_t>;  // never destroyed
  if (cachedFor != connection) {
    cache->clear();
    cachedFor = connection;
  }
  if (const auto known = cache->find(name); known != cache->end()) return known->second;
  const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
      nullptr));
  if (!reply || reply->atom == XCB_ATOM_NONE) return XCB_ATOM_NONE;
  cache->emplace(name, reply->atom);
  return reply->atom;
}

// The native id of `window` where it has one on X11; 0 otherwise (winId() would make one).
xcb_window_t NativeId(const QWindow& window) {
  return window.handle() ? static_cast<xcb_window_t>(window.winId()) : 0;
}

xcb_window_t RootOf(xcb_connection_t* connection, xcb_window_t window) {
  const Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
  return geometry ? geometry->root : 0;
}

// The window's _NET_WM_STATE, read once for what it holds and what it would be with the
// "above" state added.
struct AboveState {
  xcb_atom_t state = XCB_ATOM_NONE;  // the property's name
  xcb_atom_t above = XCB_ATOM_NONE;  // _NET_WM_STATE_ABOVE
  std::vector<xcb_atom_t> atoms;     // the states the property holds now
  bool holdsAbove() const { return std::find(atoms.begin(), atoms.end(), above) != atoms.end(); }
};

// Null where the atoms cannot be had (the connection broke).
std::optional<AboveState> ReadAboveState(xcb_connection_t* connection, xcb_window_t id) {
  AboveState read;
  read.state = Atom(connection, "_NET_WM_STATE");
  read.above = Atom(connection, "_NET_WM_STATE_ABOVE");
  if (read.state == XCB_ATOM_NONE || read.above == XCB_ATOM_NONE) return std::nullopt;
  const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, id, read.state, XCB_ATOM_ATOM, 0, 64), nullptr));
  if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
    const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    read.atoms.assign(values, values + xcb_get_property_value_length(reply.get()) / 4);
  }
  return read;
}

// Adds _NET_WM_STATE_ABOVE to the window's _NET_WM_STATE where it is missing (a manager that
// let the window go erased the property; the toolkit writes it only at its own showing).
void WriteAboveState(xcb_connection_t* connection, xcb_window_t id) {
  std::optional<AboveState> read = ReadAboveState(connection, id);
  if (!read || read->holdsAbove()) return;
  read->atoms.push_back(read->above);
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, read->state, XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(read->atoms.size()), read->atoms.data());
}

void Raise(xcb_connection_t* connection, xcb_window_t id) {
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

// The root's children above a window, as one look at the stacking saw them, bottom to top:
// the program's own windows apart from the others.
struct ChildrenAbove {
  // False where the window is not a direct child of the root (a manager's frame holds it, and
  // its stacking is the manager's), or the look failed.
  bool rootChild = false;
  std::vector<xcb_window_t> own, others;
};

ChildrenAbove LookAbove(xcb_connection_t* connection, xcb_window_t root, xcb_window_t id,
                        const QList<uint32_t>& own) {
  ChildrenAbove above;
  if (!root) return above;
  const Reply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
  if (!tree) return above;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());  // bottom to top
  const xcb_window_t* end = children + xcb_query_tree_children_length(tree.get());
  const xcb_window_t* at = std::find(children, end, id);
  if (at == end) return above;
  above.rootChild = true;
  for (const xcb_window_t* child = at + 1; child != end; ++child)
    (own.contains(*child) ? above.own : above.others).push_back(*child);
  return above;
}

// Raises `id`, and then each of `ownAbove` in their order, so the program's windows that lay
// above it (its dialogs) stay above it.
void RaiseKeepingOwn(xcb_connection_t* connection, xcb_window_t id,
                     const std::vector<xcb_window_t>& ownAbove) {
  Raise(connection, id);
  for (const xcb_window_t dialog : ownAbove) Raise(connection, dialog);
  xcb_flush(connection);
}

}  // namespace

WindowMapping MappingOf(const QWindow& window) {
  xcb_connection_t* connection = XConnection();
  // Without a native window there is nothing the server could have mapped.
  const xcb_window_t id = NativeId(window);
  if (!connection || !id) return WindowMapping::NotKnown;
  const Reply<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
      connection, xcb_get_window_attributes(connection, id), nullptr));
  if (!reply) return WindowMapping::NotKnown;  // the window is gone, or the connection broke
  // Unviewable: mapped, under a parent (the manager's frame) that is not mapped yet or any
  // more; what happens to it is the manager's to decide.
  return reply->map_state == XCB_MAP_STATE_UNMAPPED ? WindowMapping::Unmapped
                                                    : WindowMapping::Mapped;
}

ManagerState ManagerStateOf(const QWindow& window) {
  xcb_connection_t* connection = XConnection();
  const xcb_window_t id = NativeId(window);
  if (!connection || !id) return ManagerState::NotKnown;
  const xcb_atom_t wmState = Atom(connection, "WM_STATE");
  if (wmState == XCB_ATOM_NONE) return ManagerState::NotKnown;
  const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, id, wmState, wmState, 0, 2), nullptr));
  if (!reply) return ManagerState::NotKnown;
  if (reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
    return ManagerState::NotActedOn;  // no manager has set it (or it was erased)
  // ICCCM: 0 withdrawn, 1 normal, 3 iconic.
  const uint32_t value = *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  if (value == 3) return ManagerState::Iconic;
  if (value == 1) return ManagerState::Normal;
  return ManagerState::NotActedOn;
}

bool AskToMapAgain(const QWindow& window) {
  xcb_connection_t* connection = XConnection();
  const xcb_window_t id = NativeId(window);
  if (!connection || !id) return false;
  if (window.flags() & Qt::WindowStaysOnTopHint) WriteAboveState(connection, id);
  xcb_map_window(connection, id);
  xcb_flush(connection);
  return true;
}

bool AskForAboveState(const QWindow& window) {
  xcb_connection_t* connection = XConnection();
  const xcb_window_t id = NativeId(window);
  if (!connection || !id || !(window.flags() & Qt::WindowStaysOnTopHint) ||
      ManagerStateOf(window) != ManagerState::Normal)
    return false;
  const std::optional<AboveState> read = ReadAboveState(connection, id);
  if (!read || read->holdsAbove()) return false;
  const xcb_window_t root = RootOf(connection, id);
  if (!root) return false;
  // EWMH: a client message to the root, _NET_WM_STATE_ADD (1), from an application (1).
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = id;
  event.type = read->state;
  event.data.data32[0] = 1;
  event.data.data32[1] = read->above;
  event.data.data32[3] = 1;
  xcb_send_event(connection, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(connection);
  return true;
}

bool RaiseKeepingOwnAbove(const QWindow& window, const QList<uint32_t>& own) {
  xcb_connection_t* connection = XConnection();
  const xcb_window_t id = NativeId(window);
  if (!connection || !id) return false;
  // Held in a manager's frame, nothing of the program's lies beside it to keep above it.
  RaiseKeepingOwn(connection, id, LookAbove(connection, RootOf(connection, id), id, own).own);
  return true;
}

bool KeepAboveOtherPrograms(const QWindow& window, const QList<uint32_t>& own,
                            const std::function<bool(const QList<uint32_t>&)>& mayRaise) {
  xcb_connection_t* connection = XConnection();
  const xcb_window_t id = NativeId(window);
  if (!connection || !id) return false;
  const ChildrenAbove above = LookAbove(connection, RootOf(connection, id), id, own);
  if (!above.rootChild) return false;
  const Reply<xcb_get_window_attributes_reply_t> self(xcb_get_window_attributes_reply(
      connection, xcb_get_window_attributes(connection, id), nullptr));
  const Reply<xcb_get_geometry_reply_t> selfBox(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
  if (!self || !selfBox || self->map_state != XCB_MAP_STATE_VIEWABLE) return false;

  // Every question about the windows above is sent before any answer is awaited.
  struct Question {
    xcb_window_t id;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
  };
  std::vector<Question> questions;
  for (const xcb_window_t other : above.others)
    questions.push_back(
        {other, xcb_get_window_attributes(connection, other), xcb_get_geometry(connection, other)});
  const auto overlaps = [&selfBox](const xcb_get_geometry_reply_t& box) {
    const int border = box.border_width * 2;
    return box.x < selfBox->x + selfBox->width && selfBox->x < box.x + box.width + border &&
           box.y < selfBox->y + selfBox->height && selfBox->y < box.y + box.height + border;
  };
  QList<uint32_t> covering;
  for (const Question& question : questions) {
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, question.attributes, nullptr));
    const Reply<xcb_get_geometry_reply_t> box(
        xcb_get_geometry_reply(connection, question.geometry, nullptr));
    // Gone meanwhile, unmapped, or an input-only window, which shows nothing.
    if (!attributes || !box || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
        attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
      continue;
    if (overlaps(*box)) covering << question.id;
  }
  if (covering.isEmpty() || !mayRaise(covering)) return false;
  RaiseKeepingOwn(connection, id, above.own);
  return true;
}

bool WatchTopLevelStacking() {
  xcb_connection_t* connection = XConnection();
  if (!connection) return false;
  const xcb_setup_t* setup = xcb_get_setup(connection);
  for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(setup); screen.rem;
       xcb_screen_next(&screen)) {
    const xcb_window_t root = screen.data->root;
    const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, root), nullptr));
    if (!attributes) continue;
    // The selection replaces this connection's own on the root: what the toolkit chose stays.
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
  }
  xcb_flush(connection);
  return true;
}

bool IsTopLevelStackingEvent(const QByteArray& eventType, void* message) {
  if (eventType != "xcb_generic_event_t" || !message) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  switch (event->response_type & 0x7F) {
    case XCB_MAP_NOTIFY:
    case XCB_CONFIGURE_NOTIFY:
    case XCB_CIRCULATE_NOTIFY:
      return true;
    default:
      return false;
  }
}
