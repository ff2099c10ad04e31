// What a screen reader is told about the window's controls and their changes, read through
// Qt's accessibility interface, which the accessibility bus serves.
#include "testkit.h"

#include <QAccessible>
#include <QRegularExpression>
#include <QTranslator>

#ifdef VIDEOTRIM_HAVE_QPA
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#endif

using namespace testkit;

namespace {

// Every text of the context "Form" in brackets, as a translation would replace it.
class BracketingTranslator : public QTranslator {
  public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (qstrcmp(context, "Form") != 0)
            return QString();
        return QLatin1Char('[') + QString::fromUtf8(source) + QLatin1Char(']');
    }
};

// The accessibility updates sent while a log lives, with what a screen reader that asks about
// the object upon each one is told. Qt sends them only while the platform's accessibility is
// active, as it is once a screen reader runs; the log turns it on in the reader's place and
// takes the updates instead of the AT-SPI bridge.
class UpdateLog {
  public:
    // What the update tells: the object's name then for a NameChanged, the new value for a
    // ValueChanged.
    struct Update {
        QObject* object;
        QAccessible::Event type;
        QVariant told;
    };
    UpdateLog() {
#ifdef VIDEOTRIM_HAVE_QPA
        platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
        if (platform) {
            was_active = platform->isActive();
            platform->setActive(true);
        }
#endif
        current = this;
        previous = QAccessible::installUpdateHandler(&record);
    }
    ~UpdateLog() {
        QAccessible::installUpdateHandler(previous);
        current = nullptr;
#ifdef VIDEOTRIM_HAVE_QPA
        if (platform)
            platform->setActive(was_active);
#endif
    }
    UpdateLog(const UpdateLog&) = delete;
    UpdateLog& operator=(const UpdateLog&) = delete;

    // False where the updates cannot be had: without Qt's private headers (qtbase5-private-dev)
    // at build time, or on a platform without accessibility.
    bool listening() const {
        return QAccessible::isActive();
    }

    // What the updates of one type about object told, in order.
    QVariantList told(QObject* object, QAccessible::Event type) const {
        QVariantList result;
        for (const Update& update : updates)
            if (update.object == object && update.type == type)
                result << update.told;
        return result;
    }
    QStringList names(QObject* object) const {
        QStringList result;
        for (const QVariant& name : told(object, QAccessible::NameChanged))
            result << name.toString();
        return result;
    }
    QVariantList values(QObject* object) const {
        return told(object, QAccessible::ValueChanged);
    }

  private:
    static void record(QAccessibleEvent* event) {
        if (event->type() != QAccessible::NameChanged && event->type() != QAccessible::ValueChanged)
            return;
        QVariant told;
        if (event->type() == QAccessible::ValueChanged)
            told = static_cast<QAccessibleValueChangeEvent*>(event)->value();
        else if (QAccessibleInterface* accessible = event->accessibleInterface())
            told = accessible->text(QAccessible::Name);
        current->updates << Update{event->object(), event->type(), told};
    }

    static inline UpdateLog* current = nullptr;
    QAccessible::UpdateHandler previous = nullptr;
    QList<Update> updates;
#ifdef VIDEOTRIM_HAVE_QPA
    QPlatformAccessibility* platform = nullptr;
    bool was_active = false;
#endif
};

QAccessibleInterface* accessible_of(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
}

} // namespace

class TestAccessible : public QObject, testkit::WindowInFolder {
    Q_OBJECT

  private slots:
    void init() { open_window(); }
    void cleanup() { close_window(); }

