// The rules of start-up that depend on the desktop: Qt's platform on Wayland, how the scale
// factor is rounded, and the window's size on a small screen.
#pragma once

#include <QByteArray>
#include <QMargins>
#include <QSize>
#include <QStringList>
#include <Qt>

// True when the program should ask Qt for the xcb platform: a Wayland session in which the
// user chose no platform, since libVLC can only draw into an X11 child window there.
bool wants_xcb_platform(const QByteArray& session_type, const QByteArray& wayland_display,
                        const QByteArray& qpa_platform, const QStringList& arguments);
// The dpi a desktop sets for its font scaling in the X resources ("Xft.dpi: 144"); 0 if none.
int desktop_dpi(const QByteArray& resources);
// How Qt is to round a screen's scale factor, given the desktop's dpi (0 if it sets none) and
// the dpi the screen's size in pixels and millimetres gives (0 if unknown): a factor the user
// chose, or far from a whole number, as it is; one measured from the screen and near a whole
// number, to that number.
Qt::HighDpiScaleFactorRoundingPolicy scale_factor_rounding(int desktop_dpi, double screen_dpi);
// The size a window of size wanted takes on a screen whose free area is available (logical
// pixels, at ratio physical pixels each), its frame taking frame: wanted where it fits, else as
// much as fits.
QSize fitted_window_size(const QSize& wanted, const QMargins& frame, const QSize& available,
                         qreal ratio = 1);
