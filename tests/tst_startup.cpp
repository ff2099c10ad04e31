// The built program run as a child process: start-up in a bare folder, command-line arguments,
// and closing its window while a video plays. The child is watched from outside through the
// X server and /proc, and driven with xdotool as a user drives it.
#include "testkit.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testkit;

namespace {

// The few Xlib calls the test needs, taken from libX11 at run time (the test does not link
// it): listing the top-level windows of a process and asking one of them to close.
class X11 {
  public:
    X11() {
        lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return;
        resolve(open_display, "XOpenDisplay");
        resolve(close_display, "XCloseDisplay");
        resolve(intern_atom, "XInternAtom");
        resolve(query_tree, "XQueryTree");
        resolve(get_property, "XGetWindowProperty");
        resolve(get_attributes, "XGetWindowAttributes");
        resolve(send_event, "XSendEvent");
        resolve(flush, "XFlush");
        resolve(x_free, "XFree");
        if (open_display && close_display && intern_atom && query_tree && get_property &&
            get_attributes && send_event && flush && x_free)
            display = open_display(nullptr);
    }
    ~X11() {
        if (display)
            close_display(display);
        if (lib)
            dlclose(lib);
    }
    bool ok() const { return display != nullptr; }

    // Viewable top-level windows whose _NET_WM_PID is pid.
    QList<Window> windows_of(qint64 pid) {
        QList<Window> found;
        Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!query_tree(display, root, &root, &parent, &children, &count))
            return found;
        const Atom pid_atom = intern_atom(display, "_NET_WM_PID", False);
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!get_attributes(display, children[i], &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            const QByteArray value = property(children[i], pid_atom, XA_CARDINAL);
            if (value.size() >= int(sizeof(long)) &&
                *reinterpret_cast<const long*>(value.constData()) == pid)
                found << children[i];
        }
        if (children)
            x_free(children);
        return found;
    }

    QString title(Window window) {
        const QByteArray name = property(window, intern_atom(display, "_NET_WM_NAME", False),
                                         intern_atom(display, "UTF8_STRING", False));
        return QString::fromUtf8(name);
    }

    // What the close button of a window manager sends.
    void request_close(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = intern_atom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(intern_atom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        send_event(display, window, False, NoEventMask, &event);
        flush(display);
    }

  private:
    template <class F> void resolve(F& f, const char* name) {
        f = reinterpret_cast<F>(dlsym(lib, name));
    }
    QByteArray property(Window window, Atom name, Atom type) {
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        QByteArray bytes;
        if (get_property(display, window, name, 0, 1024, False, type, &actual, &format, &items,
                         &after, &data) == Success &&
            data) {
            // Xlib hands 32-bit items back as longs.
            const int unit = format == 32 ? int(sizeof(long)) : format / 8;
            bytes = QByteArray(reinterpret_cast<const char*>(data), int(items) * unit);
        }
        if (data)
            x_free(data);
        return bytes;
    }

    void* lib = nullptr;
    Display* display = nullptr;
    Display* (*open_display)(const char*) = nullptr;
    int (*close_display)(Display*) = nullptr;
    Atom (*intern_atom)(Display*, const char*, Bool) = nullptr;
    Status (*query_tree)(Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
    int (*get_property)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                        unsigned long*, unsigned char**) = nullptr;
    Status (*get_attributes)(Display*, Window, XWindowAttributes*) = nullptr;
    Status (*send_event)(Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*flush)(Display*) = nullptr;
    int (*x_free)(void*) = nullptr;
};

// Paths the process holds open, from /proc.
QStringList open_files(qint64 pid) {
    QStringList paths;
    const QString fd_dir = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fd_dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries))
        paths << QFileInfo(fd_dir + QLatin1Char('/') + fd).symLinkTarget();
    return paths;
}

