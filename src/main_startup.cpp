// Start-up: settings made before the application object exists, the toolkit's translations,
// and the window's first size on the screen.
#include "main.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>
#include <QWindow>

#include <cmath>
#include <cstdlib>

#ifndef _WIN32
#include <xcb/xcb.h>
#include <xcb/xproto.h>
#endif

int desktop_dpi(const QByteArray& resources) {
    for (const QByteArray& line : resources.split('\n')) {
        if (!line.startsWith("Xft.dpi:"))
            continue;
        bool ok = false;
        const int value = line.mid(8).trimmed().toInt(&ok);
        return ok && value > 0 ? value : 0;
    }
    return 0;
}

Qt::HighDpiScaleFactorRoundingPolicy scale_factor_rounding(int desktop_dpi, double screen_dpi) {
    if (desktop_dpi > 0 || screen_dpi <= 0)
        return Qt::HighDpiScaleFactorRoundingPolicy::PassThrough;
    // Without Xft.dpi, Qt 5 measures the factor from the screen's millimetres: 100 dpi gives
    // 1.04, and 1366 pixels in a whole number of millimetres at 96 dpi 1.001. Passed through,
    // such a factor blurs every text and line.
    const double factor = screen_dpi / 96.0;
    return std::abs(factor - std::round(factor)) < 0.2
               ? Qt::HighDpiScaleFactorRoundingPolicy::Round
               : Qt::HighDpiScaleFactorRoundingPolicy::PassThrough;
}

namespace {

#ifndef _WIN32
// What Qt's xcb platform will base its scale factor on: the X resources' Xft.dpi and the
// default screen's density. Nothing without an X server.
struct XDensity {
    int desktop_dpi = 0;
    double screen_dpi = 0;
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
#endif
    // Icons are drawn from their larger images rather than scaled up.
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}

bool install_toolkit_translations(QCoreApplication& app) {
    // Qt's own texts (the file dialogs' buttons, labels and menus) in the system's language.
    // "qt" is the catalogue that pulls in qtbase's and the other modules'.
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale::system(), QStringLiteral("qt"), QStringLiteral("_"),
                         QLibraryInfo::location(QLibraryInfo::TranslationsPath)) &&
        app.installTranslator(translator))
        return true;
    delete translator;
    return false;
}

QSize fitted_window_size(const QSize& wanted, const QMargins& frame, const QSize& available,
                         qreal ratio) {
    // Qt rounds the screen's pixels to its logical size, so a window as large as that can stand
    // out by a pixel; this is what fits in the fewest pixels that round to it.
    auto room = [ratio](int logical) {
        return int(std::floor(std::ceil((logical - 0.5) * ratio) / ratio));
    };
    const QSize free(room(available.width()) - frame.left() - frame.right(),
                     room(available.height()) - frame.top() - frame.bottom());
    return wanted.boundedTo(free);
}

void MainWindow::fit_to_screen() {
    QScreen* target = screen();
    if (!target)
        return;
    const QRect available = target->availableGeometry();
    // The frame is only known once a window manager has framed the shown window.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QSize size =
        fitted_window_size(this->size(), frame, available.size(), target->devicePixelRatio());
    if (size == this->size())
        return;
    // The layout's minimum sizes still hold.
    resize(size);
    move(available.topLeft() + QPoint(frame.left(), frame.top()));
}
