// The built program run as a child process: start-up in a bare folder, its window icon, Qt's
// translations and platform as the desktop asks for them, command-line arguments, and closing its
// window while a video plays or an export runs. The child is watched from outside through the X
// server, its window's pixels and /proc, and driven with xdotool as a user drives it.
#include "testkit.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QScreen>
#include <QStandardPaths>
#include <QTime>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>

using namespace testkit;

namespace {

// The few Xlib calls the test needs, taken from libX11 at run time (the test does not link
// it): listing the top-level windows of a process, reading their properties and asking one of
// them to close.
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
        resolve(set_error_handler, "XSetErrorHandler");
        if (open_display && close_display && intern_atom && query_tree && get_property &&
            get_attributes && send_event && flush && x_free && set_error_handler)
            display = open_display(nullptr);
        // A window of the child may go between listing and asking about it; Xlib's own
        // handler would end the test on that error.
        if (display)
            previous_handler = set_error_handler([](Display*, XErrorEvent*) { return 0; });
    }
    ~X11() {
        if (display) {
            set_error_handler(previous_handler);
            close_display(display);
        }
        if (lib)
            dlclose(lib);
    }
    bool ok() const { return display != nullptr; }

    // Viewable top-level windows whose _NET_WM_PID is pid, popups included.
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

    // The images of the window's own icon (_NET_WM_ICON); none when it has no icon of its own.
    QList<QImage> icon(Window window) {
        const QByteArray bytes =
            property(window, intern_atom(display, "_NET_WM_ICON", False), XA_CARDINAL, 1 << 22);
        const auto* items = reinterpret_cast<const long*>(bytes.constData());
        const qint64 count = bytes.size() / qint64(sizeof(long));
        QList<QImage> images;
        // Width, height, then that many ARGB pixels, row by row; again for every size.
        for (qint64 at = 0; at + 2 <= count;) {
            const qint64 width = items[at], height = items[at + 1];
            at += 2;
            if (width <= 0 || height <= 0 || width > 4096 || height > 4096 ||
                at + width * height > count)
                break;
            QImage image(int(width), int(height), QImage::Format_ARGB32);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    image.setPixel(x, y, QRgb(quint32(items[at++])));
            images << image;
        }
        return images;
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
    QByteArray property(Window window, Atom name, Atom type, long max_items = 1024) {
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        QByteArray bytes;
        if (get_property(display, window, name, 0, max_items, False, type, &actual, &format, &items,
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

    using ErrorHandler = int (*)(Display*, XErrorEvent*);
    void* lib = nullptr;
    Display* display = nullptr;
    ErrorHandler previous_handler = nullptr;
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
    ErrorHandler (*set_error_handler)(ErrorHandler) = nullptr;
};

// Paths the process holds open, from /proc.
QStringList open_files(qint64 pid) {
    QStringList paths;
    const QString fd_dir = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fd_dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries))
        paths << QFileInfo(fd_dir + QLatin1Char('/') + fd).symLinkTarget();
    return paths;
}

// The names of the Qt translation catalogues (.qm) the process has mapped, from /proc.
QStringList mapped_catalogues(qint64 pid) {
    QStringList names;
    for (const QByteArray& line :
         read_bytes(QStringLiteral("/proc/%1/maps").arg(pid)).split('\n')) {
        const int path = line.indexOf('/');
        if (path >= 0 && line.endsWith(".qm"))
            names << QFileInfo(QString::fromLocal8Bit(line.mid(path))).fileName();
    }
    names.removeDuplicates();
    names.sort();
    return names;
}

// A Unix socket that takes connections into its backlog and never answers, for as long as it
// lives.
class SilentSocket {
  public:
    explicit SilentSocket(const QString& path) {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (name.size() >= int(sizeof(address.sun_path)))
            return;
        qstrcpy(address.sun_path, name.constData());
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd >= 0 && (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
                        ::listen(fd, 8) != 0)) {
            ::close(fd);
            fd = -1;
        }
    }
    ~SilentSocket() {
        if (fd >= 0)
            ::close(fd);
    }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;
    bool ok() const { return fd >= 0; }

  private:
    int fd = -1;
};

