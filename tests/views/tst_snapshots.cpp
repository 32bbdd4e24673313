// Snapshot pages and the "Snapshots" tab: the texts of a page, its scale, the JPEG of each new
// page (named from the page's own snapshot record, written only with file writing on, a write
// that fails reported and nothing else changed) and the tab's combo of snapshot numbers.

#include "app/mainwindow.h"
#include "app/programfolder.h"
#include "app/tabs.h"
#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"
#include "views/runtrevantfire.h"
#include "views/runtrevantfiretab.h"

#include "paintrecorder.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QMutexLocker>
#include <QPainter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// NaN stands for a target that was not set. It can't be mistaken for an angle: 0.0f is a real
// target and must print as "0.00°".
constexpr float none = std::numeric_limits<float>::quiet_NaN();

P_FireData fireRecord(int number, float heading, float pitch, float roll, float targetHeading, float targetPitch, float targetRoll)
{
    // Value initialisation zeroes the fields not assigned below, so two records with the same
    // arguments are alike.
    P_FireData f{};
    f.fireNo = number;
    // The number moves the seconds, so each record has a time of its own: number 1 gives 21:30:06,
    // number 3 gives 21:30:08. The time is local, and the image names expected below spell out the
    // same local time. Numbers above 54 would pass second 59 and make the time invalid.
    f.time = QDateTime(QDate(2026, 12, 12), QTime(21, 30, 5 + number)).toMSecsSinceEpoch();
    f.measuredHeading = heading;
    f.measuredPitch = pitch;
    f.measuredRoll = roll;
    f.heading = heading;
    // Kept 1.5 degrees off the measured heading, so a cell that took this field by mistake would
    // read 13.50° where 12.00° is expected.
    f.accMagHeading = heading + 1.5f;
    f.targetHeading = targetHeading;
    f.targetPitch = targetPitch;
    f.targetRoll = targetRoll;
    return f;
}

// The texts of the page in a given rectangle of the logical canvas.
QStringList textsAt(const QList<RunTrevantFire::Text>& texts, QRectF rect)
{
    QStringList out;
    for (const auto& t : texts)
        if (t.rect == rect)
            out << t.text;
    // Every match is returned, so comparing with a one-element list also proves that nothing else
    // is written in that rectangle, and an empty list proves the cell blank.
    return out;
}

// Compares whole texts, so "Target:" isn't found inside a longer text.
bool contains(const QList<RunTrevantFire::Text>& texts, const QString& text)
{
    for (const auto& t : texts)
        if (t.text == text)
            return true;
    return false;
}

} // namespace

