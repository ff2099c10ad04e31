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

void enable_high_dpi_scaling() {
    // Sizes, fonts and the video surface follow the screen's pixel density. Qt reads the
    // user's own choice (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS,
    // QT_AUTO_SCREEN_SCALE_FACTOR=0, QT_ENABLE_HIGHDPI_SCALING=0) over this attribute.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    // A desktop at 150 % (144 dpi) gets 1.5, not Qt 5's rounded 2, which would make the
    // window too large for a 1080p screen. QT_SCALE_FACTOR_ROUNDING_POLICY still wins.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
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
