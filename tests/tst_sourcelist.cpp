// The list of opened videos, driven through its button, the open dialog, its rows and its
// context menus, with a real player and a real config.ini.
#include "testkit.h"
#include "testkit_system.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWindow>

#ifdef VIDEOTRIM_HAVE_QPA
#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>
#endif

#include <mutex>

using namespace testkit;

namespace {

QStringList file_names(const QStringList& paths) {
    QStringList names;
    for (const QString& path : paths)
        names << QFileInfo(path).fileName();
    return names;
}

// What the player was handed, seen from libVLC's own notification: every new media, with
// what config.ini and the loop flag held at that moment; and whether the player gave up on
// a media (error or end).
class PlayerWatch {
  public:
    PlayerWatch(MainWindow& window, const QString& config_path)
        : window(window), config(config_path) {
        window.mPlayer->add_callback(libvlc_MediaPlayerMediaChanged, &PlayerWatch::on_event, this);
        window.mPlayer->add_callback(libvlc_MediaPlayerEncounteredError, &PlayerWatch::on_event,
                                     this);
        window.mPlayer->add_callback(libvlc_MediaPlayerEndReached, &PlayerWatch::on_event, this);
    }
    ~PlayerWatch() {
        window.mPlayer->remove_callback(libvlc_MediaPlayerMediaChanged, &PlayerWatch::on_event,
                                        this);
        window.mPlayer->remove_callback(libvlc_MediaPlayerEncounteredError, &PlayerWatch::on_event,
                                        this);
        window.mPlayer->remove_callback(libvlc_MediaPlayerEndReached, &PlayerWatch::on_event, this);
    }

    struct Change {
        QString file;
        QByteArray config;
        bool loop;
    };
    QList<Change> changes() const {
        std::lock_guard<std::mutex> guard(mutex);
        return changes_;
    }
    int gave_up() const {
        std::lock_guard<std::mutex> guard(mutex);
        return gave_up_;
    }

  private:
    static void on_event(const libvlc_event_t* event, void* self) {
        auto* watch = static_cast<PlayerWatch*>(self);
        if (event->type != libvlc_MediaPlayerMediaChanged) {
            std::lock_guard<std::mutex> guard(watch->mutex);
            ++watch->gave_up_;
            return;
        }
        Change change;
        if (char* mrl = libvlc_media_get_mrl(event->u.media_player_media_changed.new_media)) {
            change.file = QUrl::fromEncoded(mrl).toLocalFile();
            libvlc_free(mrl);
        }
        change.config = read_bytes(watch->config);
        change.loop = watch->window.loop;
        std::lock_guard<std::mutex> guard(watch->mutex);
        watch->changes_ << change;
    }

