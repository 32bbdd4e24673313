// Program start: the program-type dialog, the style, the style sheet, the title with the
// version, and the whole start run through to the main window or to the dialog's Escape.

#include "appfixture.h"

#include "app/kalveroapp.h"
#include "app/mainstyle.h"
#include "app/mainwindow.h"
#include "app/programtypeselector.h"
#include "kernel/pkernel.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QPushButton>
#include <QStyleFactory>
#include <QTimer>
#include <QTranslator>

#include <memory>

#include <csignal>

using namespace apptest;

namespace {

// Translates the main window's title, as a catalogue would.
class TitleCatalogue : public QTranslator
{
public:
    // A translator that has loaded no catalogue reports itself empty, and installing an empty one
    // sends no language change event. This one answers from code alone, so it has to say that it
    // is not empty.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        // The context is the class name that tr() passes along, so the same words used in another
        // class stay untranslated.
        if (QByteArray(context) == "MainWindow" && QByteArray(source) == "Morvane TALVO")
            return QStringLiteral("Morvane TALVO (de)");
        // A null string tells Qt that this translator has no entry, and the lookup goes on to the
        // next translator and finally to the source text.
        return QString();
    }
};

// Acts on the program-type dialog once it is up; then, when a main window comes, notes its
// title and program type and closes it.
struct StartDriver : QObject
{
    // Must be set before the dialog is found, because poll() calls it without a check and an empty
    // std::function throws.
    std::function<void(ProgramTypeSelector*)> onSelector;
    QString title;
    // Stays -1 when no main window was seen, which matches none of the program type codes.
    int programType = -1;
    bool sawMainWindow = false;

    // Has to be called before the program run, which blocks the test. The timer fires as soon as
    // an event loop runs, and that is then the loop of the dialog itself.
    void arm()
    {
        QTimer::singleShot(0, this, [this] { poll(); });
    }

    void poll()
    {
        // Runs inside the dialog's own event loop. The cast gives null both when no modal widget
        // is active and when it is of another class, and then the poll is repeated after 10 ms.
        if (auto* selector = qobject_cast<ProgramTypeSelector*>(QApplication::activeModalWidget())) {
            if (selector->isVisible()) {
                onSelector(selector);
                // Queued after the action, so the search for the main window starts once the
                // dialog has been answered. After an Escape no window comes, and the polling goes
                // on in whatever event loop runs next until the driver is destroyed, which cancels
                // its timers.
                QTimer::singleShot(0, this, [this] { pollWindow(); });
                return;
            }
        }
        QTimer::singleShot(10, this, [this] { poll(); });
    }

    void pollWindow()
    {
        // The main window is not modal, so it is looked for among the top-level widgets, and it
        // counts once it is visible.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* main = qobject_cast<MainWindow*>(w); main && main->isVisible()) {
                sawMainWindow = true;
                // Title and type are copied before the close, because the test compares them after
                // the run has returned and the window may be gone by then.
                title = main->windowTitle();
                programType = main->kernel()->workingParam()->image.ProgramType;
                main->close();
                return;
            }
        }
        QTimer::singleShot(10, this, [this] { pollWindow(); });
    }
};

// Creates the file or replaces its content, but does not create folders, so the parent folder must
// exist. The file is flushed and closed when f goes out of scope. A failed QVERIFY leaves this
// helper and not the calling test, though the test is still marked as failed.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class TestStart : public QObject
{
    Q_OBJECT

private slots:
    void selectorOffersTheSixProgramTypes();
    void selectorIndexGivesTheProgramTypeCode_data();
    void selectorIndexGivesTheProgramTypeCode();
    void styleSheetComesFromTheSkinFile_data();
    void styleSheetComesFromTheSkinFile();
    void mainStyleHasSmallIconsOf22Pixels();
    void titleCarriesTheVersion();
    void startRunsThroughToTheChosenMainWindow_data();
    void startRunsThroughToTheChosenMainWindow();
    void escapeInTheSelectorEndsWithoutSettings();
};

