// The window's first size on its screen, and again once a window manager has framed it.
#include "window/main_window.h"

#include "logic/startup_rules.h"

#include <QGuiApplication>
#include <QMoveEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

void MainWindow::fit_to_screen() {
    QScreen* target = screen();
    if (!target)
        return;
    const QRect available = target->availableGeometry();
    // The frame is only known once a window manager has framed the shown window.
    QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    fitted_frame = frame;
    // Qt rounds the frame's pixels to logical ones, down as often as up: one more on each side
    // of a known frame keeps it inside at any factor.
    const qreal ratio = target->devicePixelRatio();
    if (!frame.isNull() && ratio != std::floor(ratio))
        frame += QMargins(1, 1, 1, 1);
    // A size the user gave the window is kept where it fits.
    const bool own_size = !fitted_size.isValid() || this->size() == fitted_size;
    const QSize wanted = own_size ? designed_size : this->size();
    const QSize size = fitted_window_size(wanted, frame, available.size(), ratio);
    fitted_size = size;
    if (size != this->size())
        // The layout's minimum sizes still hold.
        resize(size);
    // A window's position is its frame's: the frame, title bar included, inside the free area.
    const QRect framed(pos(), size.grownBy(frame));
    if (size != this->size() || !available.contains(framed))
        move(QPoint(std::max(available.left(),
                             std::min(framed.left(), available.right() - framed.width() + 1)),
                    std::max(available.top(),
                             std::min(framed.top(), available.bottom() - framed.height() + 1))));
}

void MainWindow::follow_screens() {
    auto refit = [this] {
        if (isVisible())
            fit_to_screen();
    };
    auto follow = [this, refit](QScreen* screen) {
        connect(screen, &QScreen::availableGeometryChanged, this, refit);
        connect(screen, &QScreen::geometryChanged, this, refit);
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, refit);
        connect(screen, &QScreen::physicalDotsPerInchChanged, this, refit);
    };
    for (QScreen* screen : QGuiApplication::screens())
        follow(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, follow);
    if (windowHandle())
        connect(windowHandle(), &QWindow::screenChanged, this, refit);
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // A window manager frames the window after it is shown, and moves it when it does.
    if (isVisible() && windowHandle() && windowHandle()->frameMargins() != fitted_frame)
        fit_to_screen();
}