    MainWindow& window;
    const QString config;
    mutable std::mutex mutex;
    QList<Change> changes_;
    int gave_up_ = 0;
};

// Marks one second of the playing video, adds it as a clip and clicks it: the clip loops.
void loop_a_clip(MainWindow& window) {
    QVERIFY(wait_until([&] { return window.mPlayer->get_time() >= 0; }, 10000));
    QTest::mouseClick(window.btn_set_in, Qt::LeftButton);
    const qint64 in_mark = window.in_p;
    QVERIFY(wait_until([&] { return window.mPlayer->get_time() > in_mark + 1000; }, 10000));
    QTest::mouseClick(window.btn_set_out, Qt::LeftButton);
    QTest::mouseClick(window.btn_add_item, Qt::LeftButton);
    QCOMPARE(window.ilistwidget->count(), 1);
    click_row(window.ilistwidget, 0);
    QVERIFY(window.loop);
    QVERIFY(wait_until([&] { return window.watcher_count() == 1; }));
}

// Opens the dialog with the button and chooses names in folder; returns what the dialog gave.
QStringList open_files(MainWindow& window, const QString& folder, const QStringList& names) {
    auto returned = std::make_shared<QStringList>();
    when_file_dialog_opens([folder, names, returned](QFileDialog* dialog) {
        QObject::connect(dialog, &QFileDialog::filesSelected,
                         [returned](const QStringList& files) { *returned = files; });
        choose_in_dialog_when_ready(dialog, folder, names);
    });
    QTest::mouseClick(window.btn_open, Qt::LeftButton);
    return *returned;
}

// A point of the list's viewport below its last row.
QPoint below_rows(QListWidget* list) {
    int bottom = 0;
    if (list->count() > 0)
        bottom = list->visualItemRect(list->item(list->count() - 1)).bottom();
    return QPoint(list->viewport()->width() / 2, bottom + 12);
}

// Right-clicks at pos and hands the menu that opens to action; returns the menu's entries.
// Fails the test when the menu outlives its request.
QStringList context_menu(QListWidget* list, const QPoint& pos, std::function<void(QMenu*)> action) {
    auto texts = std::make_shared<QStringList>();
    auto menu_seen = std::make_shared<QPointer<QMenu>>();
    when_menu_opens([texts, menu_seen, action](QMenu* menu) {
        *texts = menu_texts(menu);
        *menu_seen = menu;
        action(menu);
    });
    right_click(list, pos);
    // Each request builds its own menu and discards it afterwards.
    if (!wait_until([&] { return !texts->isEmpty() && menu_seen->isNull(); }))
        QTest::qFail("the context menu was not discarded", __FILE__, __LINE__);
    return *texts;
}

struct Drop {
    bool drag_accepted = false;
    bool dropped = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// Drags urls from another program over the middle of widget and lets go there, as the window
// system hands such a drag to the toolkit: the toolkit finds the widget under the point and
// delivers the drag and the drop. A drag that is refused leaves again without a drop.
Drop drop_onto(QWidget* widget, const QList<QUrl>& urls, Qt::DropActions offered) {
    Drop result;
#ifdef VIDEOTRIM_HAVE_QPA
    QMimeData data;
    data.setUrls(urls);
    QWindow* window = widget->window()->windowHandle();
    const QPoint point =
        widget->mapTo(widget->window(), widget->rect().center()) * window->devicePixelRatio();
    result.drag_accepted = QWindowSystemInterface::handleDrag(window, &data, point, offered,
                                                              Qt::LeftButton, Qt::NoModifier)
                               .isAccepted();
    if (!result.drag_accepted) {
        QWindowSystemInterface::handleDrag(window, nullptr, point, offered, Qt::NoButton,
                                           Qt::NoModifier);
        return result;
    }
    const QPlatformDropQtResponse drop = QWindowSystemInterface::handleDrop(
        window, &data, point, offered, Qt::LeftButton, Qt::NoModifier);
    result.dropped = drop.isAccepted();
    result.action = drop.acceptedAction();
#else
    Q_UNUSED(widget);
    Q_UNUSED(urls);
    Q_UNUSED(offered);
    QTest::qFail("dropping needs Qt's private headers (qtbase5-private-dev)", __FILE__, __LINE__);
#endif
    return result;
}

// A folder with videos, other files and a folder named like a video, and a second folder.
struct DropFiles {
    explicit DropFiles(const WorkDir& work)
        : v(work.file(QStringLiteral("v"))), w(work.file(QStringLiteral("w"))) {
        place_video(v + QStringLiteral("/c.mp4"));
        place_video(v + QStringLiteral("/A.MKV"));
        place_video(w + QStringLiteral("/b.webm"));
        write_bytes(v + QStringLiteral("/notes.txt"), "not a video\n");
        QDir().mkpath(v + QStringLiteral("/folder.mp4"));
    }
    QUrl url(const QString& name) const {
        if (name.contains(QStringLiteral("://")))
            return QUrl(name);
        return QUrl::fromLocalFile(QFileInfo(name).path() == QLatin1String("w")
                                       ? w + QLatin1Char('/') + QFileInfo(name).fileName()
                                       : v + QLatin1Char('/') + name);
    }
    QList<QUrl> urls(const QStringList& names) const {
        QList<QUrl> list;
        for (const QString& name : names)
            list << url(name);
        return list;
    }
    QString path(const QString& name) const { return url(name).toLocalFile(); }
    const QString v, w;
};

QWidget* drop_target(MainWindow& window, const QString& target) {
    return target == QLatin1String("源视频") ? static_cast<QWidget*>(window.vlistwidget)
                                             : window.widget_screen;
}

const char* const kAllPatterns =
    "*.3g2 *.3gp *.3gp2 *.3gpp *.amv *.asf *.avi *.bik *.bin *.divx *.drc *.dv *.f4v *.flv "
    "*.gvi *.gxf *.iso *.m1v *.m2v *.m2t *.m2ts *.m4v *.mkv *.mov *.mp2 *.mp4 *.mp4v *.mpe "
    "*.mpeg *.mpeg1 *.mpeg2 *.mpeg4 *.mpg *.mpv2 *.mts *.mxf *.mxg *.nsv *.nuv *.ogg *.ogm "
    "*.ogv *.ps *.rec *.rm *.rmvb *.rpl *.thp *.tod *.ts *.tts *.txd *.vob *.vro *.webm *.wm "
    "*.wmv *.wtv *.xesc";

} // namespace

class TestSourceList : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void three_files_follow_existing_rows_and_the_first_plays();
    void dialog_caption_folder_and_filter();
    void same_file_twice_and_dotted_name();
    void raw_stream_row_says_why();
    void cancel_changes_nothing_data();
    void cancel_changes_nothing();
    void clicking_the_playing_row_restarts_it();
    void clicking_a_row_ends_clip_loop();
    void keyframe_jump_answered_after_another_video();
    void row_menu_removes_that_row_only();
    void empty_space_menu_opens_and_clears();
    void unplayable_file_is_listed_data();
    void unplayable_file_is_listed();
    void dropped_videos_are_added_as_if_chosen_data();
    void dropped_videos_are_added_as_if_chosen();
    void drop_without_videos_is_refused_data();
    void drop_without_videos_is_refused();
    void drag_is_decided_as_it_enters();
};

