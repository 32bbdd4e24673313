// Pictures of the angle window's pages: which pages per tested angle, the file names with a fixed
// clock, files that load back at the window's size, and a folder that cannot be written.

#include "plugins/accuracy/snapshots.h"
#include "plugins/devicelib/helpers.h"
#include "tests/support/fulldisk.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using accuracy::DistinctFileName;
using accuracy::SnapshotBaseName;
using accuracy::SnapshotPictures;
using accuracy::TakeSnapshots;
using accuracy::TSnapshotWindow;

namespace {

// A window with six pages, each showing its number, and the record of what was asked of it.
struct PagesWindow
{
    // Declared before pages because members are initialised in order and the tab widget takes this
    // window as its parent. The window owns its child widgets, so nothing here is deleted by hand.
    QWidget window;
    QTabWidget* pages = new QTabWidget(&window);
    QStringList names;
    // Receives one entry per callback, in call order, so a test can check the sequence as well as
    // the set of calls.
    QStringList log;

    explicit PagesWindow(QStringList deviceNames)
        : names(std::move(deviceNames))
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(pages);
        // Tabs are added in order, so a tab's index equals its page number and ShowPage can pass
        // the number straight to setCurrentIndex. Six tabs are needed because the coil picture is
        // page 5.
        for (int p = 0; p < 6; ++p)
            pages->addTab(new QLabel(QStringLiteral("page %1").arg(p)), QString::number(p));
        window.resize(320, 200);
        window.show();
    }

    // The callbacks capture this and the target holds a pointer to window, so this object must
    // outlive the returned value.
    TSnapshotWindow target()
    {
        TSnapshotWindow t;
        t.Window = &window;
        t.DeviceCount = int(names.size());
        t.SelectDevice = [this](int i) {
            log << QStringLiteral("device %1").arg(i);
            return names[i];
        };
        t.ShowPage = [this](int page) {
            log << QStringLiteral("page %1").arg(page);
            pages->setCurrentIndex(page);
        };
        return t;
    }
};

// Sorted by name, not by the order of saving, so expected lists must be sorted too: a roll run
// saves -R first, yet -P is listed first.
QStringList jpgFiles(const QString& path)
{
    return QDir(path).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
}

} // namespace

class TstSnapshots : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and data row, even a failed one. That keeps a
    // fixed clock from reaching the next test, including one whose lambda refers to a local
    // variable that is gone.
    void cleanup() { devicelib::SetClock({}); }
    void picturesPerTestedAngle_data();
    void picturesPerTestedAngle();
    void baseNameIsSafeForAFile_data();
    void baseNameIsSafeForAFile();
    void twinDevicesKeepTheirOwnPictures();
    void picturesOfEveryDeviceLoadBack();
    void timeIsTakenAnewForEachDevice();
    void unwritableFolderFailsOnceAndTriesEveryPicture();
    void fullDiskKeepsTheEarlierPicturesAndSaysWhy();
};

void TstSnapshots::picturesPerTestedAngle_data()
{
    QTest::addColumn<int>("setPoint");
    QTest::addColumn<bool>("woIncl");
    QTest::addColumn<QString>("pictures"); // page:suffix in order

    QTest::newRow("heading") << 1 << false << QStringLiteral("0:-H");
    QTest::newRow("heading with coils") << 1 << true << QStringLiteral("0:-H 5:-HwoI");
    QTest::newRow("pitch") << 2 << false << QStringLiteral("0:-P 1:-R");
    QTest::newRow("roll") << 3 << false << QStringLiteral("0:-R 1:-P");
    // The tab stays shown when the tested angle changes later.
    QTest::newRow("pitch with the coil tab") << 2 << true << QStringLiteral("0:-P 5:-HwoI 1:-R");
}

void TstSnapshots::picturesPerTestedAngle()
{
    QFETCH(int, setPoint);
    QFETCH(bool, woIncl);
    QFETCH(QString, pictures);

    QStringList got;
    for (const auto& p : SnapshotPictures(setPoint, woIncl))
        got << QStringLiteral("%1:%2").arg(p.Page).arg(p.Suffix);
    // Comparing the joined text checks the order too: "0:-P 5:-HwoI 1:-R" needs the coil page
    // between the other two.
    QCOMPARE(got.join(QLatin1Char(' ')), pictures);
}

