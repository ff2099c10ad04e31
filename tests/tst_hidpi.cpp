// The window on a 4K screen of twice the usual pixel density (Xvfb at 192 dpi) and, in a second
// run, at the usual 96 dpi (VIDEOTRIM_TEST_DPI tells which): the X window's size in physical
// pixels, the layout's sizes in logical pixels, text and picture at the screen's resolution,
// and the built program under the user's own choices of scaling.
#include "testkit.h"

#include <QScreen>
#include <QStandardPaths>

using namespace testkit;

namespace {

// Qt's variables that choose a scaling of their own; the tests set them themselves.
const char* const kScalingVariables[] = {
    "QT_SCALE_FACTOR",           "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
    "QT_ENABLE_HIGHDPI_SCALING", "QT_DEVICE_PIXEL_RATIO",   "QT_FONT_DPI"};

// An X window's size as the X server has it, asked from outside the program with xdotool.
QSize x_window_size(WId window) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                              QStringLiteral("--shell"), QString::number(window)});
    if (!xdotool.waitForFinished(10000) || xdotool.exitCode() != 0)
        return QSize();
    QSize size;
    for (const QByteArray& line : xdotool.readAllStandardOutput().split('\n')) {
        if (line.startsWith("WIDTH="))
            size.setWidth(line.mid(6).toInt());
        else if (line.startsWith("HEIGHT="))
            size.setHeight(line.mid(7).toInt());
    }
    return size;
}

// The rectangle of the strongly coloured pixels: testsrc2's colour bars reach every edge of its
// frame, so this is where the picture is drawn.
QRect picture_rect(const QImage& image) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.saturation() > 120 && c.value() > 80)
                bounds |= QRect(x, y, 1, 1);
        }
    return bounds;
}

// Rows of an image that hold a dark pixel: the height of the ink of a text on a light button.
int ink_height(const QImage& image) {
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 90) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

// Pixels of the same colour as at from, going right on its row.
int run_right(const QImage& image, QPoint from) {
    const QRgb colour = image.pixel(from);
    int x = from.x();
    while (x < image.width() && image.pixel(x, from.y()) == colour)
        ++x;
    return x - from.x();
}

} // namespace

class TestHiDpi : public QObject, testkit::WindowInFolder {
    Q_OBJECT

  public:
    // Before QTEST_MAIN makes the application object, as main() does.
    static void initMain() {
        for (const char* variable : kScalingVariables)
            qunsetenv(variable);
        enable_high_dpi_scaling();
    }