void TestSourceList::initTestCase() {
    QVERIFY(!testkit::video().isEmpty());
}

void TestSourceList::three_files_follow_existing_rows_and_the_first_plays() {
    WorkDir work;
    const QString first = place_video(work.file(QStringLiteral("first/x.mp4")));
    const QString many = work.file(QStringLiteral("many"));
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"})
        place_video(many + QLatin1Char('/') + QLatin1String(name));
    auto window = make_window();
    open_through_dialog(*window, {first});
    // A looping clip, so that the open has a loop to end.
    loop_a_clip(*window);
    PlayerWatch watch(*window, work.file(QStringLiteral("config.ini")));

    const QStringList returned = open_files(
        *window, many, {QStringLiteral("c.mp4"), QStringLiteral("a.mp4"), QStringLiteral("b.mp4")});
    QCOMPARE(returned.size(), 3);
    QCOMPARE(file_names(returned), (QStringList{"c.mp4", "a.mp4", "b.mp4"}));
    QCOMPARE(row_texts(window->vlistwidget), QStringList{"x.mp4"} + file_names(returned));
    QCOMPARE(window->videolist, QStringList{first} + returned);
    QCOMPARE(window->filepath, many);
    QCOMPARE(window->play_file, returned.first());
    QCOMPARE(window->btn_play->text(), QStringLiteral("暂停"));
    QVERIFY(wait_until([&] { return window->mPlayer->get_state() == 1; }, 10000));
    QVERIFY(wait_until([&] { return window->watcher_count() == 0; }));

    // The player was handed only the first of the three, and by then config.ini already
    // named their folder and the loop was off.
    const auto changes = watch.changes();
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.first().file, returned.first());
    QCOMPARE(changes.first().config, written_config(many));
    QCOMPARE(changes.first().loop, false);
    QCOMPARE(read_bytes(QStringLiteral("config.ini")), written_config(many));
}

void TestSourceList::dialog_caption_folder_and_filter() {
    WorkDir work;
    const QString start = work.file(QStringLiteral("start here"));
    QVERIFY(QDir().mkpath(start));
    write_bytes(QStringLiteral("config.ini"), written_config(start));
    auto window = make_window();
    QCOMPARE(window->filepath, start);

    struct Seen {
        QString title, folder;
        QStringList filters;
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        bool modal = false;
        QWidget* parent = nullptr;
    };
    auto seen = std::make_shared<Seen>();
    when_file_dialog_opens([seen](QFileDialog* dialog) {
        seen->title = dialog->windowTitle();
        seen->folder = dialog->directory().absolutePath();
        seen->filters = dialog->nameFilters();
        seen->mode = dialog->fileMode();
        seen->modal = dialog->isModal();
        seen->parent = dialog->parentWidget();
        cancel_dialog(dialog);
    });
    QTest::mouseClick(window->btn_open, Qt::LeftButton);
    QCOMPARE(seen->title, QStringLiteral("打开文件"));
    QCOMPARE(seen->folder, start);
    QCOMPARE(seen->mode, QFileDialog::ExistingFiles);
    QVERIFY(seen->modal);
    QCOMPARE(seen->parent, window.get());
    QCOMPARE(seen->filters, QStringList{QLatin1String(kAllPatterns)});
    QCOMPARE(QString::fromLatin1(kAllPatterns).split(QLatin1Char(' ')).size(), 59);
    QCOMPARE(video_file_filter(), QLatin1String(kAllPatterns));
}