    void controls_data() {
        QTest::addColumn<QString>("object");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        const int slider = QAccessible::Slider, label = QAccessible::StaticText,
                  button = QAccessible::Button, list = QAccessible::List;
        auto row = [](const char* object, int role, const char* name, const char* description) {
            QTest::newRow(object) << QString::fromLatin1(object) << role << QString::fromUtf8(name)
                                  << QString::fromUtf8(description);
        };
        row("slider_progress", slider, "播放进度", "点击或拖动，跳到视频的对应时刻");
        row("slider_trim", slider, "微调",
            "按住左右拖动，在按下时刻前后1.5秒内微调播放位置，松开后复位");
        // A time label is named by what it shows and the time itself.
        row("label_current", label, "当前时间 00:00:00.000", "当前播放到的时间，时:分:秒.毫秒");
        row("label_length", label, "总时长 00:00:00.000", "视频的总时长，时:分:秒.毫秒");
        row("label_in_p", label, "入点时间 00:00:00.000", "入点所在的时间，时:分:秒.毫秒");
        row("label_out_p", label, "出点时间 00:00:00.000", "出点所在的时间，时:分:秒.毫秒");
        row("vlistwidget", list, "源视频", "打开的视频，点击一行播放");
        row("ilistwidget", list, "剪辑", "添加的剪辑，点击一行循环播放这一段");
        // The buttons are named by their own texts.
        row("btn_set_in", button, "入点", "");
        row("btn_add_item", button, "添加", "");
        row("btn_set_out", button, "出点", "");
        row("btn_open", button, "打开文件", "");
        row("btn_output", button, "输出目录", "");
        row("btn_play", button, "播放", "");
        row("btn_start_edit", button, "开始裁剪", "");
    }
    void controls() {
        QFETCH(QString, object);
        QFETCH(int, role);
        QFETCH(QString, name);
        QFETCH(QString, description);
        auto* widget = window->findChild<QWidget*>(object);
        QVERIFY2(widget, qPrintable(object));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(accessible && accessible->isValid());
        QCOMPARE(int(accessible->role()), role);
        QCOMPARE(accessible->text(QAccessible::Name), name);
        QCOMPARE(accessible->text(QAccessible::Description), description);
        // Read where a screen reader finds it: among the children of the control's parent.
        QAccessibleInterface* parent = accessible->parent();
        QVERIFY(parent);
        QVERIFY(parent->indexOfChild(accessible) >= 0);
    }

