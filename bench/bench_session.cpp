// A long session in one window: 1000 clicks on clips that then loop, 200 seeks by the arrow
// keys, 20 export batches of 10 clips, 50 videos opened through the open dialog and both lists
// cleared, all with the real player and ffmpeg. The work runs in ten equal parts; the reference
// is the process after the first part, once the player, the dialogs and the caches are warm:
// resident memory and threads at the end against that.
//
// Run on an X display: xvfb-run -a build/bench/bench_session
#include "benchkit.h"
#include "window/main_window.h"

#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <functional>

namespace {

constexpr int kParts = 10;
constexpr int kVideosPerPart = 5;
constexpr int kClips = 10;
constexpr int kClicksPerPart = 100;
constexpr int kSeeksPerPart = 20;
constexpr int kBatchesPerPart = 2;
constexpr qint64 kClipLength = 500;

qint64 clip_in(int k) {
    return 500 + k * 600;
}

bool failed = false;

void fail(const char* what) {
    std::fprintf(stderr, "session stopped: %s\n", what);
    failed = true;
}

void dwell(int ms) {
    benchkit::wait_for([] { return false; }, ms);
}

struct Figures {
    double rss_mb = 0;
    int threads = 0;
};

Figures process_figures() {
    Figures figures;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return figures;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 2)
            continue;
        if (words[0] == "VmRSS:")
            figures.rss_mb = words[1].toDouble() / 1024;
        else if (words[0] == "Threads:")
            figures.threads = words[1].toInt();
    }
    return figures;
}

QString make_video(const QString& path) {
    benchkit::TestVideo video;
    video.size = QStringLiteral("160x120");
    video.seconds = 8;
    return benchkit::make_video(path, video);
}

// Once the open dialog shows, enters the names in its name field and presses its open button.
void when_dialog_opens_choose(const QString& folder, const QStringList& names) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, folder, names] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        dialog->setDirectory(folder);
        auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        const bool listed =
            view &&
            benchkit::wait_for(
                [&] { return view->model()->rowCount(view->rootIndex()) >= names.size(); }, 10000);
        if (!listed || !edit || !box) {
            fail("the open dialog does not list the videos");
            dialog->reject();
            return;
        }
        QStringList quoted;
        for (const QString& name : names)
            quoted << QLatin1Char('"') + name + QLatin1Char('"');
        edit->setText(quoted.join(QLatin1Char(' ')));
        box->button(QDialogButtonBox::Open)->click();
    });
    timer->start(20);
}

// Once a popup menu shows, clicks its entry text.
void when_menu_opens_choose(const QString& text) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, text] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                                  menu->actionGeometry(action).center());
                return;
            }
        }
        menu->close();
        fail("menu entry missing");
    });
    timer->start(20);
}

void click_row(QListWidget* list, int row) {
    QListWidgetItem* item = list->item(row);
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(item).center());
}

void show_tab(MainWindow& window, int index) {
    QTabBar* bar = window.tabWidget->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
}

// Right click on the empty part of a list, then "清空".
void clear_list(QListWidget* list) {
    const QPoint empty(list->viewport()->width() / 2, list->viewport()->height() - 3);
    if (list->itemAt(empty))
        return fail("a list has no empty part to click");
    when_menu_opens_choose(QStringLiteral("清空"));
    QCursor::setPos(list->viewport()->mapToGlobal(empty));
    QTest::mouseClick(list->viewport(), Qt::RightButton, Qt::NoModifier, empty);
    QContextMenuEvent event(QContextMenuEvent::Mouse, empty, list->viewport()->mapToGlobal(empty));
    QApplication::sendEvent(list->viewport(), &event);
    if (!benchkit::wait_for([list] { return list->count() == 0; }, 5000))
        fail("a list was not cleared");
}

bool playing(MainWindow& window) {
    return window.mPlayer->get_state() == 1;
}