void TestSourceList::same_file_twice_and_dotted_name() {
    WorkDir work;
    const QString path = place_video(work.file(QStringLiteral("v/a.b.mp4")));
    auto window = make_window();
    open_through_dialog(*window, {path});
    open_through_dialog(*window, {path});
    QCOMPARE(row_texts(window->vlistwidget), (QStringList{"a.b.mp4", "a.b.mp4"}));
    QCOMPARE(window->videolist, (QStringList{path, path}));
    QCOMPARE(window->play_file, path);
}

// The player gives a raw MPEG stream no time: its row says why it can be neither marked nor
// cut, to the eye and to a screen reader; other rows say nothing.
void TestSourceList::raw_stream_row_says_why() {
    WorkDir work;
    testkit::VideoSpec raw;
    raw.container = QStringLiteral("m2v");
    raw.video_codec = QStringLiteral("mpeg2video");
    raw.audio = false;
    const QString m2v = place_video(work.file(QStringLiteral("v/raw.M2V")), raw);
    raw.container = QStringLiteral("m1v");
    raw.video_codec = QStringLiteral("mpeg1video");
    const QString m1v = place_video(work.file(QStringLiteral("v/raw.m1v")), raw);
    const QString mp4 = place_video(work.file(QStringLiteral("v/x.mp4")));
    auto window = make_window();
    open_through_dialog(*window, {m1v, m2v, mp4});
    QCOMPARE(row_texts(window->vlistwidget), (QStringList{"raw.m1v", "raw.M2V", "x.mp4"}));
    const QString why = QStringLiteral("原始视频流没有时间信息：播放时时间停在 00:00:00.000，"
                                       "不能设入点和出点，也就不能裁剪");
    for (int row = 0; row < 3; ++row) {
        const QListWidgetItem* item = window->vlistwidget->item(row);
        const QString expected = row < 2 ? why : QString();
        QCOMPARE(item->toolTip(), expected);
        QCOMPARE(item->data(Qt::AccessibleDescriptionRole).toString(), expected);
    }
}

void TestSourceList::cancel_changes_nothing_data() {
    QTest::addColumn<bool>("through_menu");
    QTest::newRow("button") << false;
    QTest::newRow("context menu") << true;
}

void TestSourceList::cancel_changes_nothing() {
    QFETCH(bool, through_menu);
    WorkDir work;
    const QString a = place_video(work.file(QStringLiteral("v/a.mp4")));
    const QString b = place_video(work.file(QStringLiteral("v/b.mp4")));
    auto window = make_window();
    open_through_dialog(*window, {a, b});
    loop_a_clip(*window);
    // A hand-edited file: any rewrite would drop the note.
    const QByteArray bytes = read_bytes(QStringLiteral("config.ini")) + "# note\n";
    write_bytes(QStringLiteral("config.ini"), bytes);
    PlayerWatch watch(*window, work.file(QStringLiteral("config.ini")));
    const QStringList rows = row_texts(window->vlistwidget);
    const QStringList videos = window->videolist;
    const QString filepath = window->filepath;
    const QString savepath = window->savepath;

    auto dialog_seen = std::make_shared<bool>(false);
    when_file_dialog_opens([dialog_seen](QFileDialog* dialog) {
        *dialog_seen = true;
        cancel_dialog(dialog);
    });
    if (through_menu) {
        const QStringList entries =
            context_menu(window->vlistwidget, below_rows(window->vlistwidget),
                         [](QMenu* menu) { choose_menu_entry(menu, QStringLiteral("打开文件")); });
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(entries.value(0), QStringLiteral("打开文件"));
    } else {
        QTest::mouseClick(window->btn_open, Qt::LeftButton);
    }
    QVERIFY(wait_until([&] { return *dialog_seen && !QApplication::activeModalWidget(); }));

    QCOMPARE(row_texts(window->vlistwidget), rows);
    QCOMPARE(window->videolist, videos);
    QCOMPARE(window->filepath, filepath);
    QCOMPARE(window->savepath, savepath);
    QCOMPARE(window->play_file, a);
    QCOMPARE(read_bytes(QStringLiteral("config.ini")), bytes);
    QVERIFY(window->loop);
    QCOMPARE(window->watcher_count(), 1);
    QCOMPARE(window->mPlayer->get_state(), 1);
    QCOMPARE(watch.changes().size(), 0);
}

