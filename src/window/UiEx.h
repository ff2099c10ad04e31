// The slider of the main window: reports the value under the mouse on press and drag, and
// every release. What assistive technology is told of it and of a label read with its text.
#pragma once

#include <QLabel>
#include <QSlider>

class QAccessibleInterface;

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

  signals:
    void signal_val_change(int value);
    void signal_release();
    void signal_press(int value);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QString time;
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
