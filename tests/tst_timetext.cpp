// The time text: hours, minutes, seconds and milliseconds by floor division; the frame a time
// falls in, and where a frame step goes.
#include "logic/frame_step.h"
#include "logic/time_text.h"

#include <QtTest>

#include <limits>

class TestTimeText : public QObject {
    Q_OBJECT
  private slots:
    void time2hms_data();
    void time2hms();
    void frame_steps_data();
    void frame_steps();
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

void TestTimeText::frame_steps_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<qint64>("num");
    QTest::addColumn<qint64>("den");
    QTest::addColumn<int>("frames");
    QTest::addColumn<qint64>("frame");
    QTest::addColumn<qint64>("target");
    // The millisecond a mark on that frame holds: its start, rounded up.
    QTest::addColumn<qint64>("mark");
    QTest::newRow("25: forward from a frame's start")
        << qint64(2000) << qint64(25) << qint64(1) << 1 << qint64(50) << qint64(2060)
        << qint64(2000);
    QTest::newRow("25: last ms of a frame") << qint64(2039) << qint64(25) << qint64(1) << 1
                                            << qint64(50) << qint64(2060) << qint64(2000);
    QTest::newRow("25: back") << qint64(2000) << qint64(25) << qint64(1) << -1 << qint64(50)
                              << qint64(1980) << qint64(2000);
    QTest::newRow("25: back at the first frame")
        << qint64(10) << qint64(25) << qint64(1) << -1 << qint64(0) << qint64(20) << qint64(0);
    QTest::newRow("25: a time before the start")
        << qint64(-5000) << qint64(25) << qint64(1) << 1 << qint64(0) << qint64(60) << qint64(0);
    // Frame 30 of 29.97 starts at 1001 ms, frame 31 at 1034.3 ms.
    QTest::newRow("29.97: the ms before frame 30")
        << qint64(1000) << qint64(30000) << qint64(1001) << 1 << qint64(29) << qint64(1017)
        << qint64(968);
    QTest::newRow("29.97: forward from frame 30")
        << qint64(1001) << qint64(30000) << qint64(1001) << 1 << qint64(30) << qint64(1051)
        << qint64(1001);
    // Frame 100 starts at 3336.67 ms: 3.336 lies in frame 99.
    QTest::newRow("29.97: the middle of frame 100")
        << qint64(3353) << qint64(30000) << qint64(1001) << 1 << qint64(100) << qint64(3386)
        << qint64(3337);
    QTest::newRow("unknown rate: 25") << qint64(2000) << qint64(0) << qint64(0) << 1 << qint64(50)
                                      << qint64(2060) << qint64(2000);
}

void TestTimeText::frame_steps() {
    QFETCH(qint64, ms);
    QFETCH(qint64, num);
    QFETCH(qint64, den);
    QFETCH(int, frames);
    const FrameRate rate{num, den};
    QTEST(frame_at(ms, rate), "frame");
    QTEST(frame_step_target(ms, rate, frames), "target");
    QTEST(frame_time(ms, rate), "mark");
    QCOMPARE(frame_at(frame_time(ms, rate), rate), frame_at(ms, rate));
}

QTEST_GUILESS_MAIN(TestTimeText)
#include "tst_timetext.moc"