void TestSourceList::clicking_the_playing_row_restarts_it() {
    WorkDir work;
    const QString a = place_video(work.file(QStringLiteral("v/a.mp4")));
    auto window = make_window();
    open_through_dialog(*window, {a});
    QVERIFY(wait_until([&] { return window->mPlayer->get_time() > 2500; }, 15000));
    // Paused, so that the click visibly starts playback and relabels the button.
    QTest::mouseClick(window->btn_play, Qt::LeftButton);
    QCOMPARE(window->btn_play->text(), QStringLiteral("播放"));
    QVERIFY(wait_until([&] { return window->mPlayer->get_state() == 0; }));
    PlayerWatch watch(*window, work.file(QStringLiteral("config.ini")));

    click_row(window->vlistwidget, 0);
    QCOMPARE(window->btn_play->text(), QStringLiteral("暂停"));
    QCOMPARE(window->play_file, a);
    QVERIFY(wait_until(
        [&] {
            const qint64 time = window->mPlayer->get_time();
            return window->mPlayer->get_state() == 1 && time >= 0 && time < 1500;
        },
        10000));
    QCOMPARE(watch.changes().size(), 1);
    QCOMPARE(watch.changes().first().file, a);
}

// ] pressed on one video, and another chosen before ffprobe has read the first one's
// keyframes: the answer, when it comes, moves the video now shown nowhere.
void TestSourceList::keyframe_jump_answered_after_another_video() {
    if (testkit::system::kWindows)
        QSKIP("the ffprobe held here is a shell script");
    WorkDir work;
    VideoSpec gop;
    gop.keyframe_seconds = 3;
    const QString a = place_video(work.file(QStringLiteral("v/a.mp4")), gop);
    const QString b = place_video(work.file(QStringLiteral("v/b.mp4")), gop);
    // ffprobe on a waits until the test lets it go on.
    StandIn ffprobe(QStringLiteral("ffprobe"),
                    "case \"$*\" in *v/a.mp4*)\n"
                    "    touch \"$dir/held\"\n"
                    "    while [ ! -e \"$dir/go\" ]; do sleep 0.02; done ;;\n"
                    "esac\n"
                    "exec '" +
                        QFile::encodeName(real_ffprobe()) + "' \"$@\"\n");
    auto window = make_window();
    Player& player = *window->mPlayer;
    open_through_dialog(*window, {a, b});
    QVERIFY(wait_until([&] { return player.get_time() > 0; }, 15000));
    QTest::keyClick(window.get(), Qt::Key_BracketRight);
    QVERIFY(wait_until([&] { return QFileInfo::exists(ffprobe.file(QStringLiteral("held"))); }));
    click_row(window->vlistwidget, 1);
    QVERIFY(wait_until([&] { return player.get_state() == 1 && player.get_time() > 0; }, 15000));
    QTest::mouseClick(window->btn_play, Qt::LeftButton);
    QVERIFY(wait_until([&] { return player.get_state() == 0; }));
    // Back to the start, away from the keyframe a's answer names (3 s).
    QTest::keyClick(window.get(), Qt::Key_Left);
    QVERIFY(wait_until([&] { return player.get_time() < 500; }));
    const qint64 paused_at = player.get_time();
    // A seek before the start shows that time until the player's next report of its own.
    const QString shown = window->label_current->text();
    // The in mark's readout is looked up after the jump: once it shows, the jump's answer
    // has come.
    QTest::keyClick(window.get(), Qt::Key_I);
    write_bytes(ffprobe.file(QStringLiteral("go")), "");
    QVERIFY(wait_until([&] { return !window->label_in_p->toolTip().isEmpty(); }, 15000));
    QCoreApplication::processEvents();
    QCOMPARE(window->play_file, b);
    QCOMPARE(player.get_time(), paused_at);
    const QString now_shown = window->label_current->text();
    QVERIFY2(now_shown == shown || now_shown == MainWindow::time2hms(paused_at),
             qPrintable(now_shown));
}

