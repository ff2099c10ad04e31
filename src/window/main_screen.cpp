// The window's first size on its screen.
#include "window/main_window.h"

#include "logic/startup_rules.h"

#include <QScreen>
#include <QWindow>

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
