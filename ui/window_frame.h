// What a window manager may offer on a window's title bar.
#pragma once

class QWidget;

namespace ui {

// Frames the window with a border and no title bar, so that no window
// manager puts a close, minimise or maximise button on it, and asks for no
// function but moving. Call from the window's showEvent (its native window
// exists then and is not mapped yet). The window keeps its title for task
// lists.
//
// Qt alone cannot say this on X11: for a window with none of the button
// hints it leaves the Motif functions unset, which window managers read as
// "every function", close included. And some window managers (openbox
// among them) put a close and a minimise button on every title bar whatever
// the functions say, so a title bar without buttons cannot be had
// everywhere: the frame goes without one. On other platforms the window
// flags already say it, and this does nothing.
void no_title_bar_buttons(QWidget& window);

}  // namespace ui