void TestSourceList::clicking_a_row_ends_clip_loop() {
    WorkDir work;
    const QString a = place_video(work.file(QStringLiteral("v/a.mp4")));
    const QString b = place_video(work.file(QStringLiteral("v/b.mp4")));
    auto window = make_window();
    open_through_dialog(*window, {a, b});
    loop_a_clip(*window);
    PlayerWatch watch(*window, work.file(QStringLiteral("config.ini")));

    click_row(window->vlistwidget, 1);
    QVERIFY(!window->loop);
    QCOMPARE(window->play_file, b);
    QVERIFY(wait_until([&] { return window->watcher_count() == 0; }));
    QVERIFY(wait_until([&] { return window->mPlayer->get_state() == 1; }, 10000));
    QCOMPARE(watch.changes().size(), 1);
    QCOMPARE(watch.changes().first().file, b);
    QCOMPARE(watch.changes().first().loop, false);
}

void TestSourceList::row_menu_removes_that_row_only() {
    WorkDir work;
    const QString folder = work.file(QStringLiteral("v"));
    const QString a = place_video(folder + QStringLiteral("/a.mp4"));
    const QString b = place_video(folder + QStringLiteral("/b.mp4"));
    const QString c = place_video(folder + QStringLiteral("/c.mp4"));
    auto window = make_window();
    open_through_dialog(*window, {a, b, c});
    PlayerWatch watch(*window, work.file(QStringLiteral("config.ini")));
    const QByteArray bytes = read_bytes(QStringLiteral("config.ini"));
    QListWidget* list = window->vlistwidget;

    // The row under the right click goes, whichever row was current before.
    list->setCurrentRow(0);
    QStringList entries =
        context_menu(list, list->visualItemRect(list->item(1)).center(),
                     [](QMenu* menu) { choose_menu_entry(menu, QStringLiteral("删除当前文件")); });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(entries, QStringList{QStringLiteral("删除当前文件")});
    QCOMPARE(row_texts(list), (QStringList{"a.mp4", "c.mp4"}));
    QCOMPARE(window->videolist, (QStringList{a, c}));

    // Dismissing the menu does nothing.
    entries = context_menu(list, list->visualItemRect(list->item(1)).center(),
                           [](QMenu* menu) { QTest::keyClick(menu, Qt::Key_Escape); });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(entries, QStringList{QStringLiteral("删除当前文件")});
    QCOMPARE(window->videolist, (QStringList{a, c}));

    // Removing the row of the playing video leaves it playing.
    context_menu(list, list->visualItemRect(list->item(0)).center(),
                 [](QMenu* menu) { choose_menu_entry(menu, QStringLiteral("删除当前文件")); });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(row_texts(list), QStringList{"c.mp4"});
    QCOMPARE(window->videolist, QStringList{c});
    QCOMPARE(window->play_file, a);
    const qint64 time = window->mPlayer->get_time();
    QVERIFY(wait_until([&] { return window->mPlayer->get_time() > time + 500; }, 10000));
    QCOMPARE(window->mPlayer->get_state(), 1);
    QCOMPARE(watch.changes().size(), 0);
    QCOMPARE(read_bytes(QStringLiteral("config.ini")), bytes);
}

