// The window on a 4K screen of twice the usual pixel density (Xvfb at 192 dpi) and, in further
// runs, at the usual 96 dpi and on screens of 1.5 and 1.73 times it (VIDEOTRIM_TEST_SCREEN tells
// which): the X window's size in physical pixels, the layout's sizes in logical pixels, text and
// picture at the screen's resolution, the window inside the screen, and the built program under
// the user's own choices of scaling.
#include "logic/startup_rules.h"
#include "testkit.h"

#include <QScopeGuard>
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
// factor is the one the window gets: the desktop's, rounded near a whole number, or smaller
// where the layout would not fit; framed runs have a window manager (openbox) that frames it,
// in one run placing it so low that its frame's bottom edge would stand out.
struct TestScreen {
    const char* name;
    QSize pixels;
    int dpi;
    double factor;
    bool framed;
};
const TestScreen kScreens[] = {{"96dpi", {3840, 2160}, 96, 1, false},
                               {"192dpi", {3840, 2160}, 192, 2, false},
                               {"1080p-xft144", {1920, 1080}, 144, 1.5, false},
                               {"1080p-166dpi", {1920, 1080}, 166, 166 / 96.0, false},
                               {"768p-xft144", {1366, 768}, 144, 1.5, false},
                               {"768p-xft144-openbox", {1366, 768}, 144, 1.5, true},
                               {"720p-xft144-openbox", {1280, 720}, 144, 1.25, true},
                               {"1200p-openbox-placed-low", {1600, 1200}, 96, 1, true},
                               {"1080p-xft100", {1920, 1080}, 100, 1, false}};

// An X window's place on the screen and size as the X server has it, asked from outside the
// program with xwininfo (xdotool counts a window manager's frame twice in the place).
QRect x_window_geometry(WId window) {
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    if (!xwininfo.waitForFinished(10000) || xwininfo.exitCode() != 0)
        return QRect();
    QRect rect;
    for (QByteArray line : xwininfo.readAllStandardOutput().split('\n')) {
        line = line.trimmed();
        const int value = line.mid(line.indexOf(':') + 1).trimmed().toInt();
        if (line.startsWith("Absolute upper-left X:"))
            rect.moveLeft(value);
        else if (line.startsWith("Absolute upper-left Y:"))
            rect.moveTop(value);
        else if (line.startsWith("Width:"))
            rect.setWidth(value);
        else if (line.startsWith("Height:"))
            rect.setHeight(value);
    }
    return rect;
}
QSize x_window_size(WId window) {
    return x_window_geometry(window).size();
}

