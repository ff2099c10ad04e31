#include "logic/startup_rules.h"
#include "platform/display_scale.h"
#include "platform/translations.h"
#include "window/main_window.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (wants_xcb_platform(qgetenv("XDG_SESSION_TYPE"), qgetenv("WAYLAND_DISPLAY"),
                           qgetenv("QT_QPA_PLATFORM"), arguments))
        // Wayland stays the fallback: without XWayland, xcb alone would stop the start.
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");
    enable_high_dpi_scaling();

    QApplication app(argc, argv);
    install_toolkit_translations(app);
    // Its destructor, after the event loop, waits for a running export and the loop watchers.
    MainWindow window;
    return app.exec();
}