void TstSnapshots::baseNameIsSafeForAFile_data()
{
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("plain") << QStringList{"A1"} << QStringList{"/d/A1-2016-03-03-09-05"};
    // Each unsafe character becomes one underscore: the blank gives one, and the slash, two dots
    // and slash give the four before x.
    QTest::newRow("blank and slash") << QStringList{"No Name/../x"} << QStringList{"/d/No_Name____x-2016-03-03-09-05"};
    QTest::newRow("empty") << QStringList{QString()} << QStringList{"/d/-2016-03-03-09-05"};
    // The number counts uses of the same name, so the B2 in between does not disturb it and the
    // third A1 becomes A1_3.
    QTest::newRow("twins and a third of the name")
        << QStringList{"A1", "A1", "B2", "A1"}
        << QStringList{"/d/A1-2016-03-03-09-05", "/d/A1_2-2016-03-03-09-05", "/d/B2-2016-03-03-09-05",
                       "/d/A1_3-2016-03-03-09-05"};
    // The second A1 has already taken A1_2, so the device really called A1_2 must move on to
    // A1_2_2.
    QTest::newRow("a name that looks like a suffix")
        << QStringList{"A1", "A1", "A1_2"}
        << QStringList{"/d/A1-2016-03-03-09-05", "/d/A1_2-2016-03-03-09-05", "/d/A1_2_2-2016-03-03-09-05"};
    // Both captions turn into A_1, so a clash has to be looked for after the replacement, not
    // among the raw captions.
    QTest::newRow("equal once made safe")
        << QStringList{"A 1", "A/1"} << QStringList{"/d/A_1-2016-03-03-09-05", "/d/A_1_2-2016-03-03-09-05"};
}

void TstSnapshots::baseNameIsSafeForAFile()
{
    QFETCH(QStringList, captions);
    QFETCH(QStringList, names);
    // Shared by all captions of a row, since this set is how DistinctFileName learns which names
    // were given out before.
    QSet<QString> taken;
    QStringList got;
    for (const QString& caption : captions)
        got << SnapshotBaseName(QStringLiteral("/d/"), DistinctFileName(caption, &taken),
                                QDateTime(QDate(2016, 3, 3), QTime(9, 5, 59)));
    // The time passed in is 09:05:59 and the names end in 09-05: seconds are dropped, not rounded
    // up.
    QCOMPARE(got, names);
}

// Two devices of one name keep their own pictures.
void TstSnapshots::twinDevicesKeepTheirOwnPictures()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    devicelib::SetClock([] { return QDateTime(QDate(2016, 3, 3), QTime(9, 5, 30)); });
    PagesWindow w({QStringLiteral("A1"), QStringLiteral("A1")});
    // The folder is put directly in front of the file name, so it must end with a slash. An empty
    // result means that no picture failed.
    QCOMPARE(TakeSnapshots(w.target(), dir.path() + QLatin1Char('/'), 1, false), QString());
    QCOMPARE(jpgFiles(dir.path()), (QStringList{"A1-2016-03-03-09-05-H.jpg", "A1_2-2016-03-03-09-05-H.jpg"}));
}

void TstSnapshots::picturesOfEveryDeviceLoadBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString data = dir.path() + QStringLiteral("/data/"); // made when missing
    devicelib::SetClock([] { return QDateTime(QDate(2016, 3, 3), QTime(9, 5, 30)); });
    PagesWindow w({QStringLiteral("A1"), QStringLiteral("A2")});

    QCOMPARE(TakeSnapshots(w.target(), data, 3, false), QString());
    QCOMPARE(jpgFiles(data), (QStringList{"A1-2016-03-03-09-05-P.jpg", "A1-2016-03-03-09-05-R.jpg",
                                          "A2-2016-03-03-09-05-P.jpg", "A2-2016-03-03-09-05-R.jpg"}));
    // Each device is selected before its pages are shown, and its pages are finished before the
    // next device is selected.
    QCOMPARE(w.log, (QStringList{"device 0", "page 0", "page 1", "device 1", "page 0", "page 1"}));
    for (const QString& f : jpgFiles(data)) {
        const QImage image(data + f);
        QVERIFY2(!image.isNull(), qPrintable(f));
        QCOMPARE(image.size(), w.window.size());
    }
    // The page shown decides the picture: page 0 and page 1 differ.
    const QImage r(data + QStringLiteral("A1-2016-03-03-09-05-R.jpg"));
    const QImage p(data + QStringLiteral("A1-2016-03-03-09-05-P.jpg"));
    // Only inequality is checked, because JPEG is lossy and exact pixels cannot be expected. Equal
    // pictures would mean the page was not switched before the second one was taken.
    QVERIFY(r != p);
}