void TestStart::selectorOffersTheSixProgramTypes()
{
    ProgramTypeSelector s;
    QCOMPARE(s.objectName(), QStringLiteral("ProgramTypeSelector"));
    QCOMPARE(s.windowTitle(), QStringLiteral("Select program type"));
    QCOMPARE(s.size(), QSize(197, 105));
    const Qt::WindowFlags flags = s.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    auto* combo = s.findChild<QComboBox*>("programType");
    QVERIFY(combo);
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    QCOMPARE(items, (QStringList{"TALVO Pro", "RIV Ivez", "Quillet Demo", "IMU Demo", "MRU Demo", "Pellor Demo"}));
    // The first entry is preselected, so accepting the dialog untouched gives code 117.
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(s.programType(), 117);

    auto* buttons = s.findChild<QDialogButtonBox*>("buttonBox");
    QVERIFY(buttons);
    QCOMPARE(buttons->standardButtons(), QDialogButtonBox::StandardButtons(QDialogButtonBox::Ok));
    auto* grid = s.findChild<QGridLayout*>("gridLayout");
    QVERIFY(grid);
    QCOMPARE(grid->contentsMargins(), QMargins(15, 15, 15, 15));
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    // getItemPosition() fills in the cell of the button box. The point below is built as column,
    // then row, so (1, 2) means the second column of the third row.
    grid->getItemPosition(grid->indexOf(buttons), &row, &column, &rowSpan, &columnSpan);
    QCOMPARE(QPoint(column, row), QPoint(1, 2)); // between two spacers: centred
}

void TestStart::selectorIndexGivesTheProgramTypeCode_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("code");
    QTest::newRow("TALVO Pro") << 0 << 117;
    QTest::newRow("RIV Ivez") << 1 << 96;
    QTest::newRow("Quillet Demo") << 2 << 222;
    QTest::newRow("IMU Demo") << 3 << 60;
    QTest::newRow("MRU Demo") << 4 << 215;
    QTest::newRow("Pellor Demo") << 5 << 226;
}

// Checks the mapping twice, through the combo box of a dialog and through the static function, so
// the two cannot drift apart. Index 3, for instance, must give 60 both ways.
void TestStart::selectorIndexGivesTheProgramTypeCode()
{
    QFETCH(int, index);
    QFETCH(int, code);
    ProgramTypeSelector s;
    s.findChild<QComboBox*>("programType")->setCurrentIndex(index);
    QCOMPARE(s.programType(), code);
    QCOMPARE(ProgramTypeSelector::codeOfIndex(index), code);
}

void TestStart::styleSheetComesFromTheSkinFile_data()
{
    // Needed beside the bytes because a missing file and an empty one both have no bytes, yet give
    // different sheets.
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("sheet");

    QTest::newRow("missing file: built-in sheet")
        << false << QByteArray() << QStringLiteral("QTextEdit {font: 10pt \"Courier New\";}");
    QTest::newRow("empty file: empty sheet") << true << QByteArray() << QString();
    // E9 followed by a space is not valid UTF-8, so reading the file as UTF-8 would give a
    // replacement character where Latin-1 gives U+00E9.
    QTest::newRow("bytes read as Latin-1") << true << QByteArray("QLabel {color: red;} /* caf\xE9 */")
                                           << QStringLiteral("QLabel {color: red;} /* caf\u00E9 */");
}

void TestStart::styleSheetComesFromTheSkinFile()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, sheet);
    ProgramFolder folder;
    if (present)
        writeFile(folder.path("configs/skin.qss"), bytes);
    QCOMPARE(loadStyleSheet(folder.dir.path()), sheet);
}

void TestStart::mainStyleHasSmallIconsOf22Pixels()
{
    MainStyle style;
    // The factory hands over ownership of the style, hence the unique_ptr. Fusion serves as the
    // reference for the two metrics that must stay unchanged.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    QCOMPARE(style.pixelMetric(QStyle::PM_SmallIconSize), 22);
    QCOMPARE(style.pixelMetric(QStyle::PM_ToolBarIconSize), fusion->pixelMetric(QStyle::PM_ToolBarIconSize));
    QCOMPARE(style.pixelMetric(QStyle::PM_ButtonMargin), fusion->pixelMetric(QStyle::PM_ButtonMargin));
}

void TestStart::titleCarriesTheVersion()
{
    QCOMPARE(versionedTitle("Morvane TALVO"), QStringLiteral("Morvane TALVO v.2.0.40.192"));
}

