#include "testkit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace testkit {

QString video(const VideoSpec& wanted) {
    QString folder = qEnvironmentVariable("VIDEOTRIM_TEST_MEDIA");
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/videotrim-test-media");
    QDir().mkpath(folder);
    const QString name = QStringLiteral("v%1s-%2x%3-%4fps-%5-%6.%7")
                             .arg(wanted.seconds)
                             .arg(wanted.width)
                             .arg(wanted.height)
                             .arg(wanted.fps)
                             .arg(wanted.audio ? QStringLiteral("a") : QStringLiteral("na"))
                             .arg(wanted.video_codec)
                             .arg(wanted.container);
    const QString path = folder + QLatin1Char('/') + name;
    if (QFileInfo::exists(path))
        return path;
    // Made under a temporary name and renamed, so tests running side by side never see a
    // half-written file.
    const QString partial =
        path +
        QStringLiteral(".part-%1.%2").arg(QCoreApplication::applicationPid()).arg(wanted.container);
    QStringList args{QStringLiteral("-nostdin"),
                     QStringLiteral("-loglevel"),
                     QStringLiteral("error"),
                     QStringLiteral("-y"),
                     QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4")
                         .arg(wanted.width)
                         .arg(wanted.height)
                         .arg(wanted.fps)
                         .arg(wanted.seconds)};
    if (wanted.audio)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1")
                    .arg(wanted.seconds);
    args << QStringLiteral("-c:v") << wanted.video_codec << QStringLiteral("-g")
         << QString::number(wanted.fps) << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    if (wanted.video_codec == QLatin1String("libx264"))
        args << QStringLiteral("-preset") << QStringLiteral("ultrafast");
    if (wanted.audio)
        args << QStringLiteral("-c:a") << QStringLiteral("aac");
    args << partial;
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0) {
        qWarning("ffmpeg could not make %s", qPrintable(path));
        QFile::remove(partial);
        return QString();
    }
    QFile::remove(path);
    QFile::rename(partial, path);
    return path;
}

WorkDir::WorkDir() : previous(QDir::currentPath()) {
    QDir::setCurrent(dir.path());
}

WorkDir::~WorkDir() {
    QDir::setCurrent(previous);
}

std::unique_ptr<MainWindow> make_window() {
    auto window = std::make_unique<MainWindow>();
    window->activateWindow();
    if (!QTest::qWaitForWindowExposed(window.get()))
        qWarning("the window was not exposed");
    return window;
}

bool wait_until(const std::function<bool()>& condition, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout_ms)
            return condition();
        QTest::qWait(10);
    }
    return true;
}

namespace {

// Polls from the event loop until finder yields a widget, then runs action on it once.
void when_widget_appears(std::function<QWidget*()> finder, std::function<void(QWidget*)> action) {
    auto* timer = new QTimer(qApp);
    auto* elapsed = new QElapsedTimer;
    elapsed->start();
    QObject::connect(timer, &QTimer::timeout, [timer, elapsed, finder, action] {
        QWidget* widget = finder();
        if (!widget && elapsed->elapsed() < 10000)
            return;
        timer->stop();
        timer->deleteLater();
        delete elapsed;
        if (widget)
            action(widget);
        else
            qWarning("the expected dialog or menu never opened");
    });
    timer->start(20);
}

} // namespace

void when_file_dialog_opens(std::function<void(QFileDialog*)> action) {
    when_widget_appears(
        [] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            return dialog && dialog->isVisible() ? static_cast<QWidget*>(dialog) : nullptr;
        },
        [action](QWidget* w) { action(static_cast<QFileDialog*>(w)); });
}

void when_menu_opens(std::function<void(QMenu*)> action) {
    when_widget_appears(
        [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->isVisible() ? static_cast<QWidget*>(menu) : nullptr;
        },
        [action](QWidget* w) { action(static_cast<QMenu*>(w)); });
}

void choose_in_dialog(QFileDialog* dialog, const QStringList& names) {
    choose_in_dialog_when_ready(dialog, dialog->directory().absolutePath(), names);
}

void cancel_dialog(QFileDialog* dialog) {
    auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QVERIFY(box);
    QPushButton* cancel = box->button(QDialogButtonBox::Cancel);
    QVERIFY(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
}

void choose_menu_entry(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                              menu->actionGeometry(action).center());
            return;
        }
    }
    menu->close();
    QFAIL(qPrintable(QStringLiteral("menu has no entry %1").arg(text)));
}