// Each test puts a record into the kernel's data with setFire(), lets a tab or a page take it from
// there, and then looks at the page's texts, its pixels or the files in dataDir(). QTest calls
// init() and cleanup() around every test function and every data row, so no record, parameter or
// image passes from one to the next.
class TestSnapshots : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PKernel> m_kernel;

    // Ends in a slash because the tests append file names directly. The folder doesn't exist after
    // init(); noImageWithoutFileWriting() relies on that to show that nothing was made.
    QString dataDir() const { return m_dir->path() + QStringLiteral("/data/session/"); }
    void setFire(const P_FireData& f)
    {
        // Held for the whole assignment, so nobody who takes the same mutex sees half a record. It
        // is released on return, before a test calls the tab.
        QMutexLocker lock(m_kernel->data()->mutex());
        m_kernel->data()->fire = f;
    }
    QStringList images() const
    {
        // Sorted by name. The names begin with a zero-padded time, so the last entry is the latest
        // snapshot. A missing folder gives an empty list.
        return QDir(dataDir()).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // Comes after the temporary folder, since the data folder set next is a path inside it.
        m_kernel = std::make_unique<PKernel>();
        m_kernel->data()->setDataDir(dataDir());
        m_kernel->deviceParam()->image.recordEnabled = 1;
    }
    void cleanup()
    {
        // The kernel goes first, while its folder still exists; the QTemporaryDir then deletes the
        // folder with the images in it.
        m_kernel.reset();
        m_dir.reset();
    }

    void pageTexts_data()
    {
        // The rows below must stream their values in this order and with these exact types, hence
        // the f suffixes; QTest stores a plain string literal as a QString.
        QTest::addColumn<float>("measured");
        QTest::addColumn<float>("targetHeading");
        QTest::addColumn<float>("targetPitch");
        QTest::addColumn<float>("targetRoll");
        QTest::addColumn<QString>("measuredText");
        QTest::addColumn<QStringList>("targetCells");   // heading, pitch, roll; "" for none
        QTest::newRow("no targets") << 12.0f << none << none << none << "12.00°" << QStringList{"", "", ""};
        QTest::newRow("heading target only") << 12.0f << 15.5f << none << none << "12.00°" << QStringList{"15.50°", "", ""};
        QTest::newRow("roll target only") << 12.0f << none << none << -3.0f << "12.00°" << QStringList{"", "", "-3.00°"};
        QTest::newRow("all targets") << 12.0f << 0.0f << -1.25f << 2.5f << "12.00°" << QStringList{"0.00°", "-1.25°", "2.50°"};
        // A heading is rounded, then brought into 0.00..359.99.
        QTest::newRow("359.999 reads 0.00") << 359.999f << none << none << none << "0.00°" << QStringList{"", "", ""};
        // Both sides of the wrap in one row: 359.994 rounds to 359.99 and stays, while 359.999
        // rounds to 360.00 and becomes 0.00.
        QTest::newRow("359.994 reads 359.99") << 359.994f << 359.999f << none << none << "359.99°" << QStringList{"0.00°", "", ""};
        // -2.254 rounds to -2.25, and adding 360 gives 357.75.
        QTest::newRow("below north") << -2.254f << none << none << none << "357.75°" << QStringList{"", "", ""};
        // Signed angles keep their sign.
        QTest::newRow("negative pitch and roll") << 12.0f << none << -2.254f << -179.999f << "12.00°" << QStringList{"", "-2.25°", "-180.00°"};
        // A value that rounds to zero has no sign; one that does not keeps it.
        QTest::newRow("-0.004 reads as zero") << -0.004f << -0.004f << -0.0051f << none << "0.00°"
                                              << QStringList{"0.00°", "-0.01°", ""};
    }
    void pageTexts()
    {
        QFETCH(float, measured);
        QFETCH(float, targetHeading);
        QFETCH(float, targetPitch);
        QFETCH(float, targetRoll);
        QFETCH(QString, measuredText);
        QFETCH(QStringList, targetCells);
        const auto texts = RunTrevantFire::pageTexts(fireRecord(1, measured, 1.0f, -2.0f, targetHeading, targetPitch, targetRoll));
        QCOMPARE(textsAt(texts, {265, 50, 200, 70}), QStringList{measuredText});
        QCOMPARE(textsAt(texts, {460, 50, 200, 70}), QStringList{"1.00°"});
        QCOMPARE(textsAt(texts, {659, 50, 200, 70}), QStringList{"-2.00°"});
        // The heading appears a second time, in the grid of the system headings, and must read the
        // same there.
        QCOMPARE(textsAt(texts, {10, 405, 100, 24}), QStringList{measuredText});
        // The "Target:" label is expected as soon as one of the three cells has a text, and must
        // be absent when all are empty.
        const bool anyTarget = targetCells.join(QString()).size() > 0;
        QCOMPARE(contains(texts, QStringLiteral("Target:")), anyTarget);
        // In the order of targetCells: heading, pitch, roll. The rectangles repeat the page's
        // layout, so a cell moved there has to be moved here too.
        const QRectF cells[3] = {{265, 120, 200, 51}, {465, 120, 200, 51}, {665, 120, 200, 51}};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(textsAt(texts, cells[i]), targetCells[i].isEmpty() ? QStringList{} : QStringList{targetCells[i]});
        for (const char* label : {"Heading", "Pitch", "Roll", "Measured:", "System headings:", "TALVO", "Magnetic"})
            QVERIFY2(contains(texts, QLatin1String(label)), label);
    }

    // Whatever the machine's fonts, no text of the page runs past its box: "Measured:", at the
    // page's left edge, would touch the frame. A text too wide takes a smaller size.
    void pageTextsStayInsideTheirBoxes()
    {
        // Values with long texts: all three digits before the point and, for the signed angles, a
        // minus. As a heading, -179.99 reads 180.01°.
        const P_FireData f = fireRecord(7, -179.99f, -89.99f, -179.99f, 359.99f, -89.99f, -179.99f);
        RunTrevantFire page(f, m_kernel.get(), nullptr);
        const QList<RunTrevantFire::Text> texts = RunTrevantFire::pageTexts(f);
        // As large as the logical canvas, so the page is drawn at scale 1 and text widths compare
        // directly with the boxes.
        RecordingDevice device(QSize(RunTrevantFire::CanvasWidth, RunTrevantFire::CanvasHeight));
        {
            // The painter must end before the recorded texts are read, hence the block.
            QPainter p(&device);
            page.paintPage(&p, QSize(device.width(), device.height()));
        }
        const QList<DrawnText>& drawn = device.engine().texts;
        // Checked before the loop, which pairs the two lists by index.
        QCOMPARE(drawn.size(), texts.size());
        for (qsizetype i = 0; i < drawn.size(); ++i) {
            QCOMPARE(drawn[i].text, texts[i].text);
            // Measured against the recording device, because a font given in points takes its
            // pixel size from the device's resolution.
            const qreal advance = QFontMetricsF(drawn[i].font, &device).horizontalAdvance(drawn[i].text);
            QVERIFY2(advance <= texts[i].rect.width(),
                     qPrintable(QString("%1: %2 in a box of %3").arg(texts[i].text).arg(advance).arg(texts[i].rect.width())));
            // A centred or right-aligned text that is too wide would start left of its box. The
            // tiny allowance is for floating-point rounding.
            QVERIFY2(drawn[i].at.x() >= texts[i].rect.left() - 1e-9, qPrintable(texts[i].text));
        }
    }

    void pageScalesWithItsSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("scale");
        QTest::newRow("863 x 436") << QSize(863, 436) << 1;
        QTest::newRow("1726 x 872") << QSize(1726, 872) << 2;
        // Twice the width would allow scale 2, but 436 / 436 allows only 1, and the smaller of the
        // two counts.
        QTest::newRow("1726 x 436: the height decides") << QSize(1726, 436) << 1;
    }
    void pageScalesWithItsSize()
    {
        QFETCH(QSize, size);
        QFETCH(int, scale);
        RunTrevantFire page(fireRecord(1, 10, 0, 0, none, none, none), m_kernel.get(), nullptr);
        QImage image(size, QImage::Format_RGB32);
        // Red is not a colour of the page, so the white pixel asked for near the corner shows that
        // the page paints its own ground.
        image.fill(Qt::red);
        {
            QPainter p(&image);
            page.paintPage(&p, size);
        }
        const auto black = [&](int x, int y) { return qGray(image.pixel(x, y)) < 100; };
        // The frame: one pixel at the edges of the page, whatever the scale.
        QVERIFY(black(0, size.height() / 2) && black(size.width() - 1, size.height() / 2));
        QVERIFY(black(size.width() / 2, 0) && black(size.width() / 2, size.height() - 1));
        QCOMPARE(image.pixelColor(size.width() - 3, size.height() - 3), QColor(Qt::white));
        // The grid of the system headings: the rows at 372 and 402 and the column at 116 units.
        QVERIFY(black(60 * scale, 372 * scale) || black(60 * scale, 372 * scale - 1));
        // A line on the boundary between two pixel rows may land on either of them, so both are
        // accepted. At scale 2 that is row 804 or 803.
        QVERIFY(black(60 * scale, 402 * scale) || black(60 * scale, 402 * scale - 1));
        QVERIFY(black(116 * scale, 390 * scale) || black(116 * scale - 1, 390 * scale));
        // Halfway between the two rows there is no ink: they are lines, not a filled block.
        QVERIFY(!black(60 * scale, 387 * scale));
        // At scale 2 the row belongs at 744. Ink at 372 would mean that the grid had stayed at its
        // unscaled place.
        if (scale == 2)
            QVERIFY(!black(60, 372) && !black(60, 371));
    }

    void threeSnapshotsGiveThreePagesAndImages()
    {
        RunTrevantFireTab tab(m_kernel.get(), nullptr);
        for (int n = 1; n <= 3; ++n) {
            // The record must be in place before addFire(), which makes its page from what the
            // kernel holds at that moment.
            setFire(fireRecord(n, 10.0f * n, 1, 2, none, none, none));
            tab.addFire();
            const QString name = QStringLiteral("fire-2026-12-12-21-30-%1-no-%2.jpg").arg(5 + n, 2, 10, QLatin1Char('0')).arg(n);
            // Written about 100 ms later, not at once.
            QVERIFY(!QFile::exists(dataDir() + name));
            // The wait runs the event loop, without which the delayed save would not happen.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dataDir() + name), 2000);
            // One more file each time: no snapshot overwrites an earlier one.
            QCOMPARE(images().size(), n);
        }
        const RunTrevantFireTab::Form& ui = tab.form();
        QCOMPARE(ui.fireNoComboBox->count(), 3);
        QCOMPARE(ui.fireNoComboBox->itemText(0), QStringLiteral("1"));
        QCOMPARE(ui.fireNoComboBox->itemText(2), QStringLiteral("3"));
        QCOMPARE(ui.fireNoComboBox->currentIndex(), 2);
        QCOMPARE(ui.fires->currentIndex(), 2);
        QCOMPARE(qobject_cast<RunTrevantFire*>(ui.fires->currentWidget())->fire().fireNo, 3);

        // The image is the page: a JPEG of the page's size, white inside its black frame.
        QImageReader reader(dataDir() + images().last());
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        const QImage image = reader.read();
        QCOMPARE(image.size(), QSize(800, 400));
        // JPEG is lossy, so the frame and the ground are tested against limits, not exact colours.
        QVERIFY(qGray(image.pixel(0, 200)) < 60);
        QVERIFY(qGray(image.pixel(790, 200)) > 200);

        // Choosing the first number shows the first page again and writes nothing.
        emit ui.fireNoComboBox->activated(0);
        // The signal is emitted by hand because QComboBox sends activated only for a user's
        // choice, not when code sets the index.
        QCOMPARE(ui.fires->currentIndex(), 0);
        QCOMPARE(qobject_cast<RunTrevantFire*>(ui.fires->currentWidget())->fire().fireNo, 1);
        tab.saveFire();   // the newest page again: the same file
        QCOMPARE(images().size(), 3);
    }

    void imageIsNamedFromThePagesOwnRecord()
    {
        RunTrevantFireTab tab(m_kernel.get(), nullptr);
        setFire(fireRecord(1, 10, 0, 0, none, none, none));
        tab.addFire();
        // The data model moves on before the page is saved; the name stays the page's.
        setFire(fireRecord(2, 20, 0, 0, none, none, none));
        QTRY_COMPARE_WITH_TIMEOUT(images(), QStringList{QStringLiteral("fire-2026-12-12-21-30-06-no-1.jpg")}, 2000);
    }

    void twoSnapshotsWithin100msSaveBothPages()
    {
        RunTrevantFireTab tab(m_kernel.get(), nullptr);
        setFire(fireRecord(1, 10, 0, 0, none, none, none));
        tab.addFire();
        setFire(fireRecord(2, 20, 0, 0, none, none, none));
        tab.addFire();
        // No event loop runs between the two addFire() calls, so both saves are pending together;
        // the second must neither cancel nor replace the first.
        QTRY_COMPARE_WITH_TIMEOUT(images().size(), 2, 2000);
    }

    void noImageWithoutFileWriting()
    {
        m_kernel->deviceParam()->image.recordEnabled = 0;
        m_kernel->workingParam()->image.recordEnabled = 1;   // the device set decides
        RunTrevantFire page(fireRecord(1, 10, 0, 0, none, none, none), m_kernel.get(), nullptr);
        // With writing off there is nothing to do, which counts as success, not as a failed save.
        QVERIFY(page.saveImage());
        QVERIFY(!QDir(dataDir()).exists());
    }

    void unwritableFolderIsReportedAndThePageStays()
    {
        // A file where the data folder should be: the folder cannot be made.
        QFile blocker(m_dir->path() + QStringLiteral("/data"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Static, because a message handler is a plain function pointer: the lambda can't capture,
        // but it can use a static. It outlives the call, so it is cleared first.
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg)
                warnings << text;
        });
        RunTrevantFireTab tab(m_kernel.get(), nullptr);
        setFire(fireRecord(1, 10, 0, 0, none, none, none));
        tab.addFire();
        // The first warning comes from the delayed save. The direct call after it must return
        // false and add the second.
        QTRY_COMPARE_WITH_TIMEOUT(warnings.size(), 1, 2000);
        QVERIFY(!tab.newestFire()->saveImage());
        qInstallMessageHandler(previous);
        QCOMPARE(warnings.size(), 2);
        QVERIFY2(warnings.first().startsWith(QStringLiteral("Snapshot image not saved: the folder ")), qPrintable(warnings.first()));
        QCOMPARE(tab.form().fires->count(), 1);
        QCOMPARE(tab.form().fireNoComboBox->count(), 1);
        QCOMPARE(tab.form().fires->currentWidget(), tab.newestFire());
        QVERIFY(QFileInfo(blocker.fileName()).isFile());
        // Still an empty file: the failed saves neither replaced it nor wrote into it.
        QCOMPARE(blocker.size(), 0);
    }

    void tabsOpenTheSnapshotsPage()
    {
        QTemporaryDir folder;
        // Set before the main window is built and taken back only after the inner block has
        // destroyed it, so the window has the temporary folder for its whole life.
        overrideProgramFolder(folder.path());
        {
            MainWindow w(117);
            w.kernel()->deviceParam()->image.recordEnabled = 0;
            {
                QMutexLocker lock(w.kernel()->data()->mutex());
                w.kernel()->data()->fire = fireRecord(1, 10, 0, 0, none, none, none);
            }
            w.tabs()->showRunTrevantFireTab();
            auto* tab = qobject_cast<RunTrevantFireTab*>(w.tabs()->pageOfKind(Tabs::RunTrevantFire));
            QVERIFY(tab);
            QCOMPARE(w.tabs()->currentWidget(), tab);
            QCOMPARE(tab->form().fireNoComboBox->count(), 1);
            {
                // The block ends the lock before the tab code runs on this same thread, where a
                // mutex still held could block it.
                QMutexLocker lock(w.kernel()->data()->mutex());
                w.kernel()->data()->fire = fireRecord(2, 10, 0, 0, none, none, none);
            }
            w.tabs()->showRunTrevantFireTab();
            // The second call reuses the open tab and adds a page to it, so number 2 stands at
            // index 1.
            QCOMPARE(w.tabs()->pageOfKind(Tabs::RunTrevantFire), tab);
            QCOMPARE(tab->form().fireNoComboBox->itemText(1), QStringLiteral("2"));
            // Only saves a picture for viewing when the variable names a folder; nothing is
            // checked here.
            if (!qEnvironmentVariableIsEmpty("KALVERO_SHOTS")) {
                tab->resize(1000, 560);
                tab->newestFire()->grab().save(qEnvironmentVariable("KALVERO_SHOTS") + QStringLiteral("/snapshot-page.png"));
            }
        }
        overrideProgramFolder(QString());
    }
};

// Supplies main() with an application object. The .moc include after it is needed because a class
// with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestSnapshots)
#include "tst_snapshots.moc"
