// The picture the program decoded itself, laid over the video surface while playback is
// paused: libVLC, paused, leaves many seeks undrawn, and its surface then shows an old frame.
#pragma once

#include <QImage>
#include <QWidget>

class FrameView : public QWidget {
  public:
    // Lies over covered, a sibling, and follows its geometry; hidden until a picture comes.
    explicit FrameView(QWidget* covered);

    // Shows image fitted into the surface, on black, above the player's own picture.
    void show_image(const QImage& image);
    // The surface's size in device pixels, the size a picture is decoded at.
    QSize pixel_size() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* covered;
    QImage image;
};
