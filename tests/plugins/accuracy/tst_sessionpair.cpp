// A run recorded by the measuring thread is read back by the main program's own session code,
// like one of its recordings of output data format 0.

#include "accuracyfixture.h"
#include "convert/pconverter.h"
#include "plugins/accuracy/shtatthread.h"
#include "plugins/devicelib/timings.h"
#include "tests/support/simdevice.h"
#include "tests/support/simpacker.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestSessionPair : public QObject
{
    Q_OBJECT
private slots:
    void recordedRunReadsBackAsASession_data()
    {
        QTest::addColumn<int>("blockType");
        QTest::addColumn<int>("samples");
        QTest::newRow("basic start record") << 0 << 20;
        QTest::newRow("extended start record") << 1 << 20;
    }
    void recordedRunReadsBackAsASession()
    {
        QFETCH(int, blockType);
        QFETCH(int, samples);
        devicelib::Timings().StopRepeatPauseMs = 5;
        devicelib::Timings().CommandPauseMs = 10;
        QTemporaryDir dir;
        SimDevice dev;
        SimStream s = sim::formatStream(0, 500, 70, -1, blockType != 0);
        s.firstDelayMs = 60;
        s.firstAfterRead = true; // after the program has taken the acknowledgement
        dev.setStream(0x80, s);

        devicelib::TPrmData prm{};
        prm.Params.Period = 100;
        prm.Params.InitAlign_block_type = quint8(blockType);
        prm.OutputDataFormat = 0;
        prm.ProgramType = 117;
        devicelib::TSmallintMatrix m(17, std::vector<qint16>(std::size_t(samples)));
        accuracy::TTrevantShtatThread thread;
        thread.PrmData = &prm;
        thread.SerialName = dev.portName();
        thread.Data = &m;
        thread.WriteToFile = true;
        thread.WriteFilename = dir.filePath("run.bin");
        thread.start();
        // Not a spy on finished: it would be filled in the ending thread while this one reads it.
        QTRY_VERIFY_WITH_TIMEOUT(thread.isFinished(), fixture::ConditionWaitMs);
        QCOMPARE(thread.Stored(), samples);

        PConverter converter;
        QSignalSpy progress(&converter, &PConverter::positionChanged);
        QVERIFY(converter.convertBinToTxt(dir.filePath("run.bin")));
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(0).toInt(), samples);
        QCOMPARE(progress.last().at(1).toInt(), samples);
        QVERIFY(QFile::exists(dir.filePath("run.txt")));
    }
};

QTEST_GUILESS_MAIN(TestSessionPair)
#include "tst_sessionpair.moc"