void TstSnapshots::timeIsTakenAnewForEachDevice()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    int calls = 0;
    // Each reading moves the clock on by a minute. The expected names hold 09-05 for both A1
    // pictures and 09-06 for both A2 pictures, so the time must be read exactly once per device.
    devicelib::SetClock([&calls] { return QDateTime(QDate(2016, 3, 3), QTime(9, 5 + calls++, 0)); });
    PagesWindow w({QStringLiteral("A1"), QStringLiteral("A2")});

    QCOMPARE(TakeSnapshots(w.target(), dir.path() + QLatin1Char('/'), 1, true), QString());
    QCOMPARE(jpgFiles(dir.path()), (QStringList{"A1-2016-03-03-09-05-H.jpg", "A1-2016-03-03-09-05-HwoI.jpg",
                                                "A2-2016-03-03-09-06-H.jpg", "A2-2016-03-03-09-06-HwoI.jpg"}));
}

void TstSnapshots::unwritableFolderFailsOnceAndTriesEveryPicture()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A folder below a plain file can be neither made nor written, whoever runs the test.
    QFile blocker(dir.path() + QStringLiteral("/file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString data = blocker.fileName() + QStringLiteral("/data/");
    // No clock is set here, so the checks below look only at parts of the message that do not
    // depend on the time.
    PagesWindow w({QStringLiteral("A1"), QStringLiteral("A2")});

    const QString failure = TakeSnapshots(w.target(), data, 2, false);
    QVERIFY(failure.contains(QStringLiteral("A1-")));
    QVERIFY2(failure.contains(QStringLiteral("-P.jpg\" (")) && failure.endsWith(QStringLiteral(").")), qPrintable(failure));
    // All four pictures were attempted although the first had already failed.
    QCOMPARE(w.log, (QStringList{"device 0", "page 0", "page 1", "device 1", "page 0", "page 1"}));
}

// On a full disk every picture is tried, each earlier picture of a name keeps its bytes, no file
// is left behind, and the failure names the first picture and says why.
void TstSnapshots::fullDiskKeepsTheEarlierPicturesAndSaysWhy()
{
    FullFileSystem full(256 * 1024);
    // Where the small file system cannot be mounted, the test is skipped with the reason instead
    // of failing.
    if (!full.mounted())
        QSKIP(qPrintable(full.why()));
    const QDateTime at(QDate(2026, 5, 6), QTime(7, 8));
    devicelib::SetClock([at] { return at; });
    const QString data = full.path() + QStringLiteral("/data/");
    QVERIFY(QDir().mkpath(data));
    PagesWindow w({QStringLiteral("A1")});
    const QStringList names = jpgFiles(data);
    QVERIFY(names.isEmpty());
    // Built from the same time as the clock returns, so the files written below have exactly the
    // names TakeSnapshots will use.
    const QString base = SnapshotBaseName(data, QStringLiteral("A1"), at);
    QStringList earlier;
    for (const auto& p : SnapshotPictures(2, false)) {
        QFile f(base + p.Suffix + QStringLiteral(".jpg"));
        // 18 is the length of the text, so a short write fails here. The file closes at the end of
        // each pass, which puts its bytes on the disk before it is filled.
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("an earlier picture") == 18);
        earlier << QFileInfo(f).fileName();
    }
    earlier.sort();
    QVERIFY(full.fill());
    const QString failure = TakeSnapshots(w.target(), data, 2, false);
    devicelib::SetClock({});
    QVERIFY2(failure.startsWith(QStringLiteral("Cannot create file \"") + QDir::toNativeSeparators(base)), qPrintable(failure));
    QVERIFY2(failure.endsWith(QStringLiteral("(No space left on device).")), qPrintable(failure));
    QCOMPARE(jpgFiles(data), earlier);
    // Lists hidden files and every extension, so a leftover temporary file that the *.jpg filter
    // misses would show up.
    QCOMPARE(QDir(data).entryList(QDir::Files | QDir::Hidden), earlier);
    for (const QString& name : std::as_const(earlier)) {
        QFile f(data + name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("an earlier picture"));
    }
}

// The tests show real widgets, so they need the application object this macro creates; the guiless
// variant would not do.
QTEST_MAIN(TstSnapshots)
#include "tst_snapshots.moc"
