// Clip list responsiveness: how long adding, choosing and removing a clip takes, up to the
// list's repaint, with a thousand clips in the list. The reference is the same window with ten
// clips, in the same run: what stays is the work that grows with the list.
//
// Run on an X display: xvfb-run -a bench/bench_list
#include "benchkit.h"
#include "window/main_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString make_video(const QString& folder) {
    benchkit::TestVideo video;
    video.audio = false;
    return benchkit::make_video(folder + QStringLiteral("/list.mp4"), video);
}

template <class Action> double time_of(Action action) {
    QElapsedTimer timer;
    timer.start();
    action();
    QCoreApplication::processEvents();
    return timer.nsecsElapsed() / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Times {
    double add, choose, remove;
};

// A window playing video with `clips` clips in its list; then 30 of each action.
Times measure(const QString& video, int clips) {
    MainWindow window;
    window.tabWidget->setCurrentIndex(1);
    window.play_file = video;
    window.mPlayer->play(video);
    for (int i = 0; i < clips; ++i) {
        window.set_in_p(i * 7);
        window.set_out_p(i * 7 + 2000 + i);
        window.btn_add_item->click();
    }
    QCoreApplication::processEvents();
    std::vector<double> adds, chooses, removes;
    for (int i = 0; i < 30; ++i) {
        window.set_in_p(i * 11);
        window.set_out_p(i * 11 + 3000);
        adds.push_back(time_of([&] { window.btn_add_item->click(); }));
    }
    for (int i = 0; i < 30; ++i) {
        const int row = (i * 37) % window.ilistwidget->count();
        window.ilistwidget->scrollToItem(window.ilistwidget->item(row));
        window.ilistwidget->setCurrentRow(row);
        chooses.push_back(time_of([&] { window.choose_item(); }));
    }
    for (int i = 0; i < 30; ++i) {
        const int row = (i * 37) % window.ilistwidget->count();
        window.ilistwidget->setCurrentRow(row);
        removes.push_back(time_of([&] { window.ilist_deleate_item(); }));
    }
    window.loop = false;
    window.wait_for_threads();
    return {median(adds), median(chooses), median(removes)};
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString video = make_video(dir.path());
    if (video.isEmpty()) {
        fprintf(stderr, "could not make the test video\n");
        return 1;
    }
    // The window keeps config.ini in the working folder.
    QDir::setCurrent(dir.path());
    std::vector<Times> small, large;
    for (int round = 0; round < 3; ++round) {
        small.push_back(measure(video, 10));
        large.push_back(measure(video, 1000));
    }
    auto pick = [](const std::vector<Times>& runs, double Times::*field) {
        std::vector<double> values;
        for (const Times& t : runs)
            values.push_back(t.*field);
        return median(values);
    };
    printf("median ms per action   10 clips   1000 clips   ratio\n");
    for (auto [name, field] : {std::pair{"add", &Times::add}, std::pair{"choose", &Times::choose},
                               std::pair{"remove", &Times::remove}}) {
        const double a = pick(small, field), b = pick(large, field);
        printf("%-20s %9.3f %12.3f %7.2f\n", name, a, b, b / a);
    }
    return 0;
}
