// The shell's small services: the font scaler's fitting, the cue chosen for each status word and
// the file it plays, the program folder and the plug-in file names.

#include "appfixture.h"

#include "app/cues.h"
#include "app/fontscaler.h"
#include "app/messagelogger.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QMap>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

using namespace apptest;

class TestServices : public QObject
{
    Q_OBJECT

private slots:
    void fitTakesTheFirstSizeThatFits_data();
    void fitTakesTheFirstSizeThatFits();
    void scalerFitsTwelveSizesInOrder();
    void scalerIsOneObjectForTheProgram();
    void statusWordChoosesItsCue_data();
    void statusWordChoosesItsCue();
    void completionChoosesItsCue();
    void cuesPlayFromTheSoundsFolderOrNotAtAll();
    void programFolderIsTheExecutablesUnlessOverridden();
    void pluginFileIsWhatQLibraryLoads();
    void messageLoggerLeavesTheMessageHandler();
};

void TestServices::fitTakesTheFirstSizeThatFits_data()
{
    QTest::addColumn<int>("nominal");
    QTest::addColumn<int>("limit");
    QTest::addColumn<double>("pixelsPerPoint");
    QTest::addColumn<int>("fitted");
    QTest::addColumn<QList<int>>("tried");

    QTest::newRow("fits at once") << 10 << 16 << 1.6 << 10 << QList<int>{10};
    QTest::newRow("17 pixels: 8 points next") << 10 << 16 << 1.7 << 8 << QList<int>{10, 8};
    QTest::newRow("steps of two: 14 never becomes 13") << 14 << 22 << 1.7 << 12 << QList<int>{14, 12};
    QTest::newRow("nominal 130") << 130 << 192 << 1.55 << 124 << QList<int>{130, 128, 126, 124};
    // Nothing fits: the loop ends at the smallest size of its sequence, never below 1 point.
    QTest::newRow("floor at 2") << 10 << 1 << 5.0 << 2 << QList<int>{10, 8, 6, 4, 2};
    QTest::newRow("floor at 1") << 11 << 1 << 5.0 << 1 << QList<int>{11, 9, 7, 5, 3, 1};
    QTest::newRow("limit 0 never loops") << 12 << 0 << 0.5 << 2 << QList<int>{12, 10, 8, 6, 4, 2};
}

void TestServices::fitTakesTheFirstSizeThatFits()
{
    QFETCH(int, nominal);
    QFETCH(int, limit);
    QFETCH(double, pixelsPerPoint);
    QFETCH(int, fitted);
    QFETCH(QList<int>, tried);

    QList<int> asked;
    const auto measure = [&](int points) {
        asked << points;
        return int(points * pixelsPerPoint + 0.5);
    };
    QCOMPARE(FontScaler::fit(nominal, limit, measure), fitted);
    QCOMPARE(asked, tried);
}

void TestServices::scalerFitsTwelveSizesInOrder()
{
    // A screen where every text is 1.7 pixels high per point.
    QList<int> asked;
    FontScaler scaler(nullptr, nullptr, [&asked](int points) {
        asked << points;
        return int(points * 1.7);
    });
    const QList<int> expected = {8, 10, 12, 14, 16, 18, 24, 26, 28, 34, 40, 112};
    for (int position = 1; position <= 12; ++position)
        QCOMPARE(scaler.size(position), expected.at(position - 1));
    QCOMPARE(scaler.size(0), 0);
    QCOMPARE(scaler.size(13), 0);
    QCOMPARE(scaler.sizeOfNominal(46), 40);
    QCOMPARE(scaler.sizeOfNominal(11), 11);
    QCOMPARE(asked.first(), 10); // in table order, from the nominal size
    QCOMPARE(asked.at(1), 8);
    QCOMPARE(asked.at(2), 12);
}

void TestServices::scalerIsOneObjectForTheProgram()
{
    auto* owner = new QObject;
    QPointer<FontScaler> s = FontScaler::instance(owner, nullptr);
    QVERIFY(s);
    QCOMPARE(s->parent(), owner);
    QObject other;
    QCOMPARE(FontScaler::instance(&other, nullptr), s.data());
    QCOMPARE(s->parent(), owner);
    for (int position = 1; position <= 12; ++position) {
        const int nominal = FontScaler::NominalSizes[size_t(position - 1)];
        QVERIFY(s->size(position) >= 1 && s->size(position) <= nominal);
        QCOMPARE((nominal - s->size(position)) % 2, 0);
    }
    delete owner;
    QVERIFY(!s);
    FontScaler* next = FontScaler::instance(&other, nullptr);
    QCOMPARE(next->parent(), &other);
}

