// The window on a 4K screen of twice the usual pixel density (Xvfb at 192 dpi) and, in further
// runs, at the usual 96 dpi and on screens of 1.5 and 1.73 times it (VIDEOTRIM_TEST_SCREEN tells
// which): the X window's size in physical pixels, the layout's sizes in logical pixels, text and
// picture at the screen's resolution, the window inside the screen, and the built program under
// the user's own choices of scaling.
#include "testkit.h"

#include <QScreen>
#include <QStandardPaths>

using namespace testkit;

namespace {

// Qt's variables that choose a scaling of their own; the tests set them themselves.
const char* const kScalingVariables[] = {
    "QT_SCALE_FACTOR",           "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
    "QT_ENABLE_HIGHDPI_SCALING", "QT_DEVICE_PIXEL_RATIO",   "QT_FONT_DPI"};

// The test's screens: Xvfb's screen and what the desktop tells Qt of its density (Xvfb's -dpi,
// or Xft.dpi as a desktop's font scaling sets it; tests/CMakeLists.txt starts them).
struct TestScreen {
    const char* name;
    QSize pixels;
    int dpi;
};
const TestScreen kScreens[] = {{"96dpi", {3840, 2160}, 96},
                               {"192dpi", {3840, 2160}, 192},
                               {"1080p-xft144", {1920, 1080}, 144},
                               {"1080p-166dpi", {1920, 1080}, 166},
                               {"768p-xft144", {1366, 768}, 144}};

// An X window's place and size as the X server has it, asked from outside the program with
// xdotool.
QRect x_window_geometry(WId window) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                              QStringLiteral("--shell"), QString::number(window)});
    if (!xdotool.waitForFinished(10000) || xdotool.exitCode() != 0)
        return QRect();
    QRect rect;
    for (const QByteArray& line : xdotool.readAllStandardOutput().split('\n')) {
        if (line.startsWith("X="))
            rect.moveLeft(line.mid(2).toInt());
        else if (line.startsWith("Y="))
            rect.moveTop(line.mid(2).toInt());
        else if (line.startsWith("WIDTH="))
            rect.setWidth(line.mid(6).toInt());
        else if (line.startsWith("HEIGHT="))
            rect.setHeight(line.mid(7).toInt());
    }
    return rect;
}
QSize x_window_size(WId window) {
    return x_window_geometry(window).size();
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
        const QByteArray name = qgetenv("VIDEOTRIM_TEST_SCREEN");
        for (const TestScreen& candidate : kScreens)
            if (name == candidate.name)
                screen = &candidate;
        QVERIFY2(screen, "VIDEOTRIM_TEST_SCREEN must name one of the test's screens");
        // The logical size is rounded, and so is its product with a factor of 1.5.
        const QSize pixels = QGuiApplication::primaryScreen()->size() *
                             QGuiApplication::primaryScreen()->devicePixelRatio();
        QVERIFY2(qAbs(pixels.width() - screen->pixels.width()) <= 1 &&
                     qAbs(pixels.height() - screen->pixels.height()) <= 1,
                 "the X screen is not the one VIDEOTRIM_TEST_SCREEN names");
        // The pixel-exact checks hold at whole densities.
        density = screen->dpi / 96;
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

    // The screen's density is used as it is, 1.5 as 1.5, and the window never opens larger
    // than the screen: the layout's size where that fits, else as large as the screen allows,
    // with every control on the screen.
    void window_fits_the_screen() {
        QScreen* shown_on = window->screen();
        QVERIFY(qAbs(window->devicePixelRatioF() - screen->dpi / 96.0) < 0.01);
        const QRect free_area = shown_on->availableGeometry();
        // Logical sizes are rounded: a window as wide as the screen can stand out by a pixel.
        if (free_area.width() >= 1070 && free_area.height() >= 602)
            QCOMPARE(window->size(), QSize(1070, 602));
        else
            QVERIFY(qAbs(window->width() - qMin(1070, free_area.width())) <= 1 &&
                    qAbs(window->height() - qMin(602, free_area.height())) <= 1);
        // The layout still has the room it needs, so no control is squeezed.
        QVERIFY(window->width() >= window->minimumSizeHint().width());
        QVERIFY(window->height() >= window->minimumSizeHint().height());

        const QRect on_x = x_window_geometry(window->winId());
        QVERIFY2(QRect(QPoint(0, 0), screen->pixels).contains(on_x),
                 qPrintable(QStringLiteral("%1x%2 at %3,%4")
                                .arg(on_x.width())
                                .arg(on_x.height())
                                .arg(on_x.x())
                                .arg(on_x.y())));
        for (QWidget* control : window->findChildren<QWidget*>()) {
            if (!control->isVisible() || control->isWindow())
                continue;
            const QRect rect(control->mapToGlobal(QPoint(0, 0)) * window->devicePixelRatioF(),
                             control->size() * window->devicePixelRatioF());
            QVERIFY2(QRect(QPoint(0, 0), screen->pixels).contains(rect),
                     qPrintable(control->objectName()));
        }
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

    // The built program turns the scaling on by itself, keeps the screen's density as it is,
    // fits the screen, and Qt's variables still override it. The X window's size on each of the
    // test's screens; none where the window cannot fit, since the layout is larger than the
    // screen at that factor.
    void program_scales_data() {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QList<QSize>>("sizes");
        const QSize plain(1070, 602), half_again(1605, 903), none;
        // Columns in the order of kScreens: 96, 192, 1080p at 144, 1080p at 166, 768p at 144 dpi.
        QTest::newRow("no choice") << QString()
                                   << QList<QSize>{plain, QSize(2140, 1204), half_again,
                                                   QSize(1849, 1040), QSize(1365, 768)};
        QTest::newRow("density off")
            << "QT_AUTO_SCREEN_SCALE_FACTOR=0" << QList<QSize>{plain, plain, plain, plain, plain};
        QTest::newRow("scaling off")
            << "QT_ENABLE_HIGHDPI_SCALING=0" << QList<QSize>{plain, plain, plain, plain, plain};
        QTest::newRow("factor of the screen")
            << "QT_SCREEN_SCALE_FACTORS=1.5"
            << QList<QSize>{half_again, half_again, half_again, half_again, QSize(1365, 768)};
        // Qt multiplies the global factor with the screen's.
        QTest::newRow("global factor")
            << "QT_SCALE_FACTOR=1.5"
            << QList<QSize>{half_again, QSize(3210, 1806), none, none, none};
        // The user's rounding wins over the program's. Shrunk to a screen of 960x540 logical
        // pixels, the window keeps clear of the pixel that rounding may have added.
        QTest::newRow("rounded factor")
            << "QT_SCALE_FACTOR_ROUNDING_POLICY=Round"
            << QList<QSize>{plain, QSize(2140, 1204), QSize(1918, 1078), QSize(1918, 1078), none};
    }
    void program_scales() {
        QFETCH(QString, variable);
        QFETCH(QList<QSize>, sizes);
        const QSize expected = sizes.value(int(screen - kScreens));
        if (!expected.isValid())
            QSKIP("the layout does not fit this screen at this factor");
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
        QRect on_x;
        if (shown)
            on_x = x_window_geometry(found.split('\n').first().toULong());
        child.terminate();
        child.waitForFinished(30000);
        QVERIFY2(shown, "the program's window never showed");
        QCOMPARE(on_x.size(), expected);
        QVERIFY(QRect(QPoint(0, 0), screen->pixels).contains(on_x));
    }

  private:
    const TestScreen* screen = nullptr;
    int density = 1;
};

QTEST_MAIN(TestHiDpi)
#include "tst_hidpi.moc"