void TestSourceList::empty_space_menu_opens_and_clears() {
    WorkDir work;
    const QString folder = work.file(QStringLiteral("v"));
    const QString a = place_video(folder + QStringLiteral("/a.mp4"));
    const QString b = place_video(folder + QStringLiteral("/b.mp4"));
    auto window = make_window();
    QListWidget* list = window->vlistwidget;
    const QStringList two_entries{QStringLiteral("打开文件"), QStringLiteral("清空")};

    // On an empty list, "打开文件" opens the same dialog as the button.
    auto dialog_title = std::make_shared<QString>();
    when_file_dialog_opens([dialog_title, folder](QFileDialog* dialog) {
        *dialog_title = dialog->windowTitle();
        choose_in_dialog_when_ready(dialog, folder,
                                    {QStringLiteral("a.mp4"), QStringLiteral("b.mp4")});
    });
    QStringList entries = context_menu(list, below_rows(list), [](QMenu* menu) {
        choose_menu_entry(menu, QStringLiteral("打开文件"));
    });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(entries, two_entries);
    QVERIFY(wait_until([&] { return list->count() == 2; }));
    QCOMPARE(*dialog_title, QStringLiteral("打开文件"));
    QCOMPARE(window->play_file, a);
    QVERIFY(wait_until([&] { return window->mPlayer->get_state() == 1; }, 10000));
    PlayerWatch watch(*window, work.file(QStringLiteral("config.ini")));

    // Below the rows of a filled list the same two entries; "清空" empties it, and the
    // video plays on.
    const QPoint below = below_rows(list);
    QVERIFY(list->viewport()->rect().contains(below));
    QVERIFY(!list->itemAt(below));
    entries = context_menu(list, below,
                           [](QMenu* menu) { choose_menu_entry(menu, QStringLiteral("清空")); });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(entries, two_entries);
    QCOMPARE(list->count(), 0);
    QVERIFY(window->videolist.isEmpty());
    QCOMPARE(window->play_file, a);
    const qint64 time = window->mPlayer->get_time();
    QVERIFY(wait_until([&] { return window->mPlayer->get_time() > time + 500; }, 10000));
    QCOMPARE(window->mPlayer->get_state(), 1);
    QCOMPARE(watch.changes().size(), 0);
}

void TestSourceList::unplayable_file_is_listed_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("zero-byte mp4") << QStringLiteral("empty.mp4") << QByteArray();
    QTest::newRow("text named mkv")
        << QStringLiteral("notes.mkv") << QByteArray("just some notes, not a video\n").repeated(50);
}

void TestSourceList::unplayable_file_is_listed() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    WorkDir work;
    const QString folder = work.file(QStringLiteral("v"));
    QDir().mkpath(folder);
    const QString broken = folder + QLatin1Char('/') + name;
    write_bytes(broken, content);
    QVERIFY(QFileInfo::exists(broken));
    auto window = make_window();
    PlayerWatch watch(*window, work.file(QStringLiteral("config.ini")));

    open_through_dialog(*window, {broken}, false);
    QCOMPARE(row_texts(window->vlistwidget), QStringList{name});
    QCOMPARE(window->play_file, broken);
    QCOMPARE(window->filepath, folder);
    QCOMPARE(window->btn_play->text(), QStringLiteral("暂停"));
    // The player gives up on it and stays neither playing nor paused.
    QVERIFY(wait_until([&] { return watch.gave_up() > 0; }, 15000));
    QCOMPARE(window->mPlayer->get_state(), -1);
    QCOMPARE(window->btn_play->text(), QStringLiteral("暂停"));

    // The program goes on: a real video opened next plays.
    const QString good = place_video(folder + QStringLiteral("/good.mp4"));
    open_through_dialog(*window, {good});
    QCOMPARE(row_texts(window->vlistwidget), (QStringList{name, "good.mp4"}));
}

void TestSourceList::dropped_videos_are_added_as_if_chosen_data() {
    // Names in v, or w/name in the second folder; what 源视频 then lists, in that order; and
    // the folder remembered, that of the first video.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("folder");
    const QStringList mixed{"c.mp4", "notes.txt", "folder.mp4", "https://example.invalid/x.mp4",
                            "A.MKV", "w/b.webm"};
    const QStringList listed{"c.mp4", "A.MKV", "b.webm"};
    QTest::newRow("onto 源视频") << "源视频" << mixed << listed << "v";
    QTest::newRow("onto the video") << "video" << mixed << listed << "v";
    QTest::newRow("two folders, the second's first")
        << "源视频" << QStringList{"w/b.webm", "c.mp4"} << QStringList{"b.webm", "c.mp4"} << "w";
}

