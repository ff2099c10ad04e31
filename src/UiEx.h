// The slider of the main window: reports the value under the mouse on press and drag, and
// every release.
#pragma once

#include <QSlider>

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