// What the window manager says its frame takes around an X window (left, right, top, bottom).
QMargins x_frame_extents(WId window) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window),
                                          QStringLiteral("_NET_FRAME_EXTENTS")});
    if (!xprop.waitForFinished(10000) || xprop.exitCode() != 0)
        return QMargins();
    const QByteArray text = xprop.readAllStandardOutput();
    const QList<QByteArray> numbers = text.mid(text.indexOf('=') + 1).split(',');
    if (!text.contains('=') || numbers.size() != 4)
        return QMargins();
    return QMargins(numbers[0].trimmed().toInt(), numbers[2].trimmed().toInt(),
                    numbers[1].trimmed().toInt(), numbers[3].trimmed().toInt());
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
        QVERIFY2(qAbs(window->devicePixelRatioF() - screen->factor) < 0.01,
                 qPrintable(QString::number(window->devicePixelRatioF())));
        const QRect free_area = shown_on->availableGeometry();
        // Under a window manager, the frame (title bar included) is fitted once it is known.
        QMargins frame;
        QRect framed_on_x;
        const QRect screen_rect(QPoint(0, 0), screen->pixels);
        if (screen->framed) {
            const bool fitted = wait_until(
                [&] {
                    frame = x_frame_extents(window->winId());
                    const QRect on_x = x_window_geometry(window->winId());
                    framed_on_x = on_x.marginsAdded(frame);
                    return !frame.isNull() && screen_rect.contains(framed_on_x);
                },
                20000);
            QVERIFY2(fitted, qPrintable(QStringLiteral("frame %1x%2 at %3,%4")
                                            .arg(framed_on_x.width())
                                            .arg(framed_on_x.height())
                                            .arg(framed_on_x.x())
                                            .arg(framed_on_x.y())));
        }
        const QSize room =
            free_area.size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom()) /
                                   window->devicePixelRatioF();
        // Logical sizes are rounded: a window as wide as the screen can stand out by a pixel,
        // and a frame's pixels round to logical ones, one more taken on each side for that.
        const int slack = screen->framed ? 4 : 1;
        if (room.width() >= 1070 && room.height() >= 602)
            QCOMPARE(window->size(), QSize(1070, 602));
        else
            QVERIFY2(qAbs(window->width() - qMin(1070, room.width())) <= slack &&
                         qAbs(window->height() - qMin(602, room.height())) <= slack,
                     qPrintable(QStringLiteral("%1x%2 in %3x%4")
                                    .arg(window->width())
                                    .arg(window->height())
                                    .arg(room.width())
                                    .arg(room.height())));
        // The layout still has the room it needs, so no control is squeezed; its minimum is no
        // larger than the one the factor is chosen for.
        QVERIFY(window->width() >= window->minimumSizeHint().width());
        QVERIFY(window->height() >= window->minimumSizeHint().height());
        QVERIFY(kLayoutMinimum.expandedTo(window->minimumSizeHint()) == kLayoutMinimum);

        const QRect on_x = x_window_geometry(window->winId());
        QVERIFY2(screen_rect.contains(on_x), qPrintable(QStringLiteral("%1x%2 at %3,%4")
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

    // The free area may be known only after the window shows (a desktop's panel that starts
    // later): the window fits into it then, and when it grows again, takes the size it would
    // have had from the start.
    void window_follows_a_late_free_area() {
        if (screen->framed)
            QSKIP("the window manager keeps the free area itself");
        QScreen* shown_on = window->screen();
        const QSize first = window->size();
        const QRect whole(QPoint(0, 0), screen->pixels);
        auto set_work_area = [](const QRect& area) {
            return QProcess::execute(QStringLiteral("xprop"),
                                     {QStringLiteral("-root"), QStringLiteral("-f"),
                                      QStringLiteral("_NET_WORKAREA"), QStringLiteral("32c"),
                                      QStringLiteral("-set"), QStringLiteral("_NET_WORKAREA"),
                                      QStringLiteral("%1, %2, %3, %4")
                                          .arg(area.x())
                                          .arg(area.y())
                                          .arg(area.width())
                                          .arg(area.height())}) == 0;
        };
        const auto restore = qScopeGuard([&] {
            set_work_area(whole);
            QProcess::execute(QStringLiteral("xprop"),
                              {QStringLiteral("-root"), QStringLiteral("-remove"),
                               QStringLiteral("_NET_WORKAREA")});
        });
        // A panel across the top takes all but 400 logical pixels of the height.
        const int kept = qMin(screen->pixels.height() / 2, int(400 * screen->factor));
        const QRect small(0, screen->pixels.height() - kept, screen->pixels.width(), kept);
        QVERIFY(set_work_area(small));
        QVERIFY(wait_until([&] { return shown_on->availableGeometry().height() < first.height(); },
                           10000));
        const QRect free_area = shown_on->availableGeometry();
        QVERIFY2(wait_until([&] {
                     return free_area.contains(window->geometry()) &&
                            window->height() >= free_area.height() - 1;
                 }),
                 qPrintable(QStringLiteral("%1x%2 at %3,%4 in %5x%6 at %7,%8")
                                .arg(window->width())
                                .arg(window->height())
                                .arg(window->x())
                                .arg(window->y())
                                .arg(free_area.width())
                                .arg(free_area.height())
                                .arg(free_area.x())
                                .arg(free_area.y())));
        QCOMPARE(x_window_size(window->winId()).height(),
                 int(std::lround(window->height() * window->devicePixelRatioF())));

        QVERIFY(set_work_area(whole));
        QVERIFY2(wait_until([&] { return window->size() == first; }),
                 qPrintable(QStringLiteral("%1x%2, first %3x%4")
                                .arg(window->width())
                                .arg(window->height())
                                .arg(first.width())
                                .arg(first.height())));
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
        // Columns in the order of kScreens: 96, 192, 1080p at 144, 1080p at 166, 768p at 144 dpi,
        // then framed by openbox 768p and 720p at 144 dpi, and 1080p at 100 dpi. Framed, a
        // window at 1.5 leaves room for a title bar of 26 pixels and a bottom edge of 5; at
        // 1280x720 the program takes 1.25, unless the user chose 1.5.
        const QSize framed768(1358, 734);
        QTest::newRow("no choice")
            << QString()
            << QList<QSize>{
                   plain,     QSize(2140, 1204), half_again, QSize(1849, 1040), QSize(1365, 768),
                   framed768, QSize(1275, 686),  plain};
        QTest::newRow("density off")
            << "QT_AUTO_SCREEN_SCALE_FACTOR=0"
            << QList<QSize>{plain, plain, plain, plain, plain, plain, plain, plain};
        QTest::newRow("scaling off")
            << "QT_ENABLE_HIGHDPI_SCALING=0"
            << QList<QSize>{plain, plain, plain, plain, plain, plain, plain, plain};
        QTest::newRow("factor of the screen")
            << "QT_SCREEN_SCALE_FACTORS=1.5"
            << QList<QSize>{half_again,       half_again, half_again, half_again,
                            QSize(1365, 768), framed768,  none,       half_again};
        // Qt multiplies the global factor with the screen's.
        QTest::newRow("global factor")
            << "QT_SCALE_FACTOR=1.5"
            << QList<QSize>{half_again, QSize(3210, 1806), none, none, none, none,
                            none,       half_again};
        // The user's rounding wins over the program's. Shrunk to a screen of 960x540 logical
        // pixels, the window keeps clear of the pixel that rounding may have added.
        QTest::newRow("rounded factor")
            << "QT_SCALE_FACTOR_ROUNDING_POLICY=Round"
            << QList<QSize>{
                   plain, QSize(2140, 1204), QSize(1918, 1078), QSize(1918, 1078), none, none, none,
                   plain};
    }
    void program_scales() {
        QFETCH(QString, variable);
        QFETCH(QList<QSize>, sizes);
        const QSize expected = sizes.value(int(screen - kScreens));
        if (!expected.isValid())
            QSKIP("the layout does not fit this screen at this factor");
        window.reset();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Only the row's choice: not the factor this process chose for itself.
        for (const char* name : kScalingVariables)
            environment.remove(QLatin1String(name));
        environment.remove(QStringLiteral("QT_SCALE_FACTOR_ROUNDING_POLICY"));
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

        // The window's native children bear its title too, and the search lists them in no
        // set order: the window is the one that holds them, looked for anew each time.
        auto program_window = [&child] {
            QProcess search;
            search.start(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--pid"), QString::number(child.processId()),
                          QStringLiteral("--name"), QStringLiteral("^视频裁剪$")});
            search.waitForFinished(10000);
            QRect largest;
            for (const QByteArray& id : search.readAllStandardOutput().trimmed().split('\n')) {
                const QRect rect = id.isEmpty() ? QRect() : x_window_geometry(id.toULong());
                if (rect.width() * rect.height() > largest.width() * largest.height())
                    largest = rect;
            }
            return largest;
        };
        QRect on_x;
        const bool shown = wait_until([&] { return (on_x = program_window()).isValid(); }, 30000);
        // A window manager frames the window after it shows, and the program fits it then.
        if (shown)
            wait_until([&] { return (on_x = program_window()).size() == expected; }, 10000);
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