void TestServices::statusWordChoosesItsCue_data()
{
    QTest::addColumn<int>("word");
    QTest::addColumn<QString>("cue");
    QTest::newRow("none") << 0x0000 << "";
    QTest::newRow("failure bit 0") << 0x0001 << "usw-error-failure.wav";
    QTest::newRow("failure bit 6") << 0x0040 << "usw-error-failure.wav";
    QTest::newRow("bit 7 alone") << 0x0080 << "";
    QTest::newRow("warning bit 8") << 0x0100 << "usw-error-warning.wav";
    QTest::newRow("warning bit 14") << 0x4000 << "usw-error-warning.wav";
    QTest::newRow("bit 15 alone") << 0x8000 << "";
    QTest::newRow("bits 7 and 15") << 0x8080 << "";
    QTest::newRow("failure and warning") << 0x0101 << "usw-error-failure.wav";
    QTest::newRow("all bits") << 0xFFFF << "usw-error-failure.wav";
}

void TestServices::statusWordChoosesItsCue()
{
    QFETCH(int, word);
    QFETCH(QString, cue);
    QCOMPARE(uswSoundFile(quint16(word)), cue);
    ProgramFolder folder;
    QStringList played;
    setCueObserver([&played](const QString& f) { played << f; });
    playUswSound(quint16(word));
    setCueObserver({});
    QCOMPARE(played, cue.isEmpty() ? QStringList() : QStringList{cue});
}

void TestServices::completionChoosesItsCue()
{
    ProgramFolder folder;
    QStringList played;
    setCueObserver([&played](const QString& f) { played << f; });
    playCompleteSound(true);
    playCompleteSound(false);
    playInitSound();
    setCueObserver({});
    QCOMPARE(played, (QStringList{"complete-success.wav", "complete-unsuccess.wav", "init.wav"}));
}

// A cue plays the file of its name from the program folder's "sounds/"; a missing file plays
// nothing and leaves nothing behind, and a file that does not load (or a machine without sound
// output) lets its player go by itself.
void TestServices::cuesPlayFromTheSoundsFolderOrNotAtAll()
{
    const auto players = [] {
        return QCoreApplication::instance()->findChildren<QSoundEffect*>(QString(), Qt::FindDirectChildrenOnly);
    };
    const auto sources = [&players] {
        QStringList paths;
        for (const QSoundEffect* e : players())
            paths << e->source().toLocalFile();
        return paths;
    };
    QTRY_VERIFY(players().isEmpty());
    ProgramFolder folder;

    // No "sounds" folder at all.
    playInitSound();
    playCompleteSound(true);
    QVERIFY(players().isEmpty());

    QDir(folder.dir.path()).mkpath("sounds");
    QVERIFY(QFile::copy(QStringLiteral(KALVERO_SOURCE_DIR "/resources/sounds/complete-success.wav"),
                        folder.path("sounds/complete-success.wav")));
    QFile junk(folder.path("sounds/init.wav"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a wave file");
    junk.close();
    // A file placed where a cue would be looked for by another name is not played.
    QVERIFY(QFile::copy(folder.path("sounds/complete-success.wav"), folder.path("complete-unsuccess.wav")));

    playCompleteSound(false);
    QVERIFY(players().isEmpty());
    playCompleteSound(true);
    playInitSound();
    playCompleteSound(true); // a second cue while the first may still play
    QCOMPARE(sources(), (QStringList{folder.path("sounds/complete-success.wav"), folder.path("sounds/init.wav"),
                                     folder.path("sounds/complete-success.wav")}));
    // Each player ends by itself: played, failed to load, or at the latest after its lifetime.
    QTRY_VERIFY_WITH_TIMEOUT(players().isEmpty(), 20000);
}

void TestServices::programFolderIsTheExecutablesUnlessOverridden()
{
    QCOMPARE(programFolder(), QCoreApplication::applicationDirPath());
    {
        ProgramFolder folder;
        QCOMPARE(programFolder(), folder.dir.path());
        overrideProgramFolder(folder.dir.path() + "/");
        QCOMPARE(programFolder(), folder.dir.path());
    }
    QCOMPARE(programFolder(), QCoreApplication::applicationDirPath());
}

void TestServices::pluginFileIsWhatQLibraryLoads()
{
    ProgramFolder folder;
    QCOMPARE(pluginFilePath("Embedded"), folder.dir.path() + "/plugins/libEmbedded.so");
    QCOMPARE(pluginFilePath("Accuracy"), folder.dir.path() + "/plugins/libAccuracy.so");
    // QLibrary, given the name without prefix and suffix, looks for exactly that file.
    folder.addPlugin("Embedded");
    QLibrary library(folder.path("plugins/Embedded"));
    QVERIFY(!library.load()); // an empty file is no library...
    QVERIFY2(library.errorString().contains("libEmbedded.so"), qPrintable(library.errorString())); // ...but the one tried
}

void TestServices::messageLoggerLeavesTheMessageHandler()
{
    const QtMessageHandler before = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(before);
    MessageLogger logger;
    logger.install();
    const QtMessageHandler after = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(after);
    QVERIFY(after == before);
}

QTEST_MAIN(TestServices)
#include "tst_app_services.moc"
