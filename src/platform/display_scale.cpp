#include "platform/display_scale.h"

#include "logic/startup_rules.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSize>

#include <cstdlib>

#ifndef _WIN32
#include <xcb/xcb.h>
#include <xcb/xproto.h>
#endif

namespace {

#ifndef _WIN32
// What Qt's xcb platform will base its scale factor on: the X resources' Xft.dpi and the
// default screen's density. Nothing without an X server.
struct XDensity {
    int desktop_dpi = 0;
    double screen_dpi = 0;
    QSize pixels;
};
XDensity x_density() {
    XDensity density;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return density;
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return density;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen_number && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (screens.rem) {
        const xcb_screen_t* screen = screens.data;
        density.pixels = QSize(screen->width_in_pixels, screen->height_in_pixels);
        if (screen->width_in_millimeters > 0)
            density.screen_dpi =
                25.4 * screen->width_in_pixels / double(screen->width_in_millimeters);
        // The resources are on the first screen's root window, where Qt reads them.
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const xcb_get_property_cookie_t cookie = xcb_get_property(
            connection, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 16);
        if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
            density.desktop_dpi =
                desktop_dpi(QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                                       xcb_get_property_value_length(reply)));
            free(reply);
        }
    }
    xcb_disconnect(connection);
    return density;
}
// Whether the user chose a scaling of Qt's own; the program then leaves the factor to it.
bool scaling_chosen() {
    for (const char* variable :
         {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
          "QT_ENABLE_HIGHDPI_SCALING", "QT_DEVICE_PIXEL_RATIO", "QT_FONT_DPI",
          "QT_SCALE_FACTOR_ROUNDING_POLICY"})
        if (!qEnvironmentVariableIsEmpty(variable))
            return true;
    return false;
}
#endif

} // namespace

void enable_high_dpi_scaling() {
    // Sizes, fonts and the video surface follow the screen's pixel density. Qt reads the
    // user's own choice (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS,
    // QT_AUTO_SCREEN_SCALE_FACTOR=0, QT_ENABLE_HIGHDPI_SCALING=0) over this attribute.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    // A desktop at 150 % (Xft.dpi 144) gets 1.5, not Qt 5's rounded 2, which would make the
    // window too large for a 1080p screen. QT_SCALE_FACTOR_ROUNDING_POLICY still wins.
#ifdef _WIN32
    // Windows gives the user's chosen scaling (125 %, 150 %, ...).
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
#else
    const XDensity density = x_density();
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        scale_factor_rounding(density.desktop_dpi, density.screen_dpi));
    // On a screen too small for the layout at its factor (1280x720 at 150 %), the largest
    // factor at which it fits, frame included; Qt multiplies the screen's factor by this one.
    const double factor = screen_scale_factor(density.desktop_dpi, density.screen_dpi);
    const double fitting = fitting_scale_factor(factor, density.pixels);
    if (fitting < factor && !scaling_chosen())
        qputenv("QT_SCALE_FACTOR", QByteArray::number(fitting / factor, 'g', 8));
#endif
    // Icons are drawn from their larger images rather than scaled up.
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}
