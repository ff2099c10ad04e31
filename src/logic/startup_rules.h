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
// chose as it is, unless it lies within kWholeFactorLimit of a whole number; one measured from
// the screen and near a whole number, to that number.
Qt::HighDpiScaleFactorRoundingPolicy scale_factor_rounding(int desktop_dpi, double screen_dpi);
// How near a whole number, as a share of it, a desktop's factor is rounded: Xft.dpi 100 gives
// 1.042, which blurs every line for a window 4 % larger; the smallest step desktops offer
// above 100 % is 110 % or more.
constexpr double kWholeFactorLimit = 0.05;
// The factor Qt gives a screen before any global factor: the desktop's dpi, else the screen's
// measured one, over 96, rounded as scale_factor_rounding says; 1 without either.
double screen_scale_factor(int desktop_dpi, double screen_dpi);
// The smallest size of the window's layout at factor 1, in logical pixels (889x115 measured;
// the window's test keeps it no smaller than the layout's minimum), and the room a window
// manager's frame may take around it, in physical pixels (openbox: 2 across, 31 down).
constexpr QSize kLayoutMinimum(900, 120);
constexpr QSize kFrameAllowance(16, 48);
// The factor the window is to have on a screen of screen_pixels where Qt would give it factor:
// that one where the layout's minimum and a frame fit, else the largest quarter step that
// fits, never below 1.
double fitting_scale_factor(double factor, const QSize& screen_pixels);
// The size a window of size wanted takes on a screen whose free area is available (logical
// pixels, at ratio physical pixels each), its frame taking frame: wanted where it fits, else as
// much as fits.
QSize fitted_window_size(const QSize& wanted, const QMargins& frame, const QSize& available,
                         qreal ratio = 1);
