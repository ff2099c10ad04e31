// A screen reader that already runs when the program starts: accessibility is active before the
// process makes its first window, so Qt makes the controls' accessibility interfaces while the
// form is being built, not when a screen reader first asks.
#include "testkit.h"

#include <QAccessible>

#ifdef VIDEOTRIM_HAVE_QPA
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#endif

using namespace testkit;

namespace {

// The names that NameChanged updates of an object told a screen reader asking upon each one.
QMap<QObject*, QStringList> announced;

void record(QAccessibleEvent* event) {
    if (event->type() != QAccessible::NameChanged)
        return;
    if (QAccessibleInterface* accessible = event->accessibleInterface())
        announced[event->object()] << accessible->text(QAccessible::Name);
}

QString name_of(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

} // namespace

class TestAccessibleAtStart : public QObject, testkit::WindowInFolder {
    Q_OBJECT

  private slots:
    // Accessibility on as a running screen reader turns it on, with the updates taken in the
    // AT-SPI bridge's place; then the first window of the process.
    void initTestCase() {
#ifdef VIDEOTRIM_HAVE_QPA
        if (QPlatformAccessibility* platform =
                QGuiApplicationPrivate::platformIntegration()->accessibility())
            platform->setActive(true);
#endif
        QVERIFY2(QAccessible::isActive(), "no platform accessibility to turn on");
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
        QAccessible::installUpdateHandler(&record);
        open_window();
    }
    void cleanupTestCase() {
        close_window();
        QAccessible::installUpdateHandler(nullptr);
    }

    void time_labels_named_with_their_times_data() {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("name");
        QTest::newRow("label_current") << "label_current"
                                       << "当前时间 00:00:00.000";
        QTest::newRow("label_length") << "label_length"
                                      << "总时长 00:00:00.000";
        QTest::newRow("label_in_p") << "label_in_p"
                                    << "入点时间 00:00:00.000";
        QTest::newRow("label_out_p") << "label_out_p"
                                     << "出点时间 00:00:00.000";
    }
    void time_labels_named_with_their_times() {
        QFETCH(QString, object);
        QFETCH(QString, name);
        auto* label = window->findChild<QLabel*>(object);
        QVERIFY2(label, qPrintable(object));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
        QCOMPARE(accessible->text(QAccessible::Name), name);
        QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("00:00:00.000"));
    }

    // Each mark and each time of a playing video reaches the screen reader with its time.
    void changes_announced_with_their_times() {
        // What the form announced while it was being built is left out: no label showed a
        // time yet.
        announced.clear();
        QTest::mouseClick(window->btn_set_in, Qt::LeftButton);
        QCOMPARE(announced.value(window->label_in_p).value(0),
                 QStringLiteral("入点时间 -1:59:59.999"));
        QTest::mouseClick(window->btn_set_out, Qt::LeftButton);
        QCOMPARE(announced.value(window->label_out_p).value(0),
                 QStringLiteral("出点时间 -1:59:59.999"));

        open_through_dialog(*window, {place_video(dir->file(QStringLiteral("ten.mp4")))});
        QLabel* current = window->label_current;
        QVERIFY2(wait_until([&] { return announced.value(current).size() >= 2; }, 20000),
                 qPrintable(announced.value(current).join(QLatin1Char('\n'))));
        QVERIFY(wait_until([&] { return !announced.value(window->label_length).isEmpty(); }));
        for (QLabel* label : {current, window->label_length}) {
            const QStringList names = announced.value(label);
            const QString what = label->accessibleName() + QLatin1Char(' ');
            for (const QString& name : names)
                QVERIFY2(name.startsWith(what) && name.size() > what.size(), qPrintable(name));
            QCOMPARE(names.last(), name_of(label));
            QCOMPARE(names.last(), what + label->text());
        }
    }
};

QTEST_MAIN(TestAccessibleAtStart)
#include "tst_accessible_at_start.moc"