void TestStart::startRunsThroughToTheChosenMainWindow_data()
{
    QTest::addColumn<int>("index"); // -1: accept without touching the combo box
    QTest::addColumn<bool>("translated");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("title");
    QTest::newRow("OK at once") << -1 << false << 117 << "Morvane TALVO v.2.0.40.192";
    QTest::newRow("IMU Demo") << 3 << false << 60 << "Morvane TALVO v.2.0.40.192";
    // The catalogue knows the bare title only, so this row passes when the title is translated
    // first and the version appended afterwards. With the version already in the source text the
    // lookup would find nothing.
    QTest::newRow("translated title") << 5 << true << 226 << "Morvane TALVO (de) v.2.0.40.192";
}

void TestStart::startRunsThroughToTheChosenMainWindow()
{
    QFETCH(int, index);
    QFETCH(bool, translated);
    QFETCH(int, code);
    QFETCH(QString, title);

    // Declared first so that the run takes its files from this folder and saves its settings
    // there. No skin file is written to it, which is why the built-in sheet is expected below.
    ProgramFolder folder;
    TitleCatalogue catalogue;
    if (translated)
        qApp->installTranslator(&catalogue);
    StartDriver driver;
    driver.onSelector = [index](ProgramTypeSelector* s) {
        if (index >= 0)
            s->findChild<QComboBox*>("programType")->setCurrentIndex(index);
        QTest::mouseClick(s->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok), Qt::LeftButton);
    };
    driver.arm();
    // Returns only after the driver has answered the dialog and closed the main window, so
    // everything the driver recorded is complete here.
    const int exitCode = runKalvero(*qApp);
    // Done ahead of the checks, because a failing QCOMPARE returns from the method at once. In
    // rows that installed nothing the call has no effect.
    qApp->removeTranslator(&catalogue);

    QCOMPARE(exitCode, 0);
    QVERIFY(driver.sawMainWindow);
    QCOMPARE(driver.programType, code);
    QCOMPARE(driver.title, title);
    QCOMPARE(qApp->styleSheet(), QStringLiteral("QTextEdit {font: 10pt \"Courier New\";}"));
    QCOMPARE(qApp->style()->pixelMetric(QStyle::PM_SmallIconSize), 22);
    // The main window saved the settings on its way out.
    QCOMPARE(folder.settingsSize(), qint64(3072));
    // The chosen type must reach the saved file as well as the kernel's working parameters.
    QCOMPARE(int(folder.readSettings().ProgramType), code);
}

void TestStart::escapeInTheSelectorEndsWithoutSettings()
{
    ProgramFolder folder;
    StartDriver driver;
    driver.onSelector = [](ProgramTypeSelector* s) { QTest::keyClick(s, Qt::Key_Escape); };
    driver.arm();
    // Started under a file-size limit, the program is not ended by the system at a write past it.
    const auto defaultAction = std::signal(SIGXFSZ, SIG_DFL);
    // The driver answers with Escape, and the run reports the cancelled dialog as -1, unlike the 0
    // of a run that reached the main window.
    QCOMPARE(runKalvero(*qApp), -1);
    // std::signal returns the previous handler, so this one call both shows that the run left the
    // signal ignored and puts back the action found before it.
    QVERIFY(std::signal(SIGXFSZ, defaultAction) == SIG_IGN);
    QVERIFY(!driver.sawMainWindow);
    QVERIFY(!QFile::exists(folder.settings()));

    // An old settings file stays as it was.
    writeFile(folder.settings(), QByteArray(3072, '\x5A'));
    // A second driver is needed because the first has finished with its dialog and now looks only
    // for a main window.
    StartDriver again;
    again.onSelector = [](ProgramTypeSelector* s) { QTest::keyClick(s, Qt::Key_Escape); };
    again.arm();
    QCOMPARE(runKalvero(*qApp), -1);
    QFile f(folder.settings());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The old file has the same size as saved settings, 3072 bytes, so the size alone could not
    // reveal a rewrite. Comparing the content does.
    QCOMPARE(f.readAll(), QByteArray(3072, '\x5A'));
}

QTEST_MAIN(TestStart)
#include "tst_app_start.moc"
