// Start-up cost of videotrim against bench_startup_reference (one widget, one libVLC player):
// time from process start to the first drawing into its top-level window, and peak RSS.
// Both programs are watched the same way from outside, through the X server: the benchmark
// puts a DAMAGE object on every new top-level window and takes the first damage report as the
// first paint. Runs alternate between the two programs; medians are compared.
//
// Usage: bench_startup [runs]   (needs an X display; bench/startup.sh provides one)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <vector>

namespace {

// libX11 and libXdamage, taken at run time so the benchmark links neither.
struct X {
    Display* (*OpenDisplay)(const char*) = nullptr;
    int (*SelectInput)(Display*, Window, long) = nullptr;
    int (*Pending)(Display*) = nullptr;
    int (*NextEvent)(Display*, XEvent*) = nullptr;
    int (*Flush)(Display*) = nullptr;
    int (*Sync)(Display*, Bool) = nullptr;
    Atom (*InternAtom)(Display*, const char*, Bool) = nullptr;
    Status (*SendEvent)(Display*, Window, Bool, long, XEvent*) = nullptr;
    XErrorHandler (*SetErrorHandler)(XErrorHandler) = nullptr;
    Bool (*DamageQueryExtension)(Display*, int*, int*) = nullptr;
    XID (*DamageCreate)(Display*, Drawable, int) = nullptr;
    void (*DamageDestroy)(Display*, XID) = nullptr;

    Display* display = nullptr;
    int damage_event = 0;

    bool load() {
        void* x11 = dlopen("libX11.so.6", RTLD_NOW);
        void* damage = dlopen("libXdamage.so.1", RTLD_NOW);
        if (!x11 || !damage)
            return false;
        bool ok = true;
        auto get = [&ok](void* lib, auto& f, const char* name) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(lib, name));
            ok = ok && f;
        };
        get(x11, OpenDisplay, "XOpenDisplay");
        get(x11, SelectInput, "XSelectInput");
        get(x11, Pending, "XPending");
        get(x11, NextEvent, "XNextEvent");
        get(x11, Flush, "XFlush");
        get(x11, Sync, "XSync");
        get(x11, InternAtom, "XInternAtom");
        get(x11, SendEvent, "XSendEvent");
        get(x11, SetErrorHandler, "XSetErrorHandler");
        get(damage, DamageQueryExtension, "XDamageQueryExtension");
        get(damage, DamageCreate, "XDamageCreate");
        get(damage, DamageDestroy, "XDamageDestroy");
        if (!ok || !(display = OpenDisplay(nullptr)))
            return false;
        // Windows may vanish between an event and a request about them.
        SetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        int error_base = 0;
        if (!DamageQueryExtension(display, &damage_event, &error_base))
            return false;
        SelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        Flush(display);
        return true;
    }

    void close_window(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = InternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(InternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        SendEvent(display, window, False, NoEventMask, &event);
        Flush(display);
    }
};

constexpr int kDamageNotify = 0;
constexpr int kDamageReportNonEmpty = 3;

struct Run {
    double map_ms = -1;
    double paint_ms = -1;
    long peak_rss_kb = -1;
};

long peak_rss_kb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

Run run_once(X& x, const QString& program, const QString& folder) {
    Run run;
    // Drop what earlier runs left in the queue.
    x.Sync(x.display, False);
    while (x.Pending(x.display)) {
        XEvent stale;
        x.NextEvent(x.display, &stale);
    }

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VLC_VERBOSE"), QStringLiteral("-1"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, QStringList());
    if (!process.waitForStarted(10000))
        return run;

    std::vector<Window> created;
    Window top = 0;
    while (run.paint_ms < 0 && clock.elapsed() < 30000) {
        if (!x.Pending(x.display)) {
            pollfd fd{ConnectionNumber(x.display), POLLIN, 0};
            poll(&fd, 1, 100);
            continue;
        }
        XEvent event;
        x.NextEvent(x.display, &event);
        if (event.type == CreateNotify && !event.xcreatewindow.override_redirect) {
            // Put the damage object on before the client can draw: windows are made well
            // before they are mapped.
            created.push_back(event.xcreatewindow.window);
            x.DamageCreate(x.display, event.xcreatewindow.window, kDamageReportNonEmpty);
            x.Flush(x.display);
        } else if (event.type == MapNotify && run.map_ms < 0 &&
                   std::count(created.begin(), created.end(), event.xmap.window)) {
            run.map_ms = clock.nsecsElapsed() / 1e6;
            top = event.xmap.window;
        } else if (event.type == x.damage_event + kDamageNotify && top &&
                   event.xany.window == top) {
            run.paint_ms = clock.nsecsElapsed() / 1e6;
        }
    }
    // Peak RSS of a settled start: a second after the first paint.
    QThread::msleep(1000);
    run.peak_rss_kb = peak_rss_kb(process.processId());
    if (top)
        x.close_window(top);
    if (!process.waitForFinished(15000)) {
        std::fprintf(stderr, "%s did not end after its window closed\n", qPrintable(program));
        process.kill();
        process.waitForFinished(5000);
    }
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const QString videotrim = QStringLiteral(VIDEOTRIM_BINARY);
    const QString reference =
        QCoreApplication::applicationDirPath() + QStringLiteral("/bench_startup_reference");
    for (const QString& program : {videotrim, reference})
        if (!QFileInfo(program).isExecutable()) {
            std::fprintf(stderr, "missing %s\n", qPrintable(program));
            return 1;
        }
    X x;
    if (!x.load()) {
        std::fprintf(stderr, "needs an X display with the DAMAGE extension\n");
        return 1;
    }
    // Its own empty working folder, like a first start: no config.ini, no icon.ico.
    QTemporaryDir folder;

    std::vector<double> paint[2], map[2], rss[2];
    const QString programs[2] = {videotrim, reference};
    // One untimed start of each warms the file cache and VLC's plugin cache.
    run_once(x, videotrim, folder.path());
    run_once(x, reference, folder.path());
    for (int i = 0; i < runs; ++i)
        for (int k = 0; k < 2; ++k) {
            // Alternate which program goes first in each round.
            const int which = (i % 2) ? 1 - k : k;
            const Run r = run_once(x, programs[which], folder.path());
            if (r.paint_ms < 0) {
                std::fprintf(stderr, "no first paint seen for %s\n", qPrintable(programs[which]));
                return 1;
            }
            paint[which].push_back(r.paint_ms);
            map[which].push_back(r.map_ms);
            rss[which].push_back(double(r.peak_rss_kb));
            std::printf("run %d %-10s map %7.1f ms  first paint %7.1f ms  peak RSS %7ld kB\n",
                        i + 1, which ? "reference" : "videotrim", r.map_ms, r.paint_ms,
                        r.peak_rss_kb);
        }
    const double p0 = median(paint[0]), p1 = median(paint[1]);
    const double m0 = median(map[0]), m1 = median(map[1]);
    const double r0 = median(rss[0]), r1 = median(rss[1]);
    std::printf("\nmedian of %d runs           videotrim   reference   ratio\n", runs);
    std::printf("window mapped (ms)          %9.1f   %9.1f   %5.3f\n", m0, m1, m0 / m1);
    std::printf("first paint (ms)            %9.1f   %9.1f   %5.3f\n", p0, p1, p0 / p1);
    std::printf("peak RSS (kB)               %9.0f   %9.0f   %5.3f\n", r0, r1, r0 / r1);
    std::printf("goal: first-paint ratio <= 1.10: %s\n", p0 / p1 <= 1.10 ? "met" : "not met");
    return 0;
}