bool open_and_play(MainWindow& window, const QStringList& paths, int timeout_ms) {
    if (paths.isEmpty())
        return false;
    const QString folder = QFileInfo(paths.first()).absolutePath();
    QStringList names;
    for (const QString& path : paths)
        names << QFileInfo(path).fileName();
    when_file_dialog_opens([folder, names](QFileDialog* dialog) {
        choose_in_dialog_when_ready(dialog, folder, names);
    });
    QTest::mouseClick(window.btn_open, Qt::LeftButton);
    return wait_until([&] { return window.mPlayer->get_state() == 1; }, timeout_ms);
}

void open_through_dialog(MainWindow& window, const QStringList& paths, bool wait_playing) {
    QVERIFY(!paths.isEmpty());
    if (wait_playing) {
        QVERIFY2(open_and_play(window, paths), "the opened video does not play");
        return;
    }
    open_and_play(window, paths, 0);
}

StatusLog::StatusLog(MainWindow& window) {
    connection = QObject::connect(&window, &MainWindow::status_shown,
                                  [this](const QString& text) { texts << text; });
}

StatusLog::~StatusLog() {
    QObject::disconnect(connection);
}

void right_click(QAbstractItemView* view, const QPoint& viewport_pos) {
    QWidget* viewport = view->viewport();
    QCursor::setPos(viewport->mapToGlobal(viewport_pos));
    QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, viewport_pos);
    QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, viewport_pos);
    // The toolkit raises the context-menu request from the platform's context-menu event.
    QContextMenuEvent event(QContextMenuEvent::Mouse, viewport_pos,
                            viewport->mapToGlobal(viewport_pos));
    QApplication::sendEvent(viewport, &event);
}

void click_row(QListWidget* list, int row) {
    QListWidgetItem* item = list->item(row);
    QVERIFY(item);
    const QPoint pos = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
}

namespace {

QString ffprobe(const QStringList& args) {
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                QStringList{QStringLiteral("-v"), QStringLiteral("error")} + args);
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed();
}

} // namespace

double probe_duration(const QString& path) {
    const QString text =
        ffprobe({QStringLiteral("-show_entries"), QStringLiteral("format=duration"),
                 QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : -1.0;
}

QString probe_codec(const QString& path, const QString& stream_kind) {
    return ffprobe({QStringLiteral("-select_streams"), stream_kind + QStringLiteral(":0"),
                    QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name"),
                    QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
}

QByteArray read_bytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

void choose_in_dialog_when_ready(QFileDialog* dialog, const QString& folder,
                                 const QStringList& names) {
    auto give_up = [dialog](const QString& why) {
        dialog->reject();
        QFAIL(qPrintable(why));
    };
    dialog->setDirectory(folder);
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (!view || !edit || !box)
        return give_up(QStringLiteral("file dialog without its list, name field or buttons"));
    auto listed = [view](const QString& name) {
        const QAbstractItemModel* model = view->model();
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row)
            if (model->index(row, 0, root).data().toString() == name)
                return true;
        return false;
    };
    if (!wait_until([&] { return std::all_of(names.begin(), names.end(), listed); }, 10000))
        return give_up(QStringLiteral("the file dialog does not list the files"));
    // Pasted in one piece: typed key by key into a field without the input focus (another
    // program's window may hold it), each completed name would be selected and written back
    // over the typing.
    QString text;
    if (names.size() == 1) {
        text = names.first();
    } else if (!names.isEmpty()) {
        QStringList quoted;
        for (const QString& name : names)
            quoted << QLatin1Char('"') + name + QLatin1Char('"');
        text = quoted.join(QLatin1Char(' '));
    }
    edit->setFocus();
    edit->clear();
    edit->setText(text);
    QStringList expected;
    for (const QString& name : names)
        expected << QDir(folder).absoluteFilePath(name);
    if (names.isEmpty())
        expected << QDir(folder).absolutePath();
    if (dialog->selectedFiles() != expected)
        return give_up(QStringLiteral("the file dialog holds %1 instead of %2")
                           .arg(dialog->selectedFiles().join(QLatin1Char('|')),
                                expected.join(QLatin1Char('|'))));
    QPushButton* accept = box->button(QDialogButtonBox::Open);
    if (!accept)
        accept = box->button(QDialogButtonBox::Save);
    if (!accept || !accept->isEnabled())
        return give_up(QStringLiteral("the file dialog cannot be accepted"));
    QTest::mouseClick(accept, Qt::LeftButton);
}

} // namespace testkit
