#include "window/UiEx.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace {

const QColor kMarkColour(0, 150, 0);

} // namespace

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

void SliderEx::set_marks(SliderMarks marks) {
    drawn = std::move(marks);
    update();
}

SliderEx::Scale SliderEx::scale() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The same span as pixelPosToRangeValue: the handle's left edge runs from the groove's left
    // to its right less the handle; its centre is (width - 1) / 2 further.
    const int span = groove.right() - handle.width() + 1 - groove.left();
    const int values = std::max(1, maximum() - minimum());
    return Scale{groove.left() + (handle.width() - 1) / 2.0, double(span) / values};
}

std::optional<double> SliderEx::x_of_time(const Scale& scale, qint64 ms) const {
    if (!(drawn.values_per_ms > 0) || maximum() <= minimum())
        return std::nullopt;
    const double value = double(ms - drawn.origin_ms) * drawn.values_per_ms;
    // A hair of rounding past either end still stands at that end.
    constexpr double kSlack = 1e-6;
    const double values = maximum() - minimum();
    if (value < -kSlack || value > values + kSlack)
        return std::nullopt;
    return scale.left + std::clamp(value, 0.0, values) * scale.per_value;
}

std::optional<double> SliderEx::x_of_time(qint64 ms) const {
    return x_of_time(scale(), ms);
}

std::vector<std::pair<qint64, double>> SliderEx::ticks_drawn(const Scale& scale) const {
    std::vector<std::pair<qint64, double>> shown;
    if (!drawn.keyframes || !(drawn.values_per_ms > 0))
        return shown;
    const std::vector<qint64>& keys = *drawn.keyframes;
    const qint64 last_ms =
        drawn.origin_ms + qint64(std::floor((maximum() - minimum()) / drawn.values_per_ms));
    const auto first = std::lower_bound(keys.begin(), keys.end(), drawn.origin_ms);
    const auto end = std::upper_bound(first, keys.end(), last_ms);
    std::vector<std::pair<qint64, double>> placed;
    placed.reserve(end - first);
    for (auto it = first; it != end; ++it)
        if (const auto x = x_of_time(scale, *it))
            placed.emplace_back(*it, *x);
    const double least = drawn.least_tick_gap / devicePixelRatioF();
    for (size_t i = 0; i < placed.size(); ++i) {
        const bool room_before = i == 0 || placed[i].second - placed[i - 1].second >= least;
        const bool room_after =
            i + 1 == placed.size() || placed[i + 1].second - placed[i].second >= least;
        if (room_before && room_after)
            shown.push_back(placed[i]);
    }
    return shown;
}

std::vector<qint64> SliderEx::shown_ticks() const {
    std::vector<qint64> times;
    for (const auto& tick : ticks_drawn(scale()))
        times.push_back(tick.first);
    return times;
}

void SliderEx::paintEvent(QPaintEvent* event) {
    if (!(drawn.values_per_ms > 0)) {
        QSlider::paintEvent(event);
        return;
    }
    // The groove, what stands on it, then the handle on top, as QSlider paints the two.
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_SliderGroove;
    if (tickPosition() != NoTicks)
        option.subControls |= QStyle::SC_SliderTickmarks;
    option.activeSubControls = QStyle::SC_None;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);

    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const qint64 last_ms =
        drawn.origin_ms + qint64(std::floor((maximum() - minimum()) / drawn.values_per_ms));
    // x of a time limited to the slider's range.
    const Scale at = scale();
    auto x_within = [&](qint64 ms) {
        return *x_of_time(at, std::clamp(ms, drawn.origin_ms, last_ms));
    };
    auto fill_between = [&](qint64 from, qint64 to, double top, double rows, const QColor& colour) {
        if (to < drawn.origin_ms || from > last_ms)
            return;
        const double left = x_within(from);
        const double right = x_within(to);
        painter.fillRect(QRectF(left, top, std::max(1.0, right - left), rows), colour);
    };
    for (const SliderMarks::Band& band : drawn.bands)
        fill_between(band.from_ms, band.to_ms, groove.top(), groove.height(), band.colour);
    // The span between the marks as a strip under the groove, apart from the clips and from
    // the groove's own fill up to the handle.
    if (drawn.in_mark && drawn.out_mark)
        fill_between(std::min(*drawn.in_mark, *drawn.out_mark),
                     std::max(*drawn.in_mark, *drawn.out_mark), groove.bottom() + 1,
                     std::min(3, height() - 1 - groove.bottom()), kMarkColour);

    // Ticks reach a little past the groove, one device pixel wide.
    const double top = std::max(0, groove.top() - 3);
    const double bottom = std::min(height() - 1, groove.bottom() + 3) + 1;
    QPen tick_pen(palette().color(QPalette::WindowText));
    tick_pen.setCosmetic(true);
    tick_pen.setWidth(1);
    painter.setPen(tick_pen);
    std::vector<QLineF> lines;
    for (const auto& tick : ticks_drawn(at)) {
        const double x = std::floor(tick.second) + 0.5;
        lines.emplace_back(x, top, x, bottom);
    }
    painter.drawLines(lines.data(), int(lines.size()));

    if (drawn.copy_start) {
        if (const auto x = x_of_time(at, *drawn.copy_start))
            painter.fillRect(QRectF(std::floor(*x) - 1, 0, 3, height()), QColor(255, 140, 0));
    }
    // The marks as small flags pointing down at the groove.
    auto flag = [&](std::optional<qint64> mark, const QColor& colour) {
        if (!mark)
            return;
        const auto x = x_of_time(at, *mark);
        if (!x)
            return;
        const double centre = std::floor(*x) + 0.5;
        const QPointF points[] = {{centre - 4, 0}, {centre + 4, 0}, {centre, double(groove.top())}};
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawPolygon(points, 3);
    };
    flag(drawn.in_mark, kMarkColour);
    flag(drawn.out_mark, QColor(0, 80, 200));

    option.subControls = QStyle::SC_SliderHandle;
    if (isSliderDown()) {
        option.activeSubControls = QStyle::SC_SliderHandle;
        option.state |= QStyle::State_Sunken;
    }
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

void SliderEx::set_keyframes_text(const QString& text) {
    if (keyframes_text == text)
        return;
    keyframes_text = text;
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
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
            const QString told = how.isEmpty() ? time : how + QLatin1Char(' ') + time;
            const QString keyframes = slider()->keyframes_description();
            return keyframes.isEmpty() ? told : told + QStringLiteral("，") + keyframes;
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
