// The window as it opens: widget tree, texts, initial state, resizing and where keys go.
#include "platform/translations.h"
#include "testkit.h"

#include <QBoxLayout>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMenu>
#include <QScopeGuard>
#include <QSpacerItem>
#include <QTranslator>

using namespace testkit;

namespace {

const char* const kEmpty = "";
const char* const kListStyle = "background-color: rgb(240, 240, 240);";

// Describes one item of a layout: a widget or layout by object name, or "~" for a spacer.
QStringList layout_items(QLayout* layout) {
    QStringList names;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget())
            names << item->widget()->objectName();
        else if (item->layout())
            names << item->layout()->objectName();
        else if (item->spacerItem())
            names << QStringLiteral("~");
    }
    return names;
}

// Records the key presses that reach the window itself.
class KeySpy : public QObject {
  public:
    QList<int> keys;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress)
            keys << static_cast<QKeyEvent*>(event)->key();
        return false;
    }
};

} // namespace

class TestLayout : public QObject, testkit::WindowInFolder {
    Q_OBJECT

  private slots:
    void init() { open_window(); }
    void cleanup() { close_window(); }

    void window_itself() {
        QCOMPARE(window->objectName(), QStringLiteral("Form"));
        QCOMPARE(window->size(), QSize(1070, 602));
        QCOMPARE(window->windowTitle(), QStringLiteral("视频裁剪"));
        QCOMPARE(window->focusPolicy(), Qt::StrongFocus);
        QVERIFY(window->isWindow());
        QCOMPARE(window->parentWidget(), nullptr);
        QCOMPARE(window->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    }

    // Qt's translations for Hebrew, Arabic or Persian turn the application right to left; the
    // window keeps its one layout, and only Qt's own windows (dialogs, menus) follow. Run once
    // under LANG=he_IL.UTF-8 by the test command; under another locale Hebrew's catalogue is
    // loaded as such a locale loads it.
    void left_to_right_under_rtl_locale() {
        close_window();
        QTranslator hebrew;
        const bool rtl_system = QLocale::system().textDirection() == Qt::RightToLeft;
        if (rtl_system)
            QVERIFY(install_toolkit_translations(*qApp));
        else
            QVERIFY(hebrew.load(QStringLiteral("qt_he"),
                                QLibraryInfo::location(QLibraryInfo::TranslationsPath)) &&
                    qApp->installTranslator(&hebrew));
        const auto restore = qScopeGuard([&] {
            close_window();
            for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
                qApp->removeTranslator(translator);
                delete translator;
            }
            qApp->removeTranslator(&hebrew);
            qApp->setLayoutDirection(Qt::LeftToRight);
        });
        QCOMPARE(qApp->layoutDirection(), Qt::RightToLeft);
        open_window();
        QCOMPARE(window->layoutDirection(), Qt::LeftToRight);
        auto x_of = [&](QWidget* widget) { return widget->mapTo(window.get(), QPoint()).x(); };
        // 入点 before 出点, the side panel right of the video, 开始裁剪 at the bottom right.
        QVERIFY(x_of(window->btn_set_in) < x_of(window->btn_set_out));
        QVERIFY(x_of(window->tabWidget) > x_of(window->widget_screen));
        QVERIFY(x_of(window->btn_start_edit) > window->width() / 2);
        QVERIFY(x_of(window->label_current) < x_of(window->label_length));
        // The sliders fill from the left: a click near the left edge is near the minimum.
        for (SliderEx* slider : {window->slider_progress, window->slider_trim}) {
            QVERIFY(!slider->isRightToLeft());
            QVERIFY(slider->pixelPosToRangeValue(QPoint(slider->width() / 10, 0)) <
                    (slider->minimum() + slider->maximum()) / 2);
        }
        QMenu menu(window.get());
        QFileDialog dialog(window.get());
        QVERIFY(menu.isRightToLeft());
        QVERIFY(dialog.isRightToLeft());
    }

    void widgets_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QSize>("min");
        QTest::addColumn<QSize>("max");
        QTest::addColumn<int>("hpolicy");
        QTest::addColumn<int>("vpolicy");
        QTest::addColumn<int>("focus");
        QTest::addColumn<int>("menu");
        QTest::addColumn<QString>("style");

