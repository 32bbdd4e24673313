// The cue loop: one request slot looked at every poll, a rest after every cue that was played.

#include "accuracyfixture.h"
#include "plugins/accuracy/soundthread.h"
#include "plugins/devicelib/timings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using accuracy::TSoundThread;
using devicelib::Timings;

namespace {

// The rest that init gives to the tests. It has to be long enough for a test to act on the first
// played report while the rest is still running, and the time limits below are reckoned from it.
constexpr int PauseMs = 400;

// A sounds folder holding the files of the given cues (their contents do not matter here).
void putCues(const QTemporaryDir& dir, const QList<quint8>& cues)
{
    for (quint8 cue : cues) {
        // Names come from FileOf, so the folder matches what the thread looks for; a cue left out
        // of the list is a missing file.
        QFile f(dir.filePath(TSoundThread::FileOf(cue)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("RIFF");
    }
}

QString fileNameOf(const QList<QVariant>& report)
{
    return QFileInfo(report.at(0).toString()).fileName();
}

} // namespace

// The tests make requests with Play and judge the outcome by the played signal, whose first
// argument is the full path of the file, and by Destroyed for the ending.
class TestSound : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Timings() is shared by the whole program. Starting from the defaults before every test
        // function keeps the 20 s rest set by one test from reaching the next.
        Timings() = devicelib::TTimings{};
        Timings().SoundAfterCueMs = PauseMs;
    }
    void cleanupTestCase() { Timings() = devicelib::TTimings{}; }

    void cueFiles_data()
    {
        QTest::addColumn<int>("cue");
        QTest::addColumn<QString>("file");
        QTest::newRow("none") << int(accuracy::SOUND_NONE) << QString();
        QTest::newRow("complete") << int(accuracy::SOUND_COMPLETE) << "complete-success.wav";
        QTest::newRow("done") << int(accuracy::SOUND_DONE) << "init.wav";
        QTest::newRow("error") << int(accuracy::SOUND_ERROR) << "complete-unsuccess.wav";
        QTest::newRow("failure") << int(accuracy::SOUND_FAILURE) << "usw-error-failure.wav";
        QTest::newRow("warning") << int(accuracy::SOUND_WARNING) << "usw-error-warning.wav";
        // A number without a cue has to give an empty name, the same answer as SOUND_NONE.
        QTest::newRow("beyond the table") << 6 << QString();
    }
    void cueFiles()
    {
        QFETCH(int, cue);
        QFETCH(QString, file);
        QCOMPARE(TSoundThread::FileOf(quint8(cue)), file);
    }

    void twoRequestsWithinOnePollPlayOnlyTheSecond()
    {
        // The folder is declared before the thread, so it is destroyed after it and the files
        // outlast their user.
        QTemporaryDir dir;
        putCues(dir, {accuracy::SOUND_COMPLETE, accuracy::SOUND_ERROR});
        TSoundThread sound(dir.path());
        QSignalSpy played(&sound, &TSoundThread::played);
        sound.Play(accuracy::SOUND_COMPLETE);
        sound.Play(accuracy::SOUND_ERROR);
        QVERIFY(played.wait(fixture::ConditionWaitMs));
        // Waiting 400 + 200 = 600 ms outlasts the rest, so a first request that had been queued
        // instead of replaced would show up as a second report.
        QTest::qWait(PauseMs + 200);
        QCOMPARE(played.size(), 1);
        QCOMPARE(fileNameOf(played.first()), QStringLiteral("complete-unsuccess.wav"));
        QCOMPARE(played.first().at(0).toString(), dir.path() + "/complete-unsuccess.wav");
    }

    void requestDuringThePauseIsPlayedAfterIt()
    {
        QTemporaryDir dir;
        putCues(dir, {accuracy::SOUND_DONE, accuracy::SOUND_WARNING});
        TSoundThread sound(dir.path());
        QSignalSpy played(&sound, &TSoundThread::played);
        sound.Play(accuracy::SOUND_DONE);
        QVERIFY(played.wait(fixture::ConditionWaitMs));
        QElapsedTimer sinceFirst;
        // The clock starts when the test has seen the report, slightly after the rest may have
        // begun. Hence the 20 ms of tolerance: 380 ms is enough.
        sinceFirst.start();
        sound.Play(accuracy::SOUND_WARNING);
        QVERIFY(played.wait(fixture::ConditionWaitMs));
        QVERIFY2(sinceFirst.elapsed() >= PauseMs - 20, qPrintable(QString::number(sinceFirst.elapsed())));
        QCOMPARE(fileNameOf(played.at(1)), QStringLiteral("usw-error-warning.wav"));
    }

    // A rest of 20 s after a cue: a cue that comes within 10 s had none before it, however
    // loaded the machine.
    void missingFilePlaysNothingAndCostsNoPause()
    {
        Timings().SoundAfterCueMs = 20000;
        QTemporaryDir dir;
        putCues(dir, {accuracy::SOUND_COMPLETE});
        TSoundThread sound(dir.path());
        QSignalSpy played(&sound, &TSoundThread::played);
        sound.Play(accuracy::SOUND_FAILURE); // no such file
        // The thread needs time to look at the request for the missing file. Without this wait the
        // next Play would replace it in the slot and the test would prove nothing.
        QTest::qWait(120);
        QVERIFY(played.isEmpty());
        QElapsedTimer t;
        t.start();
        sound.Play(accuracy::SOUND_COMPLETE);
        QVERIFY(played.wait(fixture::ConditionWaitMs));
        QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
    }

    void endingDuringThePauseWaitsForItsEnd()
    {
        QTemporaryDir dir;
        putCues(dir, {accuracy::SOUND_DONE});
        TSoundThread sound(dir.path());
        QSignalSpy played(&sound, &TSoundThread::played);
        sound.Play(accuracy::SOUND_DONE);
        QVERIFY(played.wait(fixture::ConditionWaitMs));
        QElapsedTimer t;
        t.start();
        // The call has to block until the rest is over: at least 400 - 100 = 300 ms by this clock,
        // which started a little late.
        sound.TerminateAndWait();
        QVERIFY(sound.Destroyed());
        QVERIFY2(t.elapsed() >= PauseMs - 100, qPrintable(QString::number(t.elapsed())));
        // Once ended it takes no more requests.
        sound.Play(accuracy::SOUND_DONE);
        // Time for a request wrongly accepted after the end to be played and counted.
        QTest::qWait(150);
        QCOMPARE(played.size(), 1);
    }

    // Nothing was played, so there is no rest to sit out. Destroyed is checked straight after
    // Terminate, with no wait between them.
    void endingWhileIdleIsImmediate()
    {
        QTemporaryDir dir;
        TSoundThread sound(dir.path());
        sound.Terminate();
        QVERIFY(sound.Destroyed());
    }
};

// The waits in these tests run an event loop, which needs the application object this macro
// creates.
QTEST_MAIN(TestSound)
#include "tst_sound.moc"
