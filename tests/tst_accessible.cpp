// What a screen reader is told about the window's controls, read through Qt's accessibility
// interface, which the accessibility bus serves.
#include "testkit.h"

#include <QAccessible>
#include <QTranslator>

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

} // namespace

class TestAccessible : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        dir = std::make_unique<WorkDir>();
        window = make_window();
    }
    void cleanup() {
        window.reset();
        dir.reset();
    }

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
        row("label_current", label, "当前时间", "当前播放到的时间，时:分:秒.毫秒");
        row("label_length", label, "总时长", "视频的总时长，时:分:秒.毫秒");
        row("label_in_p", label, "入点时间", "入点所在的时间，时:分:秒.毫秒");
        row("label_out_p", label, "出点时间", "出点所在的时间，时:分:秒.毫秒");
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
    // translation of the window reaches the screen reader too.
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
        for (int i = 0; i < named.size(); ++i) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(named[i]);
            QCOMPARE(accessible->text(QAccessible::Name), QLatin1Char('[') + names[i] + ']');
            QCOMPARE(accessible->text(QAccessible::Description),
                     QLatin1Char('[') + descriptions[i] + ']');
        }
        QCoreApplication::removeTranslator(&translator);
        window->retranslateUi(window.get());
        QCOMPARE(
            QAccessible::queryAccessibleInterface(window->slider_trim)->text(QAccessible::Name),
            names[1]);
    }

  private:
    std::unique_ptr<WorkDir> dir;
    std::unique_ptr<MainWindow> window;
};

QTEST_MAIN(TestAccessible)
#include "tst_accessible.moc"
