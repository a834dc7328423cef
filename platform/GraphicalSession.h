#pragma once
// Whether this process can show windows at all: a program started without a
// graphical session (over ssh, from a service) must say so instead of having
// the window system abort it.

#include <QString>

// What is missing for windows, as one line for the user ("no graphical
// session: neither DISPLAY nor WAYLAND_DISPLAY is set"); empty when a display
// answers or QT_QPA_PLATFORM names a platform that needs none (offscreen, vnc).
QString MissingGraphicalSession();
