// Start-up, wiring, key routing to the window, closing, and the helpers all areas share.
#include "window/main_window.h"

#include "logic/cut/cut_check.h"
#include "window/frame_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QKeyEvent>

namespace {

// What assistive technology is told of the window's own widgets: the window is a window (a
// plain top-level widget reads as a filler over AT-SPI), the sliders tell the time they stand
// at, the time labels are read with the time they show and the status label with its status.
QAccessibleInterface* accessible_interface(const QString& key, QObject* object) {
    if (key == QLatin1String("MainWindow"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    if (key == QLatin1String("SliderEx"))
        return slider_interface(static_cast<SliderEx*>(object));
    if (key != QLatin1String("QLabel"))
        return nullptr;
    auto* label = static_cast<QLabel*>(object);
    static const QStringList read_with_text{
        QStringLiteral("label_current"), QStringLiteral("label_length"),
        QStringLiteral("label_in_p"), QStringLiteral("label_out_p"), QStringLiteral("label_state")};
    if (!qobject_cast<MainWindow*>(label->window()) ||
        !read_with_text.contains(label->objectName()))
        return nullptr;
    return read_label_interface(label);
}

} // namespace

MainWindow::MainWindow() : QWidget(nullptr) {
    // Before setupUi: Qt keeps the first interface it makes for a widget, and the form makes the
    // labels' ones when it sets their accessible names, after their object names.
    static const bool factory_installed =
        (QAccessible::installFactory(&accessible_interface), true);
    Q_UNUSED(factory_installed);
    // One layout under every locale: Qt's translations for Hebrew, Arabic or Persian turn the
    // application right to left, which would mirror the window. Set on the window alone, so
    // that Qt's dialogs and menus, windows of their own, still follow the locale.
    setLayoutDirection(Qt::LeftToRight);
    setupUi(this);
    in_mark_description = label_in_p->accessibleDescription();
    position_description = label_current->accessibleDescription();
    status_description = label_state->accessibleDescription();
    keyframe_index = std::make_shared<KeyframeIndex>(ffprobe_program());
    keyframe_service = std::make_unique<KeyframeService>(keyframe_index);
    keyframe_scan = std::make_unique<KeyframeScan>(keyframe_index);
    designed_size = size();
    fit_to_screen();
    show();
    follow_screens();
    connect_handlers();
    // Drops land on the window wherever they fall: no child widget takes them, not even the
    // source list, which therefore moves no rows.
    setAcceptDrops(true);
    setWindowIcon(QIcon(QStringLiteral("icon.ico")));
    widget_screen->setEnabled(false);
    frame_view = new FrameView(widget_screen);
    frame_decoder = std::make_unique<FrameDecoder>([this](const DecodedFrame& frame) {
        // The decoder's thread: the window takes the picture on its own.
        QMetaObject::invokeMethod(
            this, [this, frame] { frame_decoded(frame); }, Qt::QueuedConnection);
    });
    mPlayer = std::make_unique<Player>();
    mPlayer->set_window(Player::window_handle(widget_screen->winId()));
    mPlayer->add_callback(EventType::MediaPlayerTimeChanged, &MainWindow::on_time_changed, this);
    init_var();
}

MainWindow::~MainWindow() {
    // Before anything its answers would reach: a running ffprobe is killed.
    keyframe_service.reset();
    keyframe_scan.reset();
    frame_decoder.reset();
    loop = false;
    closing = true;
    watchers.join_all();
    // A clip export keeps running to its end; playback need not.
    if (mPlayer)
        mPlayer->stop();
    export_workers.join_all();
    // Released before the other fields, so no notification reaches a half-destroyed window.
    mPlayer.reset();
}

void MainWindow::init_var() {
    in_p = 0;
    out_p = 0;
    change_shared([this] {
        play_file.clear();
        vcodec = QStringLiteral("none");
        filepath.clear();
        savepath.clear();
        videolist.clear();
        itemlist.clear();
    });
    loop = false;
    length = 0;
    curtime = 0;
    getconfig();
}

void MainWindow::connect_handlers() {
    connect(btn_set_in, &QPushButton::clicked, this, [this] { set_in_p(); });
    connect(btn_set_out, &QPushButton::clicked, this, [this] { set_out_p(); });
    connect(btn_add_item, &QPushButton::clicked, this, &MainWindow::add_item);
    connect(btn_open, &QPushButton::clicked, this, &MainWindow::open_file);
    connect(btn_output, &QPushButton::clicked, this, &MainWindow::set_save_path);
    connect(btn_start_edit, &QPushButton::clicked, this, &MainWindow::edit_start);
    connect(btn_play, &QPushButton::clicked, this, &MainWindow::play);
    connect(comboBox, QOverload<int>::of(&QComboBox::activated), this, &MainWindow::choose_codec);
    connect(slider_progress, &SliderEx::signal_val_change, this,
            [this](int value) { slider_progress_change(value); });
    connect(slider_progress, &SliderEx::signal_press, this,
            [this](int value) { slider_progress_change(value); });
    connect(slider_trim, &SliderEx::signal_val_change, this, &MainWindow::slider_trim_change);
    connect(slider_trim, &SliderEx::signal_press, this, &MainWindow::slider_trim_press);
    connect(slider_trim, &SliderEx::signal_release, this, &MainWindow::slider_trim_release);
    connect(vlistwidget, &QListWidget::itemClicked, this, &MainWindow::choose_video);
    connect(ilistwidget, &QListWidget::itemClicked, this, &MainWindow::choose_item);
    connect(vlistwidget, &QListWidget::customContextMenuRequested, this,
            &MainWindow::vlistwidget_requested);
    connect(ilistwidget, &QListWidget::customContextMenuRequested, this,
            &MainWindow::ilistwidget_requested);
    // A push button takes the arrow keys for moving the focus; the window seeks with them.
    btn_play->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == btn_play && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            keyPressEvent(key);
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    loop = false;
    closing = true;
    keyframe_scan->stop();
    event->accept();
    QCoreApplication::quit();
}

void MainWindow::wait_for_threads() {
    watchers.join_all();
    export_workers.join_all();
}