  private slots:
    void initTestCase() {
        const int dpi = qEnvironmentVariableIntValue("VIDEOTRIM_TEST_DPI");
        QVERIFY2(dpi == 96 || dpi == 192, "VIDEOTRIM_TEST_DPI must tell the X screen's dpi");
        density = dpi / 96;
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
                 "xdotool is not installed");
        QVERIFY(QFileInfo(QStringLiteral(VIDEOTRIM_BINARY)).isExecutable());
    }
    void init() { open_window(); }
    void cleanup() { close_window(); }

    // The X windows are density times their logical size; the layout's sizes hold in logical
    // pixels; the source list, the video surface and the text are drawn that much larger.
    void window_scales_with_the_screen() {
        QCOMPARE(window->devicePixelRatioF(), qreal(density));
        QCOMPARE(x_window_size(window->winId()), QSize(1070, 602) * density);
        QCOMPARE(x_window_size(window->widget_screen->winId()),
                 window->widget_screen->size() * density);

        QCOMPARE(window->size(), QSize(1070, 602));
        QCOMPARE(window->tabWidget->width(), 200);
        QVERIFY(window->slider_trim->width() >= 500);
        QVERIFY(window->groupBox->height() >= 110);
        for (QWidget* fixed : QList<QWidget*>{window->btn_set_in, window->btn_add_item,
                                              window->btn_set_out, window->btn_play})
            QCOMPARE(fixed->width(), 90);
        for (QWidget* narrow : QList<QWidget*>{window->btn_open, window->btn_output,
                                               window->btn_start_edit, window->comboBox})
            QVERIFY2(narrow->width() > 40 && narrow->width() <= 90,
                     qPrintable(narrow->objectName()));
        QVERIFY(window->comboBox->height() >= 28);

        // On the screen: a row through the middle of the source list is its light grey for
        // the list's width, and one through the video surface its near black for its width.
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
        QCOMPARE(shot.size(), QSize(1070, 602) * density);
        QWidget* viewport = window->vlistwidget->viewport();
        const QPoint list_left = viewport->mapTo(window.get(), QPoint(0, viewport->height() / 2));
        QCOMPARE(shot.pixelColor(list_left * density), QColor(240, 240, 240));
        // At twice the density the list's frame may cover one pixel of it.
        const int list_run = run_right(shot, list_left * density);
        QVERIFY2(qAbs(list_run - viewport->width() * density) < density,
                 qPrintable(QString::number(list_run)));
        const QPoint screen_left = window->widget_screen->mapTo(
            window.get(), QPoint(0, window->widget_screen->height() / 2));
        QCOMPARE(shot.pixelColor(screen_left * density), QColor(3, 3, 3));
        QCOMPARE(run_right(shot, screen_left * density), window->widget_screen->width() * density);

        // The play button's text is as tall, in physical pixels, as its font at this density.
        const QRect button(window->btn_play->mapTo(window.get(), QPoint(0, 0)) * density,
                           window->btn_play->size() * density);
        const int ink = ink_height(
            shot.copy(button.adjusted(3 * density, 3 * density, -3 * density, -3 * density)));
        const int font_height = QFontMetrics(window->btn_play->font()).height() * density;
        QVERIFY2(
            ink >= font_height / 2 && ink <= font_height,
            qPrintable(QStringLiteral("text %1 px high, font %2 px").arg(ink).arg(font_height)));
    }

    // The picture fills the video surface at its physical size: a 16:9 video as large as the
    // surface allows, centred.
    void picture_fills_widget_screen() {
        VideoSpec wide;
        wide.width = 640;
        wide.height = 360;
        const QString video = testkit::video(wide);
        QVERIFY(!video.isEmpty());
        open_through_dialog(*window, {video});

        const QSize surface = window->widget_screen->size() * density;
        const QSize expected = QSize(16, 9).scaled(surface, Qt::KeepAspectRatio);
        QImage image;
        QRect picture;
        const bool filled = wait_until(
            [&] {
                image = QGuiApplication::primaryScreen()
                            ->grabWindow(window->widget_screen->winId())
                            .toImage();
                picture = picture_rect(image);
                return qAbs(picture.width() - expected.width()) <= 2 * density &&
                       qAbs(picture.height() - expected.height()) <= 2 * density;
            },
            20000);
        if (!filled)
            image.save(QDir::temp().filePath(QStringLiteral("tst_hidpi-screen.png")));
        QCOMPARE(image.size(), surface);
        QVERIFY2(filled, qPrintable(QStringLiteral("picture %1x%2 at %3,%4 in a surface of %5x%6")
                                        .arg(picture.width())
                                        .arg(picture.height())
                                        .arg(picture.x())
                                        .arg(picture.y())
                                        .arg(surface.width())
                                        .arg(surface.height())));
        QVERIFY(qAbs(picture.center().x() - surface.width() / 2) <= 2 * density);
        QVERIFY(qAbs(picture.center().y() - surface.height() / 2) <= 2 * density);
    }

    // The built program turns the scaling on by itself, and Qt's variables still override it.
    void program_scales_data() {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QSize>("at_192dpi");
        QTest::addColumn<QSize>("at_96dpi");
        const QSize plain(1070, 602), half_again(1605, 903);
        QTest::newRow("no choice") << QString() << QSize(2140, 1204) << plain;
        QTest::newRow("density off") << "QT_AUTO_SCREEN_SCALE_FACTOR=0" << plain << plain;
        QTest::newRow("scaling off") << "QT_ENABLE_HIGHDPI_SCALING=0" << plain << plain;
        QTest::newRow("factor of the screen")
            << "QT_SCREEN_SCALE_FACTORS=1.5" << half_again << half_again;
        // Qt multiplies the global factor with the screen's.
        QTest::newRow("global factor") << "QT_SCALE_FACTOR=1.5" << QSize(3210, 1806) << half_again;
    }
    void program_scales() {
        QFETCH(QString, variable);
        QFETCH(QSize, at_192dpi);
        QFETCH(QSize, at_96dpi);
        window.reset();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!variable.isEmpty())
            environment.insert(variable.section(QLatin1Char('='), 0, 0),
                               variable.section(QLatin1Char('='), 1));
        QProcess child;
        child.setWorkingDirectory(dir->path());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.setStandardOutputFile(QProcess::nullDevice());
        child.start(QStringLiteral(VIDEOTRIM_BINARY), QStringList());
        QVERIFY(child.waitForStarted(10000));

        QByteArray found;
        const bool shown = wait_until(
            [&] {
                QProcess search;
                search.start(QStringLiteral("xdotool"),
                             {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                              QStringLiteral("--pid"), QString::number(child.processId()),
                              QStringLiteral("--name"), QStringLiteral("^视频裁剪$")});
                search.waitForFinished(10000);
                found = search.readAllStandardOutput().trimmed();
                return !found.isEmpty();
            },
            30000);
        QSize size;
        if (shown)
            size = x_window_size(found.split('\n').first().toULong());
        child.terminate();
        child.waitForFinished(30000);
        QVERIFY2(shown, "the program's window never showed");
        QCOMPARE(size, density == 2 ? at_192dpi : at_96dpi);
    }

  private:
    int density = 1;
};

QTEST_MAIN(TestHiDpi)
#include "tst_hidpi.moc"
