#include "window/frame_view.h"

#include <QEvent>
#include <QPainter>

FrameView::FrameView(QWidget* covered) : QWidget(covered->parentWidget()), covered(covered) {
    // A window of its own, so that it lies over the player's native surface.
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("frame_view"));
    hide();
    setGeometry(covered->geometry());
    covered->installEventFilter(this);
}

void FrameView::show_image(const QImage& shown) {
    image = shown;
    image.setDevicePixelRatio(devicePixelRatioF());
    setGeometry(covered->geometry());
    if (!isVisible())
        show();
    raise();
    update();
}

QSize FrameView::pixel_size() const {
    return covered->size() * covered->devicePixelRatioF();
}

void FrameView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (image.isNull())
        return;
    QSizeF shown = QSizeF(image.size()) / image.devicePixelRatio();
    shown.scale(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF where(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2),
                       shown);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(where, image);
}

bool FrameView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == covered && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        setGeometry(covered->geometry());
    return QWidget::eventFilter(watched, event);
}
