#include "testkit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

// The tests drive Qt's own file dialogs, the ones the program shows on Linux: Windows' native
// dialog is no widget a test can reach.
void use_qt_dialogs() {
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(use_qt_dialogs)

namespace testkit {

std::unique_ptr<MainWindow> make_window() {
    auto window = std::make_unique<MainWindow>();
    window->activateWindow();
    if (!QTest::qWaitForWindowExposed(window.get()))
        QTest::qFail("the window was not exposed", __FILE__, __LINE__);
    return window;
}

void WindowInFolder::open_window() {
    dir = std::make_unique<WorkDir>();
    window = make_window();
}

void WindowInFolder::close_window() {
    window.reset();
    dir.reset();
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
            QTest::qFail("the expected dialog or menu never opened", __FILE__, __LINE__);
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
    connection = QObject::connect(&window, &MainWindow::status_shown, [this](const QString& text) {
        texts << text;
        if (on_text)
            on_text(text);
    });
}

QList<int> StatusLog::percentages(int item_id) const {
    const QRegularExpression pattern(QStringLiteral("^第%1段:(-?\\d+)%$").arg(item_id));
    QList<int> found;
    for (const QString& text : texts) {
        const QRegularExpressionMatch match = pattern.match(text);
        if (match.hasMatch())
            found << match.captured(1).toInt();
    }
    return found;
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

void open_by_clicking(MainWindow& window, const QStringList& paths, bool wait_playing) {
    QVERIFY(!paths.isEmpty());
    const QString folder = QFileInfo(paths.first()).absolutePath();
    QStringList expected;
    for (const QString& path : paths)
        expected << QFileInfo(path).absoluteFilePath();
    when_file_dialog_opens([folder, expected](QFileDialog* dialog) {
        dialog->setDirectory(folder);
        auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
        auto* model = view ? qobject_cast<QFileSystemModel*>(view->model()) : nullptr;
        auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (!model || !box || !box->button(QDialogButtonBox::Open)) {
            dialog->reject();
            QFAIL("file dialog without its list or buttons");
        }
        // The folder loads in the background and may still be sorted under the clicks: click
        // until the dialog holds exactly these files.
        auto sorted = [](QStringList list) {
            list.sort();
            return list;
        };
        const bool selected = wait_until(
            [&] {
                for (int i = 0; i < expected.size(); ++i) {
                    const QModelIndex index = model->index(expected[i]);
                    if (!index.isValid() || view->visualRect(index).isEmpty())
                        return false;
                    view->scrollTo(index);
                    QTest::mouseClick(view->viewport(), Qt::LeftButton,
                                      i == 0 ? Qt::NoModifier : Qt::ControlModifier,
                                      view->visualRect(index).center());
                }
                return sorted(dialog->selectedFiles()) == sorted(expected);
            },
            10000);
        QPushButton* open = box->button(QDialogButtonBox::Open);
        if (!selected || !wait_until([&] { return open->isEnabled(); })) {
            dialog->reject();
            QFAIL(qPrintable(QStringLiteral("cannot select %1 in the dialog")
                                 .arg(expected.join(QLatin1Char('|')))));
        }
        QTest::mouseClick(open, Qt::LeftButton);
    });
    QTest::mouseClick(window.btn_open, Qt::LeftButton);
    QVERIFY2(wait_until([&] { return window.videolist.contains(expected.first()); }),
             qPrintable(expected.first()));
    if (wait_playing)
        QVERIFY2(wait_until([&] { return window.mPlayer->get_state() == 1; }, 20000),
                 qPrintable(QStringLiteral("%1 does not play").arg(expected.first())));
}

void choose_output_folder(MainWindow& window, const QString& folder) {
    const QString wanted = QFileInfo(folder).absoluteFilePath();
    when_file_dialog_opens(
        [wanted](QFileDialog* dialog) { choose_in_dialog_when_ready(dialog, wanted); });
    QTest::mouseClick(window.btn_output, Qt::LeftButton);
    QVERIFY2(wait_until([&] { return window.savepath == wanted; }), qPrintable(window.savepath));
}

void choose_codec(MainWindow& window, const QString& entry) {
    QComboBox* combo = window.comboBox;
    const int index = combo->findText(entry);
    QVERIFY2(index >= 0, qPrintable(entry));
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView* view = combo->view();
    QVERIFY(wait_until([&] { return view->isVisible(); }));
    // In the open list the arrow keys move to the entry and Return picks it.
    for (int row = view->currentIndex().row(); row < index; ++row)
        QTest::keyClick(view, Qt::Key_Down);
    for (int row = view->currentIndex().row(); row > index; --row)
        QTest::keyClick(view, Qt::Key_Up);
    QCOMPARE(view->currentIndex().row(), index);
    QTest::keyClick(view, Qt::Key_Return);
    QVERIFY(wait_until([&] { return !view->isVisible(); }));
    QCOMPARE(combo->currentIndex(), index);
}

void add_clip(MainWindow& window, qint64 in_mark, qint64 out_mark) {
    window.set_in_p(in_mark);
    window.set_out_p(out_mark);
    QTest::mouseClick(window.btn_add_item, Qt::LeftButton);
}

void show_tab(MainWindow& window, int index) {
    QTabBar* bar = window.tabWidget->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    QCOMPARE(window.tabWidget->currentIndex(), index);
}

int shown_frame(MainWindow& window) {
    const QImage image =
        QGuiApplication::primaryScreen()->grabWindow(window.widget_screen->winId()).toImage();
    if (image.isNull())
        return -1;
    // The picture fitted into the surface with its 4:3 shape; the middle of each stripe.
    double width = image.width();
    double height = width * 3 / 4;
    if (height > image.height()) {
        height = image.height();
        width = height * 4 / 3;
    }
    const double left = (image.width() - width) / 2;
    const int y = image.height() / 2;
    int number = 0;
    for (int bit = 0; bit < 10; ++bit) {
        const int x = qRound(left + (bit + 0.5) * width / 10);
        if (qGray(image.pixel(x, y)) >= 128)
            number |= 1 << bit;
    }
    return number;
}

bool time_within(MainWindow& window, qint64 low, qint64 high) {
    const qint64 t = window.mPlayer->get_time();
    return t >= low && t <= high;
}

void drag_to(QWidget* widget, const QPoint& pos, Qt::MouseButtons buttons) {
    QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, buttons,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

QStringList row_texts(const QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

QStringList menu_texts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << action->text();
    return texts;
}

void press_start(MainWindow& window, const StatusLog& log) {
    const int before = log.texts.size();
    QVERIFY(window.btn_start_edit->isEnabled());
    QTest::mouseClick(window.btn_start_edit, Qt::LeftButton);
    QVERIFY(!window.btn_start_edit->isEnabled());
    QCOMPARE(log.texts.mid(before, 1), QStringList{QStringLiteral("开始")});
}

void wait_batch_end(MainWindow& window, const StatusLog& log, const QString& end, int timeout_ms) {
    QVERIFY2(
        wait_until([&] { return log.done() && window.btn_start_edit->isEnabled(); }, timeout_ms),
        qPrintable(log.joined()));
    QVERIFY(wait_until([&] { return window.export_count() == 0; }));
    QCOMPARE(window.label_state->text(), end);
    QCOMPARE(log.texts.count(QStringLiteral("开始")), 1);
    QCOMPARE(log.texts.filter(QRegularExpression(QStringLiteral("^(完成|已停止)"))).size(), 1);
}

void export_batch(MainWindow& window, StatusLog& log, const QString& end, int timeout_ms) {
    log.texts.clear();
    press_start(window, log);
    if (QTest::currentTestFailed())
        return;
    wait_batch_end(window, log, end, timeout_ms);
}

void verify_sequence(const StatusLog& log, const QString& pattern) {
    const QRegularExpression re(QLatin1Char('^') + pattern + QLatin1Char('$'));
    QVERIFY2(re.match(log.joined()).hasMatch(), qPrintable(log.joined()));
}

QString progress_of(int item_id) {
    return QStringLiteral("(\\n第%1段:-?\\d+%)+").arg(item_id);
}

QRect slider_part(SliderEx* slider, QStyle::SubControl part) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, part, slider);
}

} // namespace testkit