void TestSourceList::dropped_videos_are_added_as_if_chosen() {
    QFETCH(QString, target);
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, rows);
    QFETCH(QString, folder);
    WorkDir work;
    const DropFiles files(work);
    auto window = make_window();
    PlayerWatch watch(*window, work.file(QStringLiteral("config.ini")));

    const Drop drop = drop_onto(drop_target(*window, target), files.urls(dropped),
                                Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    QVERIFY(drop.drag_accepted);
    QVERIFY(drop.dropped);
    // A copy, so that the file manager leaves the files where they are.
    QCOMPARE(drop.action, Qt::CopyAction);
    QCOMPARE(row_texts(window->vlistwidget), rows);
    QStringList paths;
    for (const QString& row : rows)
        paths << files.path(row == QLatin1String("b.webm") ? QStringLiteral("w/b.webm") : row);
    QCOMPARE(window->videolist, paths);
    const QString remembered = folder == QLatin1String("w") ? files.w : files.v;
    QCOMPARE(window->filepath, remembered);
    QCOMPARE(read_bytes(QStringLiteral("config.ini")), written_config(remembered));
    QCOMPARE(window->play_file, paths.first());
    QCOMPARE(window->btn_play->text(), QStringLiteral("暂停"));
    QVERIFY(wait_until([&] { return window->mPlayer->get_state() == 1; }, 10000));
    const auto changes = watch.changes();
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.first().file, paths.first());
    QCOMPARE(changes.first().config, written_config(remembered));
}

void TestSourceList::drop_without_videos_is_refused_data() {
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<int>("offered");
    QTest::newRow("no video among them")
        << QStringList{"notes.txt", "folder.mp4", "https://example.invalid/x.mp4"}
        << int(Qt::CopyAction | Qt::MoveAction);
    // Taking a move would have the file manager delete the video.
    QTest::newRow("only a move offered") << QStringList{"c.mp4"} << int(Qt::MoveAction);
}

void TestSourceList::drop_without_videos_is_refused() {
    QFETCH(QStringList, dropped);
    QFETCH(int, offered);
    WorkDir work;
    const DropFiles files(work);
    auto window = make_window();
    const QByteArray bytes = read_bytes(QStringLiteral("config.ini")) + "# note\n";
    write_bytes(QStringLiteral("config.ini"), bytes);
    PlayerWatch watch(*window, work.file(QStringLiteral("config.ini")));

    const Drop drop =
        drop_onto(window->vlistwidget, files.urls(dropped), Qt::DropActions(QFlag(offered)));
    QVERIFY(!drop.drag_accepted);
    QVERIFY(!drop.dropped);
    QCOMPARE(window->vlistwidget->count(), 0);
    QVERIFY(window->videolist.isEmpty());
    QVERIFY(window->filepath.isEmpty());
    QVERIFY(window->play_file.isEmpty());
    QCOMPARE(read_bytes(QStringLiteral("config.ini")), bytes);
    QCOMPARE(watch.changes().size(), 0);
}

// Whether a drag is taken is decided once, as it enters: its moves over the window do not
// look at its files again, even when one has gone meanwhile.
void TestSourceList::drag_is_decided_as_it_enters() {
#ifdef VIDEOTRIM_HAVE_QPA
    WorkDir work;
    const DropFiles files(work);
    auto window = make_window();
    QMimeData data;
    data.setUrls(files.urls({"c.mp4"}));
    QWindow* handle = window->windowHandle();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    auto drag_to_widget = [&](QWidget* widget) {
        const QPoint point =
            widget->mapTo(window.get(), widget->rect().center()) * handle->devicePixelRatio();
        const QPlatformDragQtResponse response = QWindowSystemInterface::handleDrag(
            handle, &data, point, offered, Qt::LeftButton, Qt::NoModifier);
        return response.isAccepted() ? response.acceptedAction() : Qt::IgnoreAction;
    };
    QCOMPARE(drag_to_widget(window->vlistwidget), Qt::CopyAction);
    QVERIFY(QFile::remove(files.path(QStringLiteral("c.mp4"))));
    QCOMPARE(drag_to_widget(window->widget_screen), Qt::CopyAction);
    QCOMPARE(drag_to_widget(window->btn_start_edit), Qt::CopyAction);
    QWindowSystemInterface::handleDrag(handle, nullptr, QPoint(), offered, Qt::NoButton,
                                       Qt::NoModifier);
#else
    QTest::qFail("dragging needs Qt's private headers (qtbase5-private-dev)", __FILE__, __LINE__);
#endif
}

QTEST_MAIN(TestSourceList)
#include "tst_sourcelist.moc"
