/*
 * Puts the Motif window manager hints on an X11 top-level window through xcb. The hints allow
 * moving as the only function and a border as the only decoration. On any other platform, or
 * without an xcb connection or the atom, nothing happens.
 */
#include "ui/window_frame.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>

namespace ui {

namespace {

// The Motif window manager hints, as window managers still read them.
constexpr std::uint32_t mwm_hints_functions = 1u << 0;
constexpr std::uint32_t mwm_hints_decorations = 1u << 1;
constexpr std::uint32_t mwm_func_move = 1u << 2;
constexpr std::uint32_t mwm_decor_border = 1u << 1;

// Returns XCB_ATOM_NONE when no reply comes. The reply is freed with std::free.
xcb_atom_t atom(xcb_connection_t* connection, const char* name, std::uint16_t length)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, false, length, name), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t value = reply->atom;
    std::free(reply);
    return value;
}

}  // namespace

void no_title_bar_buttons(QWidget& window)
{
    if (!window.isWindow() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    static constexpr char name[] = "_MOTIF_WM_HINTS";
    // The length excludes the terminating NUL.
    const xcb_atom_t hints = atom(connection, name, sizeof name - 1);
    if (hints == XCB_ATOM_NONE)
        return;
    // flags, functions, decorations, input mode, status
    const std::array<std::uint32_t, 5> value{mwm_hints_functions | mwm_hints_decorations, mwm_func_move,
                                             mwm_decor_border, 0, 0};
    // The property is five 32-bit values, and its type is the hints atom itself.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()), hints, hints, 32,
                        value.size(), value.data());
    // The flush sends the request at once, before the window is mapped.
    xcb_flush(connection);
}

}  // namespace ui
