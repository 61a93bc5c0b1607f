#pragma once
// The window manager's request to close a top-level window (its close button, Alt+F4, a
// panel's close), as an X server delivers it: a WM_PROTOCOLS client message that carries
// WM_DELETE_WINDOW.  Qt drops that request for a window that a modal dialog blocks; a window
// that must hear it anyway reads it from its native events.
#include <QByteArray>

// Whether the native event `message` of type `eventType` (as QWidget::nativeEvent receives
// them) is the window manager asking the window to close.  Always false off X11.
bool IsWindowManagerClose(const QByteArray& eventType, void* message);
