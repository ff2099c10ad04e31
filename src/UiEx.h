// The slider of the main window: reports the value under the mouse on press and drag, and
// every release. What assistive technology is told of a label that shows a time.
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

  signals:
    void signal_val_change(int value);
    void signal_release();
    void signal_press(int value);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The accessibility interface of a label that shows a time: named by its accessible name and
// the time ("当前时间 00:01:05.432"), with the time as its value. Qt's own interface of a label
// gives the accessible name in place of the text, and over AT-SPI a label offers nothing but
// its name and description, so a screen reader would never get the time.
QAccessibleInterface* time_label_interface(QLabel* label);
// Shows text in a time label and tells assistive technology that its name changed: QLabel only
// does that while the label has no accessible name.
void set_time_text(QLabel* label, const QString& text);