// One tenth of the session.
void part(MainWindow& window, const QString& folder, int index) {
    QStringList names;
    for (int k = 0; k < kVideosPerPart; ++k) {
        const QString name = QStringLiteral("v%1-%2.mp4").arg(index).arg(k);
        names << name;
    }
    when_dialog_opens_choose(folder, names);
    QTest::mouseClick(window.btn_open, Qt::LeftButton);
    if (!benchkit::wait_for(
            [&] { return window.vlistwidget->count() == kVideosPerPart && playing(window); },
            20000))
        return fail("the opened videos do not play");

    for (int k = 0; k < kClips; ++k) {
        window.set_in_p(clip_in(k));
        window.set_out_p(clip_in(k) + kClipLength);
        QTest::mouseClick(window.btn_add_item, Qt::LeftButton);
    }
    show_tab(window, 1);
    for (int click = 0; click < kClicksPerPart; ++click) {
        const int row = (click * 3) % kClips;
        click_row(window.ilistwidget, row);
        const qint64 in = clip_in(row);
        if (!benchkit::wait_for(
                [&] {
                    const qint64 t = window.mPlayer->get_time();
                    return playing(window) && t >= in - 100 && t <= in + kClipLength + 450;
                },
                10000))
            return fail("playback did not reach a clicked clip");
        // Now and then long enough for the watcher to send playback back to the in mark.
        if (click % 20 == 19)
            dwell(800);
    }

    show_tab(window, 0);
    click_row(window.vlistwidget, 0);
    if (!benchkit::wait_for([&] { return !window.loop && window.watcher_count() == 0; }, 5000))
        return fail("the loop watchers did not end");
    if (!benchkit::wait_for([&] { return playing(window) && window.length > 0; }, 10000))
        return fail("the video does not play again");
    for (int seek = 0; seek < kSeeksPerPart; ++seek) {
        const qint64 before = window.mPlayer->get_time();
        QTest::keyClick(&window, seek % 2 ? Qt::Key_Left : Qt::Key_Right);
        benchkit::wait_for([&] { return window.mPlayer->get_time() != before; }, 1000);
    }

    for (int batch = 0; batch < kBatchesPerPart; ++batch) {
        QTest::mouseClick(window.btn_start_edit, Qt::LeftButton);
        if (!benchkit::wait_for(
                [&] {
                    return window.btn_start_edit->isEnabled() && window.export_count() == 0 &&
                           window.label_state->text() == QStringLiteral("完成");
                },
                120000))
            return fail("an export batch did not end");
    }

    show_tab(window, 1);
    clear_list(window.ilistwidget);
    show_tab(window, 0);
    clear_list(window.vlistwidget);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    const QString folder = work.filePath(QStringLiteral("videos"));
    QDir().mkpath(folder);
    const QString source = make_video(work.filePath(QStringLiteral("source.mp4")));
    if (source.isEmpty()) {
        std::fprintf(stderr, "ffmpeg could not make the test video\n");
        return 1;
    }
    for (int index = 0; index < kParts; ++index)
        for (int k = 0; k < kVideosPerPart; ++k)
            QFile::copy(source, folder + QStringLiteral("/v%1-%2.mp4").arg(index).arg(k));

    Figures early, end;
    QElapsedTimer timer;
    timer.start();
    {
        MainWindow window;
        benchkit::wait_for(
            [&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10000);
        for (int index = 0; index < kParts && !failed; ++index) {
            part(window, folder, index);
            // Measured with the same things running each time: the last video playing, no
            // watcher, no export.
            dwell(500);
            const Figures now = process_figures();
            std::printf("part %2d of %d: %6.1f MB resident, %3d threads, %5.1f s\n", index + 1,
                        kParts, now.rss_mb, now.threads, timer.elapsed() / 1000.0);
            std::fflush(stdout);
            if (index == 0)
                early = now;
            end = now;
        }
    }
    if (failed)
        return 1;
    // A part's second batch writes the same files as its first.
    const int cut = QDir(folder + QStringLiteral("/temp")).entryList(QDir::Files).size();
    std::printf("export batches: %d of %d clips each; files cut: %d of %d\n",
                kParts * kBatchesPerPart, kClips, cut, kParts * kClips);
    std::printf("after 10 %%: %.1f MB, %d threads; at the end: %.1f MB, %d threads\n", early.rss_mb,
                early.threads, end.rss_mb, end.threads);
    std::printf("ratio end / early: memory %.3f (%+.1f MB, goal within 10 MB), threads %.3f "
                "(%+d, goal 0)\n",
                end.rss_mb / early.rss_mb, end.rss_mb - early.rss_mb,
                double(end.threads) / early.threads, end.threads - early.threads);
    return 0;
}