        const QSize none(0, 0);
        const QSize nomax(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        const QSize w90(90, QWIDGETSIZE_MAX);
        const int P = QSizePolicy::Preferred, E = QSizePolicy::Expanding, F = QSizePolicy::Fixed,
                  M = QSizePolicy::Minimum;
        const int NF = Qt::NoFocus, SF = Qt::StrongFocus, DM = Qt::DefaultContextMenu,
                  CM = Qt::CustomContextMenu;
        auto row = [](const char* name, const char* cls, const char* parent, QSize min, QSize max,
                      int h, int v, int focus, int menu, const char* style) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls)
                                << QString::fromLatin1(parent) << min << max << h << v << focus
                                << menu << QString::fromLatin1(style);
        };
        // Labels, group and pages refuse focus by their class; btn_play keeps a push
        // button's StrongFocus.
        row("widget_screen", "QWidget", "Form", none, nomax, E, E, NF, DM,
            "background-color: rgb(3, 3, 3);");
        row("groupBox", "QGroupBox", "Form", QSize(0, 110), nomax, P, P, NF, DM, kEmpty);
        row("label_current", "QLabel", "groupBox", none, nomax, P, P, NF, DM, kEmpty);
        row("slider_trim", "SliderEx", "groupBox", QSize(500, 0), nomax, E, F, NF, DM, kEmpty);
        row("label_length", "QLabel", "groupBox", none, nomax, P, P, NF, DM, kEmpty);
        row("slider_progress", "SliderEx", "groupBox", none, nomax, E, F, NF, DM, kEmpty);
        row("label_in_p", "QLabel", "groupBox", none, nomax, P, P, NF, DM, kEmpty);
        row("btn_set_in", "QPushButton", "groupBox", QSize(90, 0), w90, M, F, NF, DM, kEmpty);
        row("btn_add_item", "QPushButton", "groupBox", QSize(90, 0), w90, M, F, NF, DM, kEmpty);
        row("btn_set_out", "QPushButton", "groupBox", QSize(90, 0), w90, M, F, NF, DM, kEmpty);
        row("label_out_p", "QLabel", "groupBox", none, nomax, P, P, NF, DM, kEmpty);
        row("btn_open", "QPushButton", "groupBox", none, w90, M, F, NF, DM, kEmpty);
        row("btn_output", "QPushButton", "groupBox", none, w90, M, F, NF, DM, kEmpty);
        row("label", "QLabel", "groupBox", none, nomax, E, P, NF, DM, kEmpty);
        row("btn_play", "QPushButton", "groupBox", QSize(90, 0), w90, M, F, SF, DM, kEmpty);
        row("label_state", "QLabel", "groupBox", none, nomax, E, P, NF, DM, kEmpty);
        row("comboBox", "QComboBox", "groupBox", QSize(80, 28), w90, P, F, NF, DM, kEmpty);
        row("btn_start_edit", "QPushButton", "groupBox", none, w90, M, F, NF, DM, kEmpty);
        row("tabWidget", "QTabWidget", "Form", QSize(200, 0), QSize(200, QWIDGETSIZE_MAX), P, E, NF,
            DM, kEmpty);
        row("vlistwidget", "QListWidget", "tab_1", none, nomax, E, E, NF, CM, kListStyle);
        row("ilistwidget", "QListWidget", "tab_2", none, nomax, E, E, NF, CM, kListStyle);
    }
    void widgets() {
        QFETCH(QString, name);
        QFETCH(QString, cls);
        QFETCH(QString, parent);
        QFETCH(QSize, min);
        QFETCH(QSize, max);
        QFETCH(int, hpolicy);
        QFETCH(int, vpolicy);
        QFETCH(int, focus);
        QFETCH(int, menu);
        QFETCH(QString, style);

        auto* widget = window->findChild<QWidget*>(name);
        QVERIFY2(widget, qPrintable(name));
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), cls);
        QVERIFY(widget->parentWidget());
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        QCOMPARE(widget->minimumSize(), min);
        QCOMPARE(widget->maximumSize(), max);
        QCOMPARE(int(widget->sizePolicy().horizontalPolicy()), hpolicy);
        QCOMPARE(int(widget->sizePolicy().verticalPolicy()), vpolicy);
        QCOMPARE(widget->sizePolicy().horizontalStretch(), 0);
        QCOMPARE(widget->sizePolicy().verticalStretch(), 0);
        QCOMPARE(int(widget->focusPolicy()), focus);
        QCOMPARE(int(widget->contextMenuPolicy()), menu);
        QCOMPARE(widget->styleSheet(), style);
    }

    void widget_settings() {
        for (SliderEx* slider : {window->slider_trim, window->slider_progress}) {
            QCOMPARE(slider->orientation(), Qt::Horizontal);
            QCOMPARE(slider->singleStep(), 0);
            QCOMPARE(slider->pageStep(), 0);
            QCOMPARE(slider->value(), 0);
            QVERIFY(!slider->invertedAppearance());
        }
        QCOMPARE(window->slider_trim->minimum(), -1500);
        QCOMPARE(window->slider_trim->maximum(), 1500);
        QCOMPARE(window->slider_progress->minimum(), 0);
        QCOMPARE(window->slider_progress->maximum(), 99999);
        QCOMPARE(window->label_state->alignment(),
                 Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
        QCOMPARE(window->groupBox->title(), QString());
        for (QListWidget* list : {window->vlistwidget, window->ilistwidget})
            QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(window->vlistwidget->horizontalScrollMode(), QAbstractItemView::ScrollPerItem);
        // The video surface takes no input; the player draws into its native window.
        QVERIFY(!window->widget_screen->isEnabled());
        QVERIFY(window->widget_screen->internalWinId());
    }

    void layouts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<QList<int>>("margins");

        auto row = [](const char* name, bool horizontal, const QStringList& items, int spacing,
                      const QList<int>& margins) {
            QTest::newRow(name) << QString::fromLatin1(name) << horizontal << items << spacing
                                << margins;
        };
        // Margins left, top, right, bottom; -1 where the layout keeps the default of a layout
        // nested in another one.
        row("horizontalLayout_4", true, {"verticalLayout", "tabWidget"}, 5, {2, 0, 0, 0});
        row("verticalLayout", false, {"widget_screen", "groupBox"}, -1, {0, 0, 0, 0});
        row("horizontalLayout_8", true, {"verticalLayout_2"}, 0, {0, 0, 0, 0});
        row("verticalLayout_2", false,
            {"horizontalLayout_5", "slider_progress", "horizontalLayout_7", "horizontalLayout_9"},
            0, {0, 0, 0, 0});
        row("horizontalLayout_5", true, {"label_current", "~", "slider_trim", "~", "label_length"},
            0, {0, 0, 0, 0});
        row("horizontalLayout_7", true,
            {"~", "label_in_p", "btn_set_in", "btn_add_item", "btn_set_out", "label_out_p", "~"},
            11, {0, 0, 0, 0});
        row("horizontalLayout_9", true,
            {"btn_open", "btn_output", "label", "btn_play", "label_state", "comboBox",
             "btn_start_edit"},
            10, {11, -1, 11, 5});
        row("horizontalLayout_3", true, {"vlistwidget"}, 0, {0, 0, 0, 0});
        row("horizontalLayout_2", true, {"ilistwidget"}, 0, {0, 0, 0, 0});
    }
    void layouts() {
        QFETCH(QString, name);
        QFETCH(bool, horizontal);
        QFETCH(QStringList, items);
        QFETCH(int, spacing);
        QFETCH(QList<int>, margins);

        auto* layout = window->findChild<QBoxLayout*>(name);
        QVERIFY2(layout, qPrintable(name));
        QCOMPARE(layout->direction(),
                 horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        QCOMPARE(layout_items(layout), items);
        if (spacing >= 0)
            QCOMPARE(layout->spacing(), spacing);
        const QMargins m = layout->contentsMargins();
        const QList<int> actual{m.left(), m.top(), m.right(), m.bottom()};
        for (int i = 0; i < 4; ++i)
            if (margins[i] >= 0)
                QCOMPARE(actual[i], margins[i]);
        for (int i = 0; i < layout->count(); ++i) {
            QSpacerItem* spacer = layout->itemAt(i)->spacerItem();
            if (!spacer)
                continue;
            QCOMPARE(spacer->sizeHint(), QSize(40, 20));
            QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
            QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
        }
    }

    void tree_roots() {
        QCOMPARE(window->layout(), window->horizontalLayout_4);
        QCOMPARE(window->groupBox->layout(), window->horizontalLayout_8);
        QCOMPARE(window->tabWidget->count(), 2);
        QCOMPARE(window->tabWidget->widget(0), window->tab_1);
        QCOMPARE(window->tabWidget->widget(1), window->tab_2);
        QCOMPARE(window->tab_1->layout(), window->horizontalLayout_3);
        QCOMPARE(window->tab_2->layout(), window->horizontalLayout_2);
    }

    void texts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        for (const char* label : {"label_current", "label_length", "label_in_p", "label_out_p"})
            QTest::newRow(label) << label << QStringLiteral("00:00:00.000");
        QTest::newRow("label") << "label" << QString();
        QTest::newRow("label_state") << "label_state" << QStringLiteral("当前状态");
        QTest::newRow("btn_set_in") << "btn_set_in" << QStringLiteral("入点");
        QTest::newRow("btn_add_item") << "btn_add_item" << QStringLiteral("添加");
        QTest::newRow("btn_set_out") << "btn_set_out" << QStringLiteral("出点");
        QTest::newRow("btn_open") << "btn_open" << QStringLiteral("打开文件");
        QTest::newRow("btn_output") << "btn_output" << QStringLiteral("输出目录");
        QTest::newRow("btn_play") << "btn_play" << QStringLiteral("播放");
        QTest::newRow("btn_start_edit") << "btn_start_edit" << QStringLiteral("开始裁剪");
    }
    void texts() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QObject* object = window->findChild<QObject*>(name);
        QVERIFY2(object, qPrintable(name));
        QCOMPARE(object->property("text").toString(), text);
    }

    void codec_entries_and_tabs() {
        QComboBox* combo = window->comboBox;
        const QStringList entries{QStringLiteral("选择编码"), QStringLiteral("None"),
                                  QStringLiteral("h264"), QStringLiteral("hevc")};
        QCOMPARE(combo->count(), entries.size());
        for (int i = 0; i < entries.size(); ++i)
            QCOMPARE(combo->itemText(i), entries[i]);
        QCOMPARE(combo->currentIndex(), 0);
        QCOMPARE(combo->currentText(), QStringLiteral("选择编码"));

        QCOMPARE(window->tabWidget->tabText(0), QStringLiteral("源视频"));
        QCOMPARE(window->tabWidget->tabText(1), QStringLiteral("剪辑"));
        QCOMPARE(window->tabWidget->currentIndex(), 0);
        QVERIFY(window->vlistwidget->isVisible());
        QVERIFY(!window->ilistwidget->isVisible());
    }

    void initial_state() {
        QCOMPARE(qint64(window->in_p), qint64(0));
        QCOMPARE(qint64(window->out_p), qint64(0));
        QCOMPARE(window->play_file, QString());
        QCOMPARE(window->vcodec, QStringLiteral("none"));
        QCOMPARE(window->filepath, QString());
        QCOMPARE(window->savepath, QString());
        QVERIFY(window->videolist.isEmpty());
        QVERIFY(window->itemlist.isEmpty());
        QCOMPARE(window->vlistwidget->count(), 0);
        QCOMPARE(window->ilistwidget->count(), 0);
        QCOMPARE(bool(window->loop), false);
        QCOMPARE(window->length, qint64(0));
        QCOMPARE(window->curtime, qint64(0));
        QVERIFY(window->mPlayer);
        QCOMPARE(window->mPlayer->get_state(), -1);
    }

    void resizing_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("small") << QSize(700, 300);
        QTest::newRow("initial") << QSize(1070, 602);
        QTest::newRow("wide") << QSize(1500, 650);
        QTest::newRow("tall") << QSize(1100, 1100);
    }
    void resizing() {
        QFETCH(QSize, size);
        const QSize screen_before = window->widget_screen->size();
        const QSize window_before = window->size();
        window->resize(size);
        // Below the layout's minimum the window stops shrinking.
        const QSize expected = size.expandedTo(window->minimumSize());
        QVERIFY(wait_until([&] { return window->size() == expected; }));
        if (expected != window_before)
            QVERIFY(wait_until([&] { return window->widget_screen->size() != screen_before; }));
        QCOMPARE(window->tabWidget->width(), 200);
        QVERIFY2(window->groupBox->height() >= 110,
                 qPrintable(QString::number(window->groupBox->height())));
        QVERIFY2(window->slider_trim->width() >= 500,
                 qPrintable(QString::number(window->slider_trim->width())));
        // The video surface takes the room the control group and the tabs leave.
        const QSize w = window->size();
        QCOMPARE(window->widget_screen->width(), window->groupBox->width());
        QVERIFY(window->widget_screen->width() >= w.width() - 2 - 5 - 200 - 2);
        QVERIFY(window->widget_screen->height() + window->groupBox->height() >= w.height() - 20);
        if (size.width() > 1070)
            QVERIFY(window->widget_screen->width() > screen_before.width());
        if (size.height() > 602)
            QVERIFY(window->widget_screen->height() > screen_before.height());
    }

    // Only the window and btn_play take the focus, so after a click on any other control the
    // keys reach the window's own key handler.
    void keys_reach_window_data() {
        QTest::addColumn<QString>("name");
        for (const char* name :
             {"btn_set_in", "btn_add_item", "btn_set_out", "btn_open", "btn_output",
              "btn_start_edit", "slider_trim", "slider_progress", "label_current", "label_state",
              "label", "groupBox", "vlistwidget", "ilistwidget", "tabWidget", "comboBox"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void keys_reach_window() {
        QFETCH(QString, name);
        auto* control = window->findChild<QWidget*>(name);
        QVERIFY(control);
        if (name == QLatin1String("ilistwidget"))
            window->tabWidget->setCurrentIndex(1);
        // Start from a focus elsewhere, so the click has to move it.
        window->btn_play->setFocus();
        QVERIFY(wait_until([&] { return window->focusWidget() == window->btn_play; }));

        QPoint where = control->rect().center();
        QWidget* target = control;
        if (auto* tabs = qobject_cast<QTabWidget*>(control)) {
            target = tabs->tabBar();
            where = tabs->tabBar()->tabRect(0).center();
        } else if (auto* list = qobject_cast<QListWidget*>(control)) {
            target = list->viewport();
            where = target->rect().center();
        }
        if (name == QLatin1String("btn_open") || name == QLatin1String("btn_output"))
            when_file_dialog_opens([](QFileDialog* dialog) { cancel_dialog(dialog); });
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, where);
        if (name == QLatin1String("comboBox")) {
            // The click opens the entry list; Escape closes it again.
            QVERIFY(wait_until([] { return QApplication::activePopupWidget() != nullptr; }));
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
            QVERIFY(wait_until([] { return QApplication::activePopupWidget() == nullptr; }));
        }
        QVERIFY(wait_until([&] { return QApplication::activeModalWidget() == nullptr; }, 15000));
        // The window's own focus widget is what counts: without a window manager nobody hands
        // the activation back after a dialog, and other windows may share the display.
        QVERIFY(wait_until([&] { return window->focusWidget() == window.get(); }));

        // Keys typed into the window's native window take the toolkit's whole route: a keyboard
        // grab, an open popup, shortcuts, the focus widget and its parents.
        KeySpy spy;
        window->installEventFilter(&spy);
        const QList<int> keys{Qt::Key_Space, Qt::Key_I,  Qt::Key_O,   Qt::Key_Left,
                              Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
        QVERIFY(window->windowHandle());
        for (int key : keys)
            QTest::keyClick(window->windowHandle(), Qt::Key(key));
        window->removeEventFilter(&spy);
        QCOMPARE(spy.keys, keys);
    }

    void only_btn_play_takes_focus() {
        QStringList focusable;
        for (QWidget* widget : window->findChildren<QWidget*>())
            if (widget->focusPolicy() != Qt::NoFocus && widget->isVisibleTo(window.get()))
                focusable << widget->objectName();
        QCOMPARE(focusable, QStringList{QStringLiteral("btn_play")});
    }

    void btn_play_takes_focus() {
        QTest::mouseClick(window->slider_progress, Qt::LeftButton);
        QVERIFY(wait_until([&] { return window->focusWidget() == window.get(); }));
        QTest::mouseClick(window->btn_play, Qt::LeftButton);
        QVERIFY(wait_until([&] { return window->focusWidget() == window->btn_play; }));
    }

  private:
};

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
