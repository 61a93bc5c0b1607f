#pragma once
// The item messages between the renderer and the main window.  Both are "sent": the main
// window's Dispatch handles each at once, nested inside the code that sends it.
constexpr int WM_PLAY_ITEM = 2026;  // wParam 0 stop / else start the current row; lParam mode
constexpr int WM_ITEM_DONE = 2028;  // the renderer's item has ended
