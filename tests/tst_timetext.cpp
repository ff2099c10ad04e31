// The time text: hours, minutes, seconds and milliseconds by floor division.
#include "logic/time_text.h"

#include <QtTest>

#include <limits>

class TestTimeText : public QObject {
    Q_OBJECT
  private slots:
    void time2hms_data();
    void time2hms();
};

void TestTimeText::time2hms_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << qint64(0) << "00:00:00.000";
    QTest::newRow("one ms") << qint64(1) << "00:00:00.001";
    QTest::newRow("last ms of 100 s") << qint64(99999) << "00:01:39.999";
    QTest::newRow("every field") << qint64(3723004) << "01:02:03.004";
    QTest::newRow("one hour") << qint64(3600000) << "01:00:00.000";
    QTest::newRow("99 h 59 min") << qint64(359999999) << "99:59:59.999";
    QTest::newRow("100 h") << qint64(360000000) << "100:00:00.000";
    QTest::newRow("1000 h") << qint64(3600000000) << "1000:00:00.000";
    QTest::newRow("1e15 ms") << qint64(1000000000000000) << "277777777:46:40.000";
    QTest::newRow("minus one ms") << qint64(-1) << "-1:59:59.999";
    QTest::newRow("minus 5 s") << qint64(-5000) << "-1:59:55.000";
    QTest::newRow("minus one hour") << qint64(-3600000) << "-1:00:00.000";
    QTest::newRow("one ms before minus one hour") << qint64(-3600001) << "-2:59:59.999";
    QTest::newRow("minus a year") << qint64(-31536000000) << "-8760:00:00.000";
    QTest::newRow("int64 max") << std::numeric_limits<qint64>::max() << "2562047788015:12:55.807";
    QTest::newRow("int64 min") << std::numeric_limits<qint64>::min() << "-2562047788016:47:04.192";
}

void TestTimeText::time2hms() {
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(::time2hms(ms), text);
}

QTEST_GUILESS_MAIN(TestTimeText)
#include "tst_timetext.moc"