// True while some process holds the FIFO open for reading (or is opening it).
bool fifo_has_reader(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The main thread of the process is asleep waiting for events (in poll), from /proc.
bool waiting_for_events(qint64 pid) {
    const QByteArray stat = read_bytes(QStringLiteral("/proc/%1/stat").arg(pid));
    // The state follows the command name, which is in parentheses and may hold any byte.
    const int end_of_name = stat.lastIndexOf(')');
    if (end_of_name < 0 || stat.size() < end_of_name + 3 || stat.at(end_of_name + 2) != 'S')
        return false;
    const QByteArray wchan = read_bytes(QStringLiteral("/proc/%1/wchan").arg(pid));
    // Kernels that hide where a thread sleeps answer "0".
    return wchan.contains("poll") || wchan == "0";
}

bool xdotool(const QStringList& args) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

bool click_at(Window window, const QPoint& point) {
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"),
                    QString::number(window), QString::number(point.x()), QString::number(point.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

// A part of a window as the screen shows it.
QImage shot_of(Window window, const QRect& rect) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(window, rect.x(), rect.y(), rect.width(), rect.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The largest difference of one colour channel between two images of one size.
int largest_difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return 256;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest =
                std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

// Text is drawn alike in the test and in the child, but glyph edges may differ by a few
// levels; a different character differs by far more.
constexpr int kSameLook = 40;

// The program's form, built here as the program builds it, laid out at the default size and
// never shown on screen: where each control of the child's window sits and how it looks. From
// the looks of the time labels, the times the child shows are read off its window's pixels.
class Form {
  public:
    Form() {
        ui.setupUi(&widget);
        widget.setAttribute(Qt::WA_DontShowOnScreen);
        widget.show();
        widget.layout()->activate();
        // Where an entry of the codec list sits in its popup, which opens here as in the child.
        QComboBox* combo = ui.comboBox;
        combo->showPopup();
        QWidget* popup = combo->view()->window();
        if (wait_until([&] { return popup->isVisible(); })) {
            // An entry's rectangle may reach past the list's right edge.
            QWidget* viewport = combo->view()->viewport();
            for (int i = 0; i < combo->count(); ++i)
                entries << viewport->mapTo(popup, combo->view()
                                                      ->visualRect(combo->model()->index(i, 0))
                                                      .intersected(viewport->rect())
                                                      .center());
        }
        combo->hidePopup();
    }

    QRect rect_of(const QWidget* control) const {
        return QRect(control->mapTo(&widget, QPoint()), control->size());
    }
    QPoint centre_of(const QWidget* control) const { return rect_of(control).center(); }
    // How the control looks with the given text (a label) or entry (the codec list).
    QImage look(QLabel* label, const QString& text) {
        label->setText(text);
        return picture_of(label);
    }
    QImage look(QComboBox* combo, int entry) {
        combo->setCurrentIndex(entry);
        return picture_of(combo);
    }

    // The time in milliseconds that a time label of the child's window shows, read from the
    // screen; none while it shows no time text (or is half drawn).
    std::optional<qint64> time_shown(Window window, QLabel* label) {
        const QImage shot = shot_of(window, rect_of(label));
        const Glyphs& glyphs = glyphs_of(label);
        if (shot.size() != glyphs.images[0][0].size())
            return std::nullopt;
        QString text = QStringLiteral("00:00:00.000");
        for (int i = 0; i < kDigitPlaces.size(); ++i) {
            int best = 0;
            qint64 best_score = -1;
            for (int digit = 0; digit < 10; ++digit) {
                const QImage& candidate = glyphs.images[i][digit];
                qint64 score = 0;
                for (int x : glyphs.columns[i])
                    for (int y = 0; y < shot.height(); ++y)
                        score += std::abs(qGray(shot.pixel(x, y)) - qGray(candidate.pixel(x, y)));
                if (best_score < 0 || score < best_score) {
                    best = digit;
                    best_score = score;
                }
            }
            text[kDigitPlaces[i]] = QChar('0' + best);
        }
        // The whole text drawn as read must look like the shot, or it was no time text.
        if (largest_difference(shot, look(label, text)) > kSameLook)
            return std::nullopt;
        const QTime time = QTime::fromString(text, QStringLiteral("hh:mm:ss.zzz"));
        return time.isValid() ? std::optional<qint64>(time.msecsSinceStartOfDay()) : std::nullopt;
    }

    Ui_Form ui;
    // The centres of the codec list's entries in its popup.
    QList<QPoint> entries;

  private:
    // For each digit place of a time text: its look with each digit, and the columns where
    // the digits differ.
    struct Glyphs {
        QList<QList<QImage>> images;
        QList<QList<int>> columns;
    };
    const QList<int> kDigitPlaces{0, 1, 3, 4, 6, 7, 9, 10, 11};

    QImage picture_of(const QWidget* control) {
        return widget.grab(rect_of(control)).toImage().convertToFormat(QImage::Format_RGB32);
    }

    const Glyphs& glyphs_of(QLabel* label) {
        auto found = glyphs.find(label);
        if (found != glyphs.end())
            return found->second;
        Glyphs& made = glyphs[label];
        for (int place : kDigitPlaces) {
            QList<QImage> images;
            for (int digit = 0; digit < 10; ++digit) {
                QString text = QStringLiteral("00:00:00.000");
                text[place] = QChar('0' + digit);
                images << look(label, text);
            }
            QList<int> columns;
            for (int x = 0; x < images[0].width(); ++x) {
                bool differs = false;
                for (int digit = 1; digit < 10 && !differs; ++digit)
                    for (int y = 0; y < images[0].height() && !differs; ++y)
                        differs = images[digit].pixel(x, y) != images[0].pixel(x, y);
                if (differs)
                    columns << x;
            }
            made.images << images;
            made.columns << columns;
        }
        return made;
    }

    QWidget widget;
    std::map<QLabel*, Glyphs> glyphs;
};

// Every image of an .ico file.
QList<QImage> images_in(const QString& path) {
    QList<QImage> images;
    QImageReader reader(path);
    for (int i = 0; i < std::max(reader.imageCount(), 1); ++i) {
        if (i > 0 && !reader.jumpToNextImage())
            break;
        const QImage image = reader.read();
        if (!image.isNull())
            images << image.convertToFormat(QImage::Format_ARGB32);
    }
    return images;
}

// The same pictures in any order, pixel for pixel up to the rounding of a premultiplied
// copy.
bool same_pictures(QList<QImage> shown, const QList<QImage>& wanted) {
    if (shown.size() != wanted.size())
        return false;
    for (const QImage& image : wanted) {
        const QImage a = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const auto match = std::find_if(shown.begin(), shown.end(), [&](const QImage& b) {
            return largest_difference(a, b.convertToFormat(QImage::Format_ARGB32_Premultiplied)) <=
                   2;
        });
        if (match == shown.end())
            return false;
        shown.erase(match);
    }
    return true;
}

// A time as ffmpeg is to be given it.
QString time_text(qint64 ms) {
    return QTime::fromMSecsSinceStartOfDay(int(ms)).toString(QStringLiteral("hh:mm:ss.zzz"));
}

// The program, started in a working folder, with variables ("NAME=value") set over the test's
// environment, an empty value taking NAME away; what it prints goes to the test's error output.
class Child {
  public:
    Child(const QString& folder, const QStringList& args = {}, const QStringList& variables = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("VLC_VERBOSE"), QStringLiteral("-1"));
        for (const QString& variable : variables) {
            const QString name = variable.section(QLatin1Char('='), 0, 0);
            const QString value = variable.section(QLatin1Char('='), 1);
            if (value.isEmpty())
                env.remove(name);
            else
                env.insert(name, value);
        }
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(folder);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        config = folder + QStringLiteral("/config.ini");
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
    // Started in a folder without config.ini: the start has ended, which writes the file, and
    // the program waits for events.
    bool start_finished() const {
        return QFileInfo::exists(config) && waiting_for_events(process.processId());
    }

    QProcess process;

  private:
    QTemporaryDir runtime;
    QString config;
};

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY2(x.ok(), "no X display or no libX11");
        QVERIFY(QFileInfo(QStringLiteral(VIDEOTRIM_BINARY)).isExecutable());
        video = testkit::video({});
        QVERIFY(!video.isEmpty());
        form = std::make_unique<Form>();
        QCOMPARE(form->entries.size(), 4);
    }

    // The window takes its icon from icon.ico in the working folder; without the file it has
    // none of its own and says nothing about it. Either way the window opens alone, and a
    // close request ends the process normally.
    void window_icon_data() {
        QTest::addColumn<bool>("icon_file");
        QTest::newRow("no icon.ico") << false;
        QTest::newRow("the project's icon.ico") << true;
    }
    void window_icon() {
        QFETCH(bool, icon_file);
        WorkDir dir;
        const QString icon = QStringLiteral(VIDEOTRIM_SOURCE_DIR "/icon.ico");
        QList<QImage> wanted;
        if (icon_file) {
            QVERIFY(QFile::copy(icon, dir.file(QStringLiteral("icon.ico"))));
            wanted = images_in(icon);
            QVERIFY(!wanted.isEmpty());
        }
        QCOMPARE(QFileInfo::exists(dir.file(QStringLiteral("icon.ico"))), icon_file);
        Child child(dir.path());
        const Window main_window = first_window_of(child);
        QVERIFY2(main_window, "the window never opened");
        // A message box would open during the start, as a second window.
        auto alone = [&] { return x.windows_of(child.pid()) == QList<Window>{main_window}; };
        QVERIFY2(wait_until([&] { return !alone() || child.start_finished(); }, 30000),
                 "the program did not finish its start");
        QVERIFY2(alone(), "a second window opened");
        QVERIFY2(wait_until([&] { return same_pictures(x.icon(main_window), wanted); }),
                 qPrintable(QStringLiteral("the window's icon has %1 images, icon.ico %2")
                                .arg(x.icon(main_window).size())
                                .arg(wanted.size())));
        // A short look for one that comes just after.
        QElapsedTimer watched;
        watched.start();
        while (watched.elapsed() < 500) {
            QVERIFY2(alone(), "a second window opened");
            QVERIFY(same_pictures(x.icon(main_window), wanted));
            QTest::qWait(20);
        }
        QCOMPARE(x.title(main_window), QStringLiteral("视频裁剪"));
        QCOMPARE(child.process.state(), QProcess::Running);

        x.request_close(main_window);
        QVERIFY2(child.finished(20000), "the program did not end after its window closed");
        // Ended by itself, not by a signal; the exit status is the program's own business
        // (a sanitizer's leak report may change it).
        QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
    }

    // The program as the desktop starts it: Qt's own texts (its dialogs') in the system's
    // language, their catalogues loaded for as long as the window is up and none for English;
    // in a Wayland session, the X window that libVLC draws into, although a Wayland display
    // takes connections (a socket that never answers, where Qt's Wayland platform would wait).
    void desktop_at_start_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<QStringList>("catalogues");
        QTest::newRow("Chinese") << "zh_CN.UTF-8" << false
                                 << QStringList{"qt_zh_CN.qm", "qtbase_zh_CN.qm"};
        QTest::newRow("English") << "en_US.UTF-8" << false << QStringList();
        QTest::newRow("Wayland session") << "en_US.UTF-8" << true << QStringList();
    }
    void desktop_at_start() {
        QFETCH(QString, language);
        QFETCH(bool, wayland);
        QFETCH(QStringList, catalogues);
        // Nothing of the test's own locale or platform choice reaches the program.
        QStringList variables{"LC_ALL=",
                              "LC_MESSAGES=",
                              "LANGUAGE=",
                              "QT_QPA_PLATFORM=",
                              "XDG_SESSION_TYPE=",
                              "WAYLAND_DISPLAY=",
                              "XDG_SESSION_DESKTOP=",
                              "LANG=" + language};
        QTemporaryDir sockets;
        const QString socket = sockets.filePath(QStringLiteral("wayland-0"));
        std::optional<SilentSocket> display;
        if (wayland) {
            display.emplace(socket);
            QVERIFY(display->ok());
            variables << QStringLiteral("XDG_SESSION_TYPE=wayland")
                      << QStringLiteral("WAYLAND_DISPLAY=") + socket;
        }
        WorkDir dir;
        Child child(dir.path(), {}, variables);
        const Window main_window = first_window_of(child);
        QVERIFY2(main_window, "the window never opened on the X server");
        QVERIFY2(wait_until([&] { return child.start_finished(); }, 30000),
                 "the program did not finish its start");
        QCOMPARE(x.title(main_window), QStringLiteral("视频裁剪"));
        const QStringList mapped = mapped_catalogues(child.pid());
        for (const QString& catalogue : catalogues)
            QVERIFY2(mapped.contains(catalogue), qPrintable(mapped.join(QLatin1Char(' '))));
        if (catalogues.isEmpty())
            QCOMPARE(mapped, QStringList());
        x.request_close(main_window);
        QVERIFY(child.finished(20000));
        QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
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
        auto neither_opened = [&] {
            QVERIFY2(!fifo_has_reader(fifo), "the program opened the FIFO given as argument");
            QVERIFY2(!open_files(child.pid()).contains(real),
                     "the program opened the video given as argument");
        };
        QVERIFY2(wait_until(
                     [&] {
                         neither_opened();
                         return QTest::currentTestFailed() || child.start_finished();
                     },
                     30000),
                 "the program did not finish its start");
        if (QTest::currentTestFailed())
            return;
        // Nothing is left to come from the start; a short look for an opening after it.
        QElapsedTimer watched;
        watched.start();
        while (watched.elapsed() < 1000) {
            neither_opened();
            if (QTest::currentTestFailed())
                return;
            QTest::qWait(20);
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
                    written_config(QFileInfo(real).absolutePath(), QString()));
        Child child(dir.path());
        const Window main_window = first_window_of(child);
        QVERIFY2(main_window, "the window never opened");

        open_in_child(child, main_window, real);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(wait_until([&] { return time_shown(main_window) >= 1000; }, 20000),
                 "the video did not play for a second");
        QVERIFY(open_files(child.pid()).contains(real));
        QCOMPARE(child.process.state(), QProcess::Running);

        x.request_close(main_window);
        QVERIFY2(child.finished(30000), "the program did not end after its window closed");
        // Ended by itself, not by a signal; the exit status is the program's own business
        // (a sanitizer's leak report may change it).
        QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
    }

    // Closing the window while an export runs: the window goes, the batch does not. Every
    // clip is still cut, those not yet begun too, and only then does the process end by
    // itself.
    void close_during_export() {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed");
        WorkDir dir;
        // Neither stream is what the export makes, so the files show the re-encode.
        VideoSpec wanted;
        wanted.seconds = 20;
        wanted.container = QStringLiteral("mkv");
        wanted.video_codec = QStringLiteral("mpeg4");
        wanted.audio_codec = QStringLiteral("mp2");
        const QString videos = QDir(dir.path()).canonicalPath() + QStringLiteral("/videos");
        const QString source = place_video(videos + QStringLiteral("/clip.mkv"), wanted);
        if (QTest::currentTestFailed())
            return;
        write_bytes(dir.file(QStringLiteral("config.ini")), written_config(videos, QString()));

        FfmpegLog ffmpeg;
        Child child(dir.path());
        const Window main_window = first_window_of(child);
        QVERIFY2(main_window, "the window never opened");
        open_in_child(child, main_window, source);
        if (QTest::currentTestFailed())
            return;

        // Three clips one after another while the video plays, each at least a second long,
        // their marks as the window shows them.
        QList<QPair<qint64, qint64>> clips;
        qint64 in_mark = 0, out_mark = 0;
        for (int clip = 0; clip < 3; ++clip) {
            // Past the last mark, so that the next one differs from what the labels show.
            QVERIFY2(wait_until([&] { return time_shown(main_window) >= out_mark + 200; }, 20000),
                     "the video does not play on");
            in_mark = set_mark(main_window, form->ui.btn_set_in, form->ui.label_in_p, in_mark);
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(wait_until([&] { return time_shown(main_window) >= in_mark + 1000; }, 20000),
                     "the video does not play on");
            out_mark = set_mark(main_window, form->ui.btn_set_out, form->ui.label_out_p, out_mark);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(out_mark >= in_mark + 1000);
            QVERIFY(click_at(main_window, form->centre_of(form->ui.btn_add_item)));
            clips << qMakePair(in_mark, out_mark);
        }
        choose_codec_in_child(child, main_window, 2);
        if (QTest::currentTestFailed())
            return;

        // The batch waits inside its first clip until the source is let go, after the close;
        // whatever happens, the held source lets ffmpeg go when the test ends.
        HeldSource held(source);
        QVERIFY(click_at(main_window, form->centre_of(form->ui.btn_start_edit)));
        QVERIFY2(wait_until([&] { return held.being_read(); }, 20000), "the export did not start");
        x.request_close(main_window);
        QVERIFY2(wait_until([&] { return x.windows_of(child.pid()).isEmpty(); }, 10000),
                 "the window stayed after the close request");
        QVERIFY2(child.process.state() == QProcess::Running, "the process ended before its export");
        const QString temp = videos + QStringLiteral("/temp");
        QCOMPARE(ffmpeg.runs().size(), 1);
        QCOMPARE(files_in(temp), QStringList());
        held.release();

        QVERIFY2(child.finished(60000), "the export never ended");
        QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
        QList<QStringList> runs;
        QStringList names;
        for (const auto& clip : clips) {
            const QString name =
                QStringLiteral("clip-s%1-e%2.mp4").arg(clip.first / 1000).arg(clip.second / 1000);
            names << name;
            // A re-encode keeps the frames from 2 ms before the in mark to 1 ms past the out
            // mark, so that it holds the frames the marks name.
            const qint64 first = std::max<qint64>(std::min<qint64>(clip.first, 0), clip.first - 2);
            runs << QStringList{QStringLiteral("-i"),      source,
                                QStringLiteral("-ss"),     time_text(first),
                                QStringLiteral("-t"),      time_text(clip.second + 1 - first),
                                QStringLiteral("-vcodec"), QStringLiteral("h264"),
                                QStringLiteral("-acodec"), QStringLiteral("aac"),
                                QStringLiteral("-y"),      temp + QLatin1Char('/') + name};
        }
        const QList<QStringList> seen = ffmpeg.runs();
        QCOMPARE(seen.size(), runs.size());
        for (int i = 0; i < runs.size(); ++i)
            QVERIFY2(seen[i] == runs[i], qPrintable(QStringLiteral("run %1 got\n%2\ninstead of\n%3")
                                                        .arg(i + 1)
                                                        .arg(seen[i].join(QLatin1Char(' ')),
                                                             runs[i].join(QLatin1Char(' ')))));
        names.sort();
        QCOMPARE(files_in(temp), names);
        for (int i = 0; i < clips.size(); ++i) {
            const QString output = runs[i].last();
            QCOMPARE(probe_codec(output), QStringLiteral("h264"));
            QCOMPARE(probe_codec(output, QStringLiteral("a")), QStringLiteral("aac"));
            const double seconds = (clips[i].second - clips[i].first) / 1000.0;
            QVERIFY2(std::abs(probe_duration(output) - seconds) < 0.1,
                     qPrintable(QStringLiteral("%1 lasts %2 s instead of %3 s")
                                    .arg(output)
                                    .arg(probe_duration(output))
                                    .arg(seconds)));
        }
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

    // The player's time as the window shows it, or -1 while it shows none.
    qint64 time_shown(Window main_window) {
        return form->time_shown(main_window, form->ui.label_current).value_or(-1);
    }

    // Clicks a mark button and returns the mark its label then shows, once that differs from
    // the label's earlier mark.
    qint64 set_mark(Window main_window, QPushButton* button, QLabel* label, qint64 earlier) {
        if (!click_at(main_window, form->centre_of(button))) {
            QTest::qFail("xdotool failed", __FILE__, __LINE__);
            return -1;
        }
        std::optional<qint64> mark;
        if (!wait_until(
                [&] {
                    mark = form->time_shown(main_window, label);
                    return mark && *mark != earlier;
                },
                10000)) {
            QTest::qFail(qPrintable(button->text() + QStringLiteral(" set no new mark")), __FILE__,
                         __LINE__);
            return -1;
        }
        return *mark;
    }

    // Picks an entry of the codec list as a user does: a click opens the list, a click on the
    // entry picks it, and the list shows it.
    void choose_codec_in_child(Child& child, Window main_window, int entry) {
        QVERIFY(click_at(main_window, form->centre_of(form->ui.comboBox)));
        Window popup = 0;
        QVERIFY2(wait_until(
                     [&] {
                         for (Window w : x.windows_of(child.pid()))
                             if (w != main_window)
                                 popup = w;
                         return popup != 0;
                     },
                     10000),
                 "the codec list did not open");
        // The list may take a click right after it opened for the end of the opening one and
        // stay open; then once more.
        bool closed = false;
        for (int attempt = 0; attempt < 5 && !closed; ++attempt) {
            QVERIFY(click_at(popup, form->entries[entry]));
            closed = wait_until([&] { return !x.windows_of(child.pid()).contains(popup); }, 2000);
        }
        QVERIFY2(closed, "the codec list stayed open");
        const QImage shown = form->look(form->ui.comboBox, entry);
        QVERIFY2(wait_until(
                     [&] {
                         return largest_difference(
                                    shot_of(main_window, form->rect_of(form->ui.comboBox)),
                                    shown) <= kSameLook;
                     },
                     10000),
                 "the codec list does not show the chosen entry");
    }

    // Opens path in the child as a user does: a click on "打开文件", the name typed into the
    // dialog (which starts in the path's folder, from config.ini), Return. The keys go through
    // the X server's input as a keyboard's do: typed as events sent to the dialog window,
    // they leave the program unable to open its later popups (the codec list among them).
    void open_in_child(Child& child, Window main_window, const QString& path) {
        // Before anything plays the window shows 00:00:00.000: its times can be read.
        QVERIFY2(wait_until([&] { return time_shown(main_window) == 0; }, 10000),
                 "the time shown in the window cannot be read");
        QVERIFY(click_at(main_window, form->centre_of(form->ui.btn_open)));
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
        QVERIFY(xdotool(
            {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(dialog)}));
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                         QFileInfo(path).fileName()}));
        // The completer may have popped up: its Return only takes the entry, and a second
        // Return accepts the dialog.
        for (int press = 0; press < 2; ++press) {
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            if (wait_until([&] { return x.windows_of(child.pid()).size() == 1; }, 1500))
                break;
        }
        QVERIFY2(wait_until([&] { return open_files(child.pid()).contains(path); }, 20000),
                 "the chosen video was never opened");
        QVERIFY(wait_until([&] { return x.windows_of(child.pid()).size() == 1; }, 10000));
    }

    X11 x;
    QString video;
    std::unique_ptr<Form> form;
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
