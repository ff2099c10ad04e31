// Export batch through the window against the same ffmpeg runs from a plain shell loop:
// 20 stream-copy clips and 3 re-encoded clips per round, rounds alternated, medians reported.
// Also the program's own CPU time (its threads, not ffmpeg's) during its batches.
#include "benchkit.h"
#include "logic/cut/ffmpeg_command.h"
#include "logic/cut/output_names.h"
#include "window/main_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString quoted(const QString& argument) {
    QString text = argument;
    text.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

struct Clip {
    qint64 in_p, out_p;
};

// One batch through the window: the clips added, the codec chosen, the button pressed.
void run_window_batch(MainWindow& window, const QString& source, const std::vector<Clip>& clips,
                      int codec_index) {
    window.ilist_clear();
    window.play_file = source;
    for (const Clip& clip : clips) {
        window.set_in_p(clip.in_p);
        window.set_out_p(clip.out_p);
        window.add_item();
    }
    window.comboBox->setCurrentIndex(codec_index);
    window.choose_codec();
    QEventLoop loop;
    const auto connection =
        QObject::connect(&window, &MainWindow::status_shown, [&](const QString& text) {
            if (text == QStringLiteral("完成"))
                loop.quit();
        });
    window.btn_start_edit->click();
    loop.exec();
    QObject::disconnect(connection);
    window.wait_for_threads();
}

// The same runs as one shell script of plain ffmpeg calls.
QString shell_script(const QString& source, const std::vector<Clip>& clips, const QString& vcodec,
                     const QString& out_folder) {
    const PathParts parts = split_path(source);
    QString script;
    for (const Clip& clip : clips) {
        const ClipItem item{clip.in_p, clip.out_p, source, 1};
        const QString output = out_folder + QLatin1Char('/') +
                               output_file_name(parts, item, vcodec != QLatin1String("none"));
        QStringList words{QStringLiteral("ffmpeg")};
        for (const QString& argument : ffmpeg_arguments(item, source, output, vcodec))
            words << quoted(argument);
        script += words.join(QLatin1Char(' ')) + QStringLiteral(" </dev/null >/dev/null 2>&1\n");
    }
    return script;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    const QString source = dir.filePath(QStringLiteral("src/source.mp4"));
    QDir().mkpath(dir.filePath(QStringLiteral("src")));
    QDir().mkpath(dir.filePath(QStringLiteral("ref")));
    benchkit::TestVideo video;
    video.size = QStringLiteral("640x360");
    video.seconds = 60;
    if (benchkit::make_video(source, video).isEmpty()) {
        std::fprintf(stderr, "could not make the source video\n");
        return 1;
    }
    std::vector<Clip> copies, encodes;
    for (int i = 0; i < 20; ++i)
        copies.push_back({i * 2500 + 300, i * 2500 + 2700});
    for (int i = 0; i < 3; ++i)
        encodes.push_back({i * 15000 + 1000, i * 15000 + 5000});
    const QString script =
        shell_script(source, copies, QStringLiteral("none"), dir.filePath(QStringLiteral("ref"))) +
        shell_script(source, encodes, QStringLiteral("h264"), dir.filePath(QStringLiteral("ref")));

    MainWindow window;
    std::vector<double> program_wall, shell_wall, ratios, own_cpu_share;
    const int rounds = 5;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool program_turn = (turn == 0) == (round % 2 == 0);
            QElapsedTimer timer;
            if (program_turn) {
                const double cpu_before = cpu_seconds(RUSAGE_SELF);
                timer.start();
                run_window_batch(window, source, copies, 1);
                run_window_batch(window, source, encodes, 2);
                const double wall = timer.nsecsElapsed() / 1e9;
                program_wall.push_back(wall);
                own_cpu_share.push_back((cpu_seconds(RUSAGE_SELF) - cpu_before) / wall);
            } else {
                timer.start();
                QProcess shell;
                shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
                shell.waitForFinished(-1);
                shell_wall.push_back(timer.nsecsElapsed() / 1e9);
            }
        }
        ratios.push_back(program_wall.back() / shell_wall.back());
        std::printf("round %d: program %.3f s, shell %.3f s, ratio %.3f, own CPU %.2f %%\n",
                    round + 1, program_wall.back(), shell_wall.back(), ratios.back(),
                    own_cpu_share.back() * 100);
    }
    std::printf("median: program %.3f s, shell %.3f s, ratio %.3f (goal <= 1.03), own CPU %.2f %% "
                "of the batch's wall time (goal < 1 %%)\n",
                median(program_wall), median(shell_wall), median(ratios),
                median(own_cpu_share) * 100);
    const QStringList made = QDir(dir.filePath(QStringLiteral("src/temp"))).entryList(QDir::Files);
    std::printf("outputs of the program: %d\n", int(made.size()));
    return 0;
}