// True while some process holds the FIFO open for reading (or is opening it).
bool fifo_has_reader(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool xdotool(const QStringList& args) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

// The program, started in a working folder, with its stderr kept for the report.
class Child {
  public:
    Child(const QString& folder, const QStringList& args = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("VLC_VERBOSE"), QStringLiteral("-1"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(folder);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(folder + QStringLiteral("/stderr.log"));
        stderr_path = folder + QStringLiteral("/stderr.log");
        process.start(QStringLiteral(VIDEOTRIM_BINARY), args);
    }
    ~Child() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    qint64 pid() const { return process.processId(); }
    bool finished(int timeout_ms) {
        return process.state() == QProcess::NotRunning || process.waitForFinished(timeout_ms);
    }
    QString stderr_text() const { return QString::fromLocal8Bit(read_bytes(stderr_path)); }

    QProcess process;

  private:
    QTemporaryDir runtime;
    QString stderr_path;
};

// Where a control sits in a window of the default size, built from the same form.
QPoint control_centre(QWidget* (*pick)(Ui_Form&)) {
    QWidget probe;
    Ui_Form form;
    form.setupUi(&probe);
    probe.setAttribute(Qt::WA_DontShowOnScreen);
    probe.show();
    probe.layout()->activate();
    QWidget* control = pick(form);
    const QPoint centre = control->mapTo(&probe, control->rect().center());
    probe.hide();
    return centre;
}

bool click_at(Window window, const QPoint& point) {
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"),
                    QString::number(window), QString::number(point.x()), QString::number(point.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY2(x.ok(), "no X display or no libX11");
        QVERIFY(QFileInfo(QStringLiteral(VIDEOTRIM_BINARY)).isExecutable());
        video = testkit::video({});
        QVERIFY(!video.isEmpty());
    }

    // In a folder without icon.ico the window opens alone, with no message, and a close
    // request ends the process normally.
    void starts_without_icon() {
        WorkDir dir;
        QVERIFY(!QFileInfo::exists(dir.file(QStringLiteral("icon.ico"))));
        Child child(dir.path());
        QVERIFY2(first_window_of(child), "the window never opened");
        // Give a message box time to turn up, if one were coming.
        QTest::qWait(1500);
        const QList<Window> windows = x.windows_of(child.pid());
        QCOMPARE(windows.size(), 1);
        QCOMPARE(x.title(windows.first()), QStringLiteral("视频裁剪"));
        QCOMPARE(child.process.state(), QProcess::Running);

        x.request_close(windows.first());
        QVERIFY2(child.finished(20000), "the program did not end after its window closed");
        // Ended by itself, not by a signal; the exit status is the program's own business
        // (a sanitizer's leak report may change it).
        QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
        const QString report = child.stderr_text();
        QVERIFY2(!report.contains(QLatin1String("icon"), Qt::CaseInsensitive), qPrintable(report));
    }

    // Video paths on the command line are not opened: neither a FIFO (any attempt to read it
    // makes it have a reader) nor a real video (it would show among the open files).
    void command_line_path_not_opened() {
        WorkDir dir;
        const QString fifo = dir.file(QStringLiteral("clip.mp4"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // The probe itself sees a reader when there is one.
        {
            const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
            QVERIFY(reader >= 0);
            QVERIFY(fifo_has_reader(fifo));
            ::close(reader);
            QVERIFY(!fifo_has_reader(fifo));
        }
        const QString real = QFileInfo(video).canonicalFilePath();
        Child child(dir.path(), {fifo, real});
        const Window main_window = first_window_of(child);
        QVERIFY2(main_window, "the window never opened");
        QElapsedTimer watched;
        watched.start();
        while (watched.elapsed() < 3000) {
            QVERIFY2(!fifo_has_reader(fifo), "the program opened the FIFO given as argument");
            QVERIFY2(!open_files(child.pid()).contains(real),
                     "the program opened the video given as argument");
            QTest::qWait(50);
        }
        QCOMPARE(x.windows_of(child.pid()).size(), 1);
        x.request_close(main_window);
        QVERIFY(child.finished(20000));
        QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
    }

    // The user opens a video through the window's own dialog, then closes the window while it
    // plays; the process ends by itself, not by a signal.
    void close_while_playing() {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed");
        WorkDir dir;
        const QString real = QFileInfo(video).canonicalFilePath();
        // The open dialog starts in the folder of the last opened videos.
        write_bytes(dir.file(QStringLiteral("config.ini")),
                    settings_bytes(QFileInfo(real).absolutePath(), QString()));
        Child child(dir.path());
        const Window main_window = first_window_of(child);
        QVERIFY2(main_window, "the window never opened");

        open_in_child(child, main_window, real);
        if (QTest::currentTestFailed())
            return;
        // Let it play a while.
        QTest::qWait(1500);
        QVERIFY(open_files(child.pid()).contains(real));
        QCOMPARE(child.process.state(), QProcess::Running);

        x.request_close(main_window);
        QVERIFY2(child.finished(30000), "the program did not end after its window closed");
        // Ended by itself, not by a signal; the exit status is the program's own business
        // (a sanitizer's leak report may change it).
        QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
    }

    // Closing the window while an export runs: the window goes, the batch does not. Every
    // clip is still cut, and only then does the process end by itself.
    void close_during_export() {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed");
        WorkDir dir;
        // Re-encoding 720p keeps the batch busy for seconds, long enough to close mid-batch.
        VideoSpec wanted;
        wanted.width = 1280;
        wanted.height = 720;
        const QString source = QFileInfo(testkit::video(wanted)).canonicalFilePath();
        const QString videos = dir.file(QStringLiteral("videos"));
        QVERIFY(QDir().mkpath(videos));
        const QString real = videos + QStringLiteral("/clip.mp4");
        QVERIFY(QFile::copy(source, real));
        write_bytes(dir.file(QStringLiteral("config.ini")), settings_bytes(videos, QString()));

        Child child(dir.path());
        const Window main_window = first_window_of(child);
        QVERIFY2(main_window, "the window never opened");

        open_in_child(child, main_window, real);
        if (QTest::currentTestFailed())
            return;

        // Three clips that share the in mark and end about 2, 4 and 6 s later.
        const QPoint set_in = control_centre([](Ui_Form& f) -> QWidget* { return f.btn_set_in; });
        const QPoint set_out = control_centre([](Ui_Form& f) -> QWidget* { return f.btn_set_out; });
        const QPoint add = control_centre([](Ui_Form& f) -> QWidget* { return f.btn_add_item; });
        QTest::qWait(300);
        QVERIFY(click_at(main_window, set_in));
        for (int clip = 0; clip < 3; ++clip) {
            QTest::qWait(2000);
            QVERIFY(click_at(main_window, set_out));
            QVERIFY(click_at(main_window, add));
        }
        // h264 from the codec list: open it, two entries down, Return.
        QVERIFY(click_at(main_window,
                         control_centre([](Ui_Form& f) -> QWidget* { return f.comboBox; })));
        QTest::qWait(300);
        QVERIFY(
            xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"),
                     QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")}));
        QTest::qWait(300);

        QVERIFY(click_at(main_window,
                         control_centre([](Ui_Form& f) -> QWidget* { return f.btn_start_edit; })));
        const QString temp = videos + QStringLiteral("/temp");
        QVERIFY2(wait_until([&] { return !QDir(temp).isEmpty(QDir::Files); }, 20000),
                 "the export did not start");
        x.request_close(main_window);
        QVERIFY2(wait_until([&] { return x.windows_of(child.pid()).isEmpty(); }, 10000),
                 "the window stayed after the close request");
        // The close came while clips were still to be cut, and the process goes on for them.
        QVERIFY2(QDir(temp).entryList(QDir::Files).size() < 3,
                 "the batch had reached its last clip before the close");
        QVERIFY2(child.process.state() == QProcess::Running, "the process ended before its export");

        QVERIFY2(child.finished(180000), "the export never ended");
        QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
        const QStringList outputs = QDir(temp).entryList(QDir::Files, QDir::Name);
        QCOMPARE(outputs.size(), 3);
        // Same in mark, out marks about 2, 4 and 6 s later; all re-encoded to complete files.
        QList<double> durations;
        for (const QString& name : outputs) {
            QVERIFY2(name.endsWith(QLatin1String(".mp4")), qPrintable(name));
            QCOMPARE(probe_codec(temp + QLatin1Char('/') + name), QStringLiteral("h264"));
            durations << probe_duration(temp + QLatin1Char('/') + name);
        }
        std::sort(durations.begin(), durations.end());
        for (int i = 0; i < 3; ++i)
            QVERIFY2(std::abs(durations[i] - 2.0 * (i + 1)) < 0.8,
                     qPrintable(QStringLiteral("clip %1 lasts %2 s").arg(i + 1).arg(durations[i])));
    }

  private:
    // The child's first top-level window once it shows, or 0 if none opens in time.
    Window first_window_of(Child& child) {
        if (!child.process.waitForStarted(10000))
            return 0;
        QList<Window> windows;
        if (!wait_until([&] { return !(windows = x.windows_of(child.pid())).isEmpty(); }, 20000))
            return 0;
        return windows.first();
    }

    // Opens path in the child as a user does: a click on "打开文件", the name typed into the
    // dialog (which starts in the path's folder, from config.ini), Return.
    void open_in_child(Child& child, Window main_window, const QString& path) {
        QVERIFY(click_at(main_window,
                         control_centre([](Ui_Form& f) -> QWidget* { return f.btn_open; })));
        Window dialog = 0;
        QVERIFY2(wait_until(
                     [&] {
                         for (Window w : x.windows_of(child.pid()))
                             if (x.title(w) == QStringLiteral("打开文件"))
                                 dialog = w;
                         return dialog != 0;
                     },
                     20000),
                 "the open dialog did not appear");
        QVERIFY(
            xdotool({QStringLiteral("type"), QStringLiteral("--window"), QString::number(dialog),
                     QStringLiteral("--delay"), QStringLiteral("20"), QFileInfo(path).fileName()}));
        // The name field's completer may have popped up: its Return only takes the entry, and
        // a second Return accepts the dialog.
        for (int press = 0; press < 2; ++press) {
            xdotool({QStringLiteral("key"), QStringLiteral("--window"), QString::number(dialog),
                     QStringLiteral("Return")});
            if (wait_until([&] { return x.windows_of(child.pid()).size() == 1; }, 1500))
                break;
        }
        QVERIFY2(wait_until([&] { return open_files(child.pid()).contains(path); }, 20000),
                 "the chosen video was never opened");
        QVERIFY(wait_until([&] { return x.windows_of(child.pid()).size() == 1; }, 10000));
    }

    X11 x;
    QString video;
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
