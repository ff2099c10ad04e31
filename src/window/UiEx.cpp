#include "window/UiEx.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

SliderEx::SliderEx(QWidget* parent) : QSlider(parent) {}

int SliderEx::pixelPosToRangeValue(const QPoint& pos) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);

    int handleLength, spanStart, spanEnd;
    if (orientation() == Qt::Horizontal) {
        handleLength = handle.width();
        spanStart = groove.left();
        spanEnd = groove.right() - handleLength + 1;
    } else {
        handleLength = handle.height();
        spanStart = groove.top();
        spanEnd = groove.bottom() - handleLength + 1;
    }
    // Where the handle's top-left corner would be with the handle centred on pos.
    const QPoint shifted = pos - handle.center() + handle.topLeft();
    const int coordinate = orientation() == Qt::Horizontal ? shifted.x() : shifted.y();
    return QStyle::sliderValueFromPosition(minimum(), maximum(), coordinate - spanStart,
                                           spanEnd - spanStart, option.upsideDown);
}

void SliderEx::mousePressEvent(QMouseEvent* event) {
    QSlider::mousePressEvent(event);
    emit signal_press(pixelPosToRangeValue(event->pos()));
}

void SliderEx::mouseMoveEvent(QMouseEvent* event) {
    QSlider::mouseMoveEvent(event);
    // Move events reach an untracked slider only while a button is held; a synthetic move
    // without a button is no drag.
    if (event->buttons() == Qt::NoButton)
        return;
    emit signal_val_change(pixelPosToRangeValue(event->pos()));
}

void SliderEx::mouseReleaseEvent(QMouseEvent* /*event*/) {
    // The base slider's release handling is left out on purpose: the window's handlers
    // decide where the handle stands.
    emit signal_release();
}

void SliderEx::set_time_text(const QString& text) {
    if (time == text)
        return;
    time = text;
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

namespace {

class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit SliderAccessible(SliderEx* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override {
        const QString time = slider()->time_text();
        if (t == QAccessible::Value)
            return time.isEmpty() ? QString::number(slider()->value()) : time;
        if (t == QAccessible::Description && !time.isEmpty()) {
            const QString how = widget()->accessibleDescription();
            return how.isEmpty() ? time : how + QLatin1Char(' ') + time;
        }
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return slider()->value(); }
    void setCurrentValue(const QVariant& value) override { slider()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return slider()->maximum(); }
    QVariant minimumValue() const override { return slider()->minimum(); }
    QVariant minimumStepSize() const override { return slider()->singleStep(); }

  private:
    SliderEx* slider() const { return static_cast<SliderEx*>(widget()); }
};

class ReadLabelAccessible : public QAccessibleWidget {
  public:
    explicit ReadLabelAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        const QString shown = static_cast<const QLabel*>(widget())->text();
        if (t == QAccessible::Value)
            return shown;
        if (t == QAccessible::Name) {
            const QString what = widget()->accessibleName();
            return what.isEmpty() ? shown : what + QLatin1Char(' ') + shown;
        }
        return QAccessibleWidget::text(t);
    }
};

} // namespace

QAccessibleInterface* slider_interface(SliderEx* slider) {
    return new SliderAccessible(slider);
}

QAccessibleInterface* read_label_interface(QLabel* label) {
    return new ReadLabelAccessible(label);
}

void show_label_text(QLabel* label, const QString& text) {
    if (label->text() == text)
        return;
    label->setText(text);
    QAccessibleEvent event(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}
