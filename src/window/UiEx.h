// The slider of the main window: reports the value under the mouse on press and drag, and
// every release. What assistive technology is told of it and of a label read with its text.
#pragma once

#include <QColor>
#include <QLabel>
#include <QSlider>

#include <memory>
#include <optional>
#include <vector>

class QAccessibleInterface;

// What a slider draws over its groove, in times of the video: keyframe ticks, the marks with
// the span between them, clip bands, and the keyframe a stream copy starts from. Only painted:
// the slider's value, range and signals stay as they are.
struct SliderMarks {
    // The time at the slider's minimum, and how many of its values stand for a millisecond;
    // with none (0), nothing is drawn.
    qint64 origin_ms = 0;
    double values_per_ms = 0;
    // Sorted; shared, since the window hands the same list to both sliders.
    std::shared_ptr<const std::vector<qint64>> keyframes;
    // A tick stands only where its neighbours are at least this many device pixels away, so
    // that a groove of crowded keyframes shows none rather than a grey smear; 0 draws all.
    double least_tick_gap = 0;
    std::optional<qint64> in_mark;
    std::optional<qint64> out_mark;
    struct Band {
        qint64 from_ms = 0;
        qint64 to_ms = 0;
        QColor colour;
    };
    std::vector<Band> bands;
    std::optional<qint64> copy_start;
};

class SliderEx : public QSlider {
    Q_OBJECT
  public:
    explicit SliderEx(QWidget* parent = nullptr);

    // The value at which the handle's centre would stand under pos (slider coordinates),
    // from minimum() to maximum().
    int pixelPosToRangeValue(const QPoint& pos) const;

    // The time the handle stands at, as the window shows it, for assistive technology; empty
    // until the window sets one.
    QString time_text() const { return time; }
    void set_time_text(const QString& text);

    // What is drawn over the groove; the window sets it.
    const SliderMarks& marks() const { return drawn; }
    void set_marks(SliderMarks marks);
    // Where a time stands on the groove: the x (widget coordinates, fractional) of the handle's
    // centre at the value of that time; nothing outside the slider's range or with no scale.
    std::optional<double> x_of_time(qint64 ms) const;
    // The keyframe ticks drawn at the current width, as times.
    std::vector<qint64> shown_ticks() const;
    // What a screen reader hears after the time: the keyframes around it.
    void set_keyframes_text(const QString& text);
    QString keyframes_description() const { return keyframes_text; }

  signals:
    void signal_val_change(int value);
    void signal_release();
    void signal_press(int value);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    // Where the values stand on the groove now: x of the minimum's handle centre, and pixels
    // per value.
    struct Scale {
        double left = 0;
        double per_value = 0;
    };
    Scale scale() const;
    std::optional<double> x_of_time(const Scale& scale, qint64 ms) const;
    // The drawn ticks: their times and x.
    std::vector<std::pair<qint64, double>> ticks_drawn(const Scale& scale) const;

    QString time;
    QString keyframes_text;
    SliderMarks drawn;
};

// The accessibility interface of a SliderEx: Qt's slider's value and range, and, once the
// window has set a time text, that time as its value text and after its description
// ("点击或拖动，跳到视频的对应时刻 00:00:06.150"). Over AT-SPI Qt gives a slider's value only as
// a number (20503 of 0 to 99999), so the description is where a screen reader hears the time.
QAccessibleInterface* slider_interface(SliderEx* slider);

// The accessibility interface of a label read with its text: named by its accessible name and
// the text ("当前时间 00:01:05.432"), with the text as its value. Qt's own interface of a label
// gives the accessible name in place of the text, and over AT-SPI a label offers nothing but
// its name and description, so a screen reader would never get the time of a time label or the
// status of the status label.
QAccessibleInterface* read_label_interface(QLabel* label);
// Shows text in a label read with its text (the time labels, the status label) and tells
// assistive technology that its name changed: QLabel only does that while the label has no
// accessible name.
void show_label_text(QLabel* label, const QString& text);