    // The names and descriptions are texts of the window's translation context, so a
    // translation of the window reaches the screen reader too. A time label's name is two
    // texts of the form: what it shows and the time it starts with.
    void translated_with_the_window() {
        const QList<QWidget*> named{window->slider_progress, window->slider_trim,
                                    window->label_current,   window->label_length,
                                    window->label_in_p,      window->label_out_p,
                                    window->vlistwidget,     window->ilistwidget};
        QStringList names, descriptions;
        for (QWidget* widget : named) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            names << accessible->text(QAccessible::Name);
            descriptions << accessible->text(QAccessible::Description);
        }
        BracketingTranslator translator;
        QVERIFY(QCoreApplication::installTranslator(&translator));
        window->retranslateUi(window.get());
        auto bracketed = [](const QString& text) {
            QStringList parts = text.split(QLatin1Char(' '));
            for (QString& part : parts)
                part = QLatin1Char('[') + part + ']';
            return parts.join(QLatin1Char(' '));
        };
        for (int i = 0; i < named.size(); ++i) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(named[i]);
            QCOMPARE(accessible->text(QAccessible::Name), bracketed(names[i]));
            QCOMPARE(accessible->text(QAccessible::Description),
                     QLatin1Char('[') + descriptions[i] + ']');
        }
        QCoreApplication::removeTranslator(&translator);
        window->retranslateUi(window.get());
        QCOMPARE(
            QAccessible::queryAccessibleInterface(window->slider_trim)->text(QAccessible::Name),
            names[1]);
    }

    // A mark set with nothing loaded stands at the player's -1 ms; a screen reader gets that
    // time with the label's name, as its value, and in an update when the mark moves.
    void marks_read_with_their_times() {
        UpdateLog log;
        QVERIFY(log.listening());
        QTest::mouseClick(window->btn_set_in, Qt::LeftButton);
        QCOMPARE(window->label_in_p->text(), QStringLiteral("-1:59:59.999"));
        QAccessibleInterface* in = accessible_of(window->label_in_p);
        QCOMPARE(in->text(QAccessible::Name), QStringLiteral("入点时间 -1:59:59.999"));
        QCOMPARE(in->text(QAccessible::Value), QStringLiteral("-1:59:59.999"));
        QCOMPARE(in->text(QAccessible::Description),
                 QStringLiteral("入点所在的时间，时:分:秒.毫秒"));
        QCOMPARE(log.names(window->label_in_p),
                 QStringList{QStringLiteral("入点时间 -1:59:59.999")});
        QVERIFY(log.names(window->label_out_p).isEmpty());
        QCOMPARE(accessible_of(window->label_out_p)->text(QAccessible::Name),
                 QStringLiteral("出点时间 00:00:00.000"));

        QTest::mouseClick(window->btn_set_out, Qt::LeftButton);
        QAccessibleInterface* out = accessible_of(window->label_out_p);
        QCOMPARE(out->text(QAccessible::Name), QStringLiteral("出点时间 -1:59:59.999"));
        QCOMPARE(out->text(QAccessible::Value), QStringLiteral("-1:59:59.999"));
        QCOMPARE(log.names(window->label_out_p),
                 QStringList{QStringLiteral("出点时间 -1:59:59.999")});

        // The same mark again changes nothing that could be announced.
        QTest::mouseClick(window->btn_set_in, Qt::LeftButton);
        QCOMPARE(log.names(window->label_in_p).size(), 1);
    }

    // A slider is read by its value and range.
    void sliders_expose_their_values() {
        QAccessibleValueInterface* progress =
            accessible_of(window->slider_progress)->valueInterface();
        QVERIFY(progress);
        QCOMPARE(progress->minimumValue().toInt(), 0);
        QCOMPARE(progress->maximumValue().toInt(), 99999);
        QCOMPARE(progress->currentValue().toInt(), 0);
        QAccessibleValueInterface* trim = accessible_of(window->slider_trim)->valueInterface();
        QVERIFY(trim);
        QCOMPARE(trim->minimumValue().toInt(), -1500);
        QCOMPARE(trim->maximumValue().toInt(), 1500);
        QCOMPARE(trim->currentValue().toInt(), 0);
    }

    // While a video plays, the current time, the length and the progress reach the screen
    // reader as they change.
    void playing_times_read() {
        const QString path = place_video(dir->file(QStringLiteral("ten.mp4")));
        UpdateLog log;
        QVERIFY(log.listening());
        open_through_dialog(*window, {path});
        QLabel* current = window->label_current;
        QVERIFY2(wait_until([&] { return log.names(current).size() >= 3; }, 20000),
                 qPrintable(log.names(current).join(QLatin1Char('\n'))));

        QAccessibleInterface* accessible = accessible_of(current);
        QCOMPARE(accessible->text(QAccessible::Name),
                 QStringLiteral("当前时间 ") + current->text());
        QCOMPARE(accessible->text(QAccessible::Value), current->text());
        const QStringList times = log.names(current);
        QCOMPARE(times.last(), accessible->text(QAccessible::Name));
        for (int i = 1; i < times.size(); ++i)
            QVERIFY2(times[i] != times[i - 1], qPrintable(times[i]));

        QAccessibleInterface* length = accessible_of(window->label_length);
        QVERIFY2(QRegularExpression(QStringLiteral("^00:00:(09|10)\\.\\d{3}$"))
                     .match(window->label_length->text())
                     .hasMatch(),
                 qPrintable(window->label_length->text()));
        QCOMPARE(length->text(QAccessible::Name),
                 QStringLiteral("总时长 ") + window->label_length->text());
        QVERIFY(!log.names(window->label_length).isEmpty());
        QCOMPARE(log.names(window->label_length).last(), length->text(QAccessible::Name));

        QVERIFY(wait_until([&] { return window->slider_progress->value() > 0; }));
        QAccessibleValueInterface* progress =
            accessible_of(window->slider_progress)->valueInterface();
        QCOMPARE(progress->currentValue().toInt(), window->slider_progress->value());
        QVERIFY(!log.values(window->slider_progress).isEmpty());
        QCOMPARE(log.values(window->slider_progress).last().toInt(),
                 window->slider_progress->value());
    }

    // The progress slider is read with the time it stands at, as label_current shows it: as its
    // value text, and after its description, since over AT-SPI Qt offers a slider's value only
    // as the number of its 0 to 99999 scale.
    void progress_read_as_a_time() {
        const QString path = place_video(dir->file(QStringLiteral("ten.mp4")));
        open_through_dialog(*window, {path});
        QVERIFY(wait_until([&] { return window->slider_progress->value() > 0; }));
        QTest::mouseClick(window->btn_play, Qt::LeftButton);
        QCOMPARE(window->btn_play->text(), QStringLiteral("播放"));

        // Where a user clicks, at 61.5 % of the groove, the player is sent.
        const QString before = window->label_current->text();
        SliderEx* slider = window->slider_progress;
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier,
                          QPoint(slider->width() * 615 / 1000, slider->height() / 2));
        const QString time = window->label_current->text();
        QVERIFY2(time != before, qPrintable(time));
        QVERIFY2(
            QRegularExpression(QStringLiteral("^00:00:0[5-7]\\.\\d{3}$")).match(time).hasMatch(),
            qPrintable(time));
        QAccessibleInterface* accessible = accessible_of(slider);
        QCOMPARE(accessible->text(QAccessible::Value), time);
        // Then the keyframes around that time, once read (the video has one every second).
        auto told = [&](const QString& at) {
            const int second = at.mid(6, 2).toInt();
            return QStringLiteral("点击或拖动，跳到视频的对应时刻 %1，前一个关键帧 00:00:%2.000，"
                                  "后一个关键帧 00:00:%3.000")
                .arg(at)
                .arg(second, 2, 10, QLatin1Char('0'))
                .arg(second + 1, 2, 10, QLatin1Char('0'));
        };
        QVERIFY2(
            wait_until([&] { return accessible->text(QAccessible::Description) == told(time); }),
            qPrintable(accessible->text(QAccessible::Description)));
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("播放进度"));
        QCOMPARE(accessible->valueInterface()->currentValue().toInt(), slider->value());

        // The player's own report of the new time keeps the two together.
        QVERIFY(wait_until([&] {
            return accessible->text(QAccessible::Value) == window->label_current->text() &&
                   accessible->valueInterface()->currentValue().toInt() == slider->value();
        }));
        // Moved while paused, it names the keyframes around the new time.
        QTest::keyClick(window.get(), Qt::Key_Left);
        const QString back = window->label_current->text();
        QVERIFY(back != time);
        QVERIFY2(
            wait_until([&] { return accessible->text(QAccessible::Description) == told(back); }),
            qPrintable(accessible->text(QAccessible::Description)));
        // The jog slider tells no time of its own.
        QCOMPARE(accessible_of(window->slider_trim)->text(QAccessible::Value), QStringLiteral("0"));
    }

    // The window is a window to a screen reader (Qt reads a plain top-level widget as a
    // client area, which AT-SPI calls a filler), named by its title, and the application's.
    void window_reads_as_a_window() {
        QAccessibleInterface* accessible = accessible_of(window.get());
        QVERIFY(accessible && accessible->isValid());
        QCOMPARE(accessible->role(), QAccessible::Window);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("视频裁剪"));
        QAccessibleInterface* application = accessible->parent();
        QVERIFY(application);
        QCOMPARE(application->role(), QAccessible::Application);
        QVERIFY(application->indexOfChild(accessible) >= 0);
        QVERIFY(accessible->indexOfChild(accessible_of(window->groupBox)) >= 0);
    }

    // Each text the status label takes reaches a screen reader with what the label is, the
    // end text of a batch with a failed clip included.
    void status_announced() {
        UpdateLog log;
        QVERIFY(log.listening());
        QAccessibleInterface* state = accessible_of(window->label_state);
        QCOMPARE(state->text(QAccessible::Description), QStringLiteral("导出的进度与结果"));
        // With equal marks the one clip of the batch cannot be cut.
        QTest::mouseClick(window->btn_start_edit, Qt::LeftButton);
        QVERIFY(wait_until([&] { return window->btn_start_edit->isEnabled(); }));
        const QStringList told{QStringLiteral("导出状态 开始"),
                               QStringLiteral("导出状态 完成，第1段出错")};
        QVERIFY(wait_until([&] { return log.names(window->label_state).size() >= 2; }));
        QCOMPARE(log.names(window->label_state), told);
        QCOMPARE(state->text(QAccessible::Name), told.last());
        QCOMPARE(state->text(QAccessible::Value), QStringLiteral("完成，第1段出错"));
    }

    // What a new key did reaches a screen reader: the time a frame step went to, as the time
    // label's new name, and for Esc the end text of the stopped batch.
    void keys_announced() {
        const QString path = place_video(dir->file(QStringLiteral("ten.mp4")));
        open_through_dialog(*window, {path});
        QTest::mouseClick(window->btn_play, Qt::LeftButton);
        QVERIFY(wait_until([&] { return window->mPlayer->get_state() == 0; }));
        window->mPlayer->set_time(3000);
        QVERIFY(wait_until([&] { return window->mPlayer->get_time() == 3000; }));
        UpdateLog log;
        QVERIFY(log.listening());
        QTest::keyClick(window.get(), Qt::Key_Period);
        QCOMPARE(log.names(window->label_current).value(0),
                 QStringLiteral("当前时间 00:00:03.060"));

        add_clip(*window, 0, 9000);
        const auto connection =
            connect(window.get(), &MainWindow::status_shown, this, [&](const QString& text) {
                if (text == QStringLiteral("开始"))
                    QTest::keyClick(window.get(), Qt::Key_Escape);
            });
        QTest::mouseClick(window->btn_start_edit, Qt::LeftButton);
        QVERIFY(wait_until([&] { return window->btn_start_edit->isEnabled(); }));
        disconnect(connection);
        QCOMPARE(log.names(window->label_state),
                 (QStringList{QStringLiteral("导出状态 开始"),
                              QStringLiteral("导出状态 已停止，没有写出任何段")}));
    }

  private:
};

QTEST_MAIN(TestAccessible)
#include "tst_accessible.moc"
