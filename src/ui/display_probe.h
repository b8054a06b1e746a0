// Whether a widget application can be created here: Qt ends the process
// when its platform finds no display, so we look first.
#ifndef SPMORV_UI_DISPLAY_PROBE_H_
#define SPMORV_UI_DISPLAY_PROBE_H_

namespace spmorv {

// True when QT_QPA_PLATFORM names a platform other than xcb (the
// operator's explicit choice: offscreen, vnc, wayland, ...), or when the X
// server named by DISPLAY accepts a connection.
bool DisplayAvailable();

}  // namespace spmorv

#endif  // SPMORV_UI_DISPLAY_PROBE_H_
