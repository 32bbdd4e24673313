// The option dialogs as the program opens them (at the size they give themselves, in the
// program's style) on the parameter sets of the screenshot programs: in every program type and on
// every tab page no combo box has an item wider than the room the box gives its text, and the
// devices options end where their tabs and buttons end. Fonts differ between machines, so every
// width is measured on the widgets themselves.

#include "support/recordingdialoghost.h"

#include "app/kalveroapp.h"
#include "app/mainstyle.h"
#include "kernel/pkernel.h"
#include "options/optionscorrection.h"
#include "options/optionsdevices.h"
#include "options/optionsform.h"
#include "options/optionsmagclb.h"
#include "options/optionsmagneticdisturbance.h"
#include "options/optionsmessage.h"
#include "options/optionsmultimodes.h"
#include "options/optionsrollingcompensation.h"
#include "options/optionssensors.h"
#include "options/optionsshotshockdetection.h"
#include "options/optionstest.h"
#include "options/optionsvrsensor.h"
#include "options/parampreset.h"
#include "options/screens/screensamples.h"
#include "params/pparam.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>

namespace {

// Each dialog, the screenshot sample it opens on, and how it is made (through the host where
// it needs one).
enum class Sample { Devices, Settings, Sensors, Algorithms };
struct DialogRow
{
    const char *name;
    Sample sample;
    std::function<QDialog *(RecordingDialogHost *, PParam *)> make;
};
const QList<DialogRow> &dialogs()
{
    static const QList<DialogRow> rows = {
        {"OptionsDevices", Sample::Devices, [](RecordingDialogHost *h, PParam *) { return new OptionsDevices(h->kernel(), h); }},
        {"OptionsTest", Sample::Settings, [](RecordingDialogHost *h, PParam *) { return new OptionsTest(h); }},
        {"ParamPreset", Sample::Settings, [](RecordingDialogHost *h, PParam *) { return new ParamPreset(h); }},
        {"OptionsSensors", Sample::Sensors, [](RecordingDialogHost *, PParam *p) { return new OptionsSensors(p, nullptr); }},
        {"OptionsMagClb", Sample::Sensors, [](RecordingDialogHost *, PParam *p) { return new OptionsMagClb(p, nullptr); }},
        {"OptionsCorrection", Sample::Algorithms,
         [](RecordingDialogHost *, PParam *p) { return new OptionsCorrection(p, nullptr); }},
        {"OptionsMagneticDisturbance", Sample::Algorithms,
         [](RecordingDialogHost *, PParam *p) { return new OptionsMagneticDisturbance(p, nullptr); }},
        {"OptionsMultimodes", Sample::Algorithms,
         [](RecordingDialogHost *, PParam *p) { return new OptionsMultimodes(p, nullptr); }},
        {"OptionsRollingCompensation", Sample::Algorithms,
         [](RecordingDialogHost *, PParam *p) { return new OptionsRollingCompensation(p, nullptr); }},
        {"OptionsShotShockDetection", Sample::Algorithms,
         [](RecordingDialogHost *, PParam *p) { return new OptionsShotShockDetection(p, nullptr); }},
        {"OptionsVrSensor", Sample::Algorithms,
         [](RecordingDialogHost *, PParam *p) { return new OptionsVrSensor(p, nullptr); }},
    };
    return rows;
}

// A dialog opened on its screenshot sample of a program type and shown as the program shows it.
struct Opened
{
    RecordingDialogHost host;
    std::unique_ptr<QDialog> dialog;

    Opened(const QByteArray &name, quint8 type, bool beyond = false)
    {
        const auto row = std::find_if(dialogs().begin(), dialogs().end(),
                                      [&](const DialogRow &r) { return name == r.name; });
        Q_ASSERT(row != dialogs().end());
        PParam *set = host.kernel()->workingParam();
        switch (row->sample) {
        case Sample::Devices: screensamples::fillDevices(set->image, type); break;
        case Sample::Settings: screensamples::fillSettings(*set, type); break;
        case Sample::Sensors: screensamples::fillSensors(*set, type); break;
        case Sample::Algorithms: set->image = screensamples::fillAlgorithms(type); break;
        }
        if (beyond)
            screensamples::putBeyond(set->image);
        dialog.reset(row->make(&host, set));
        dialog->show();
        QApplication::processEvents();
    }
};

// The room a combo box gives the text of its current item: its edit field, less the pixel the
// style leaves on each side.
int textRoom(const QComboBox *combo)
{
    const QStyleOptionComboBox option = optionsform::comboStyleOption(combo);
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    return field.width() - 2;
}

// Items of the visible combo boxes that are wider than their boxes' room, as "box 'item' needs
// n px, has m".
QStringList clippedItems(const QDialog *dialog)
{
    QStringList out;
    for (const QComboBox *combo : dialog->findChildren<QComboBox *>()) {
        if (!combo->isVisible())
            continue;
        const int room = textRoom(combo);
        for (int i = 0; i < combo->count(); ++i) {
            const int needed = combo->fontMetrics().horizontalAdvance(combo->itemText(i));
            if (needed > room)
                out << QStringLiteral("%1 '%2' needs %3 px, has %4")
                           .arg(combo->objectName(), combo->itemText(i))
                           .arg(needed)
                           .arg(room);
        }
    }
    return out;
}

// Visible spin, date and time boxes whose text is wider than their edit field, as "box 'text'
// needs n px, has m".
QStringList clippedTexts(const QDialog *dialog)
{
    QStringList out;
    for (const QAbstractSpinBox *box : dialog->findChildren<QAbstractSpinBox *>()) {
        const auto *line = box->findChild<QLineEdit *>();
        if (!box->isVisible() || !line)
            continue;
        // A line edit leaves two pixels on each side of its text.
        const QMargins m = line->textMargins();
        const int room = line->contentsRect().width() - m.left() - m.right() - 4;
        const int needed = line->fontMetrics().horizontalAdvance(line->text());
        if (needed > room)
            out << QStringLiteral("%1 '%2' needs %3 px, has %4").arg(box->objectName(), line->text()).arg(needed).arg(room);
    }
    return out;
}

} // namespace

class TestOptionsLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QApplication::setStyle(new MainStyle);
        OptionsTest::setPortLister(&screensamples::ports);
        setOptionsMessageHandler([](QWidget *, const QString &, const QString &) {});
    }
    void cleanupTestCase()
    {
        OptionsTest::setPortLister({});
        setOptionsMessageHandler({});
    }

    void noComboItemIsClipped_data()
    {
        QTest::addColumn<QByteArray>("dialog");
        QTest::addColumn<int>("type");
        for (const DialogRow &d : dialogs())
            for (const auto &t : screensamples::kProgramTypes)
                QTest::addRow("%s %s", d.name, t.name) << QByteArray(d.name) << int(t.code);
    }
    void noComboItemIsClipped()
    {
        QFETCH(QByteArray, dialog);
        QFETCH(int, type);
        Opened opened(dialog, quint8(type));
        QStringList clipped;
        screensamples::walkPages(opened.dialog.get(), QString::fromLatin1(dialog), [&](const QString &page) {
            for (const QString &c : clippedItems(opened.dialog.get()))
                clipped << page + QLatin1String(": ") + c;
        });
        clipped.removeDuplicates();
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
    }

    // Values beyond the boxes (widened to show them) and erased memory ("not set"): every box
    // shows its whole text, on every page.
    void noBoxTextIsClippedBeyondTheRanges_data()
    {
        QTest::addColumn<QByteArray>("dialog");
        for (const DialogRow &d : dialogs())
            QTest::addRow("%s", d.name) << QByteArray(d.name);
    }
    void noBoxTextIsClippedBeyondTheRanges()
    {
        QFETCH(QByteArray, dialog);
        Opened opened(dialog, 117, true);
        QStringList clipped;
        screensamples::walkPages(opened.dialog.get(), QString::fromLatin1(dialog), [&](const QString &page) {
            for (const QString &c : clippedTexts(opened.dialog.get()))
                clipped << page + QLatin1String(": ") + c;
        });
        clipped.removeDuplicates();
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
    }

    // A box holding a value beyond its range, or finer than it shows, stands out from the boxes
    // beside it (its field's background), also under the program's style sheet; "not set" does not.
    void valuesBeyondTheRangeStandOut_data()
    {
        QTest::addColumn<QByteArray>("dialog");
        QTest::addColumn<QString>("marked");
        QTest::addColumn<QString>("plain");
        QTest::newRow("sensors") << QByteArray("OptionsSensors") << "B_c_11" << "N_c_01 N_c_00";
        QTest::newRow("multimodes") << QByteArray("OptionsMultimodes") << "T_limit_maxsw" << "koef_otkl T_limit_minsw";
        QTest::newRow("magnetometers calibration") << QByteArray("OptionsMagClb") << "ClbMagDispThreshold" << "T_H";
        // 45.37 degrees in a box of tenths: more digits than it shows.
        QTest::newRow("finer than shown") << QByteArray("OptionsMagClb") << "ClbInclinationThreshold" << "T_H";
        QTest::newRow("devices") << QByteArray("OptionsDevices") << "ptnv" << "Latitude Longitude";
    }
    void valuesBeyondTheRangeStandOut()
    {
        QFETCH(QByteArray, dialog);
        QFETCH(QString, marked);
        QFETCH(QString, plain);
        const QString sheet = qApp->styleSheet();
        qApp->setStyleSheet(loadStyleSheet(QString()));
        Opened opened(dialog, 117, true);
        // The background of a box's field: just inside its right end, where left-aligned text
        // does not reach.
        const auto background = [&](const QString &name) {
            auto *box = opened.dialog->findChild<QAbstractSpinBox *>(name);
            const QRect field = box->findChild<QLineEdit *>()->geometry();
            const QImage image = opened.dialog->grab(QRect(box->mapTo(opened.dialog.get(), QPoint()), box->size())).toImage();
            return image.pixelColor(field.right() - 2, field.center().y());
        };
        const QColor mark = background(marked);
        for (const QString &name : plain.split(u' '))
            QVERIFY2(background(name) != mark, qPrintable(name));
        qApp->setStyleSheet(sheet);
    }

    // The devices options take the size of what the program type shows: no strip beside the tabs
    // and no band between the tabs and the buttons, as opened and at the size they ask for.
    void devicesOptionsEndWithTheirTabs_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("natural"); // resized to the dialog's size hint
        for (const auto &t : screensamples::kProgramTypes) {
            QTest::addRow("%s as opened", t.name) << int(t.code) << false;
            QTest::addRow("%s at its size hint", t.name) << int(t.code) << true;
        }
    }
    void devicesOptionsEndWithTheirTabs()
    {
        QFETCH(int, type);
        QFETCH(bool, natural);
        Opened opened("OptionsDevices", quint8(type));
        QDialog *dialog = opened.dialog.get();
        if (natural) {
            dialog->adjustSize();
            QApplication::processEvents();
        }
        auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("optionsDeviceTabs"));
        const auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        const auto *grid = qobject_cast<QGridLayout *>(dialog->layout());
        QVERIFY(tabs && buttons && grid);
        const QMargins margins = grid->contentsMargins();
        const int strip = dialog->width() - margins.right() - (tabs->geometry().right() + 1);
        const int band = buttons->geometry().top() - (tabs->geometry().bottom() + 1) - grid->verticalSpacing();
        // Inside the tabs: the page that needs the most room fills them (the others are shorter
        // or narrower by what they do not show), to within the tab widget's own rounding of a
        // pixel or two, less than a layout spacing.
        int pageStrip = INT_MAX;
        int pageBand = INT_MAX;
        int spacing = INT_MAX;
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QApplication::processEvents();
            const QWidget *page = tabs->widget(i);
            QRect used;
            for (const QWidget *w : page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if (w->isVisible())
                    used |= w->geometry();
            const auto *pageGrid = qobject_cast<const QGridLayout *>(page->layout());
            QVERIFY(pageGrid);
            spacing = qMin(spacing, qMin(pageGrid->horizontalSpacing(), pageGrid->verticalSpacing()));
            const QMargins m = pageGrid->contentsMargins();
            pageStrip = qMin(pageStrip, page->width() - m.right() - (used.right() + 1));
            pageBand = qMin(pageBand, page->height() - m.bottom() - (used.bottom() + 1));
        }
        qInfo("strip right of the tabs %d px, band above the buttons %d px; inside the tabs %d px and %d px", strip,
              band, pageStrip, pageBand);
        QCOMPARE(strip, 0);
        QVERIFY2(band <= 0, qPrintable(QString::number(band)));
        QVERIFY2(pageStrip >= 0 && pageStrip < spacing, qPrintable(QString::number(pageStrip)));
        QVERIFY2(pageBand >= 0 && pageBand < spacing, qPrintable(QString::number(pageBand)));
    }

    // No group of the devices options' first page stands below an empty area (a group of the
    // page hidden by the program type), and the test options' port page ends with its rows.
    void noEmptyAreaAboveAGroup_data()
    {
        QTest::addColumn<int>("type");
        for (const auto &t : screensamples::kProgramTypes)
            QTest::addRow("%s", t.name) << int(t.code);
    }
    void noEmptyAreaAboveAGroup()
    {
        QFETCH(int, type);
        Opened devices("OptionsDevices", quint8(type));
        const QWidget *page = devices.dialog->findChild<QWidget *>(QStringLiteral("talvoTab"));
        const auto *grid = qobject_cast<const QGridLayout *>(page->layout());
        QVERIFY(page && grid);
        QList<const QWidget *> shown;
        for (const QWidget *w : page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (w->isVisible())
                shown << w;
        int worst = 0;
        QString where;
        for (const QWidget *w : std::as_const(shown)) {
            // The nearest edge above: the page's top margin or a group overlapping it sideways.
            int above = grid->contentsMargins().top();
            for (const QWidget *o : std::as_const(shown)) {
                const QRect r = o->geometry();
                if (o != w && r.bottom() < w->geometry().top() && r.right() >= w->geometry().left()
                    && r.left() <= w->geometry().right())
                    above = qMax(above, r.bottom() + 1 + grid->verticalSpacing());
            }
            if (w->geometry().top() - above > worst) {
                worst = w->geometry().top() - above;
                where = w->objectName();
            }
        }
        qInfo("largest empty area above a group: %d px (%s)", worst, qPrintable(where));
        QVERIFY2(worst < grid->verticalSpacing(), qPrintable(QStringLiteral("%1 px above %2").arg(worst).arg(where)));

        Opened test("OptionsTest", quint8(type));
        const QWidget *ports = test.dialog->findChild<QWidget *>(QStringLiteral("Tab"));
        const auto *portGrid = qobject_cast<const QGridLayout *>(ports->layout());
        QVERIFY(ports && portGrid);
        QRect used;
        for (const QWidget *w : ports->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (w->isVisible())
                used |= w->geometry();
        const int band = ports->height() - portGrid->contentsMargins().bottom() - (used.bottom() + 1);
        qInfo("below the port and rate rows: %d px", band);
        QVERIFY2(band < portGrid->verticalSpacing(), qPrintable(QString::number(band)));
    }

    // The correction options keep only the pages and fields the program type shows, and take
    // their size: nothing beyond the tabs but the layout's spacing before its spacer.
    void correctionOptionsEndWithTheirTabs_data()
    {
        QTest::addColumn<int>("type");
        for (const auto &t : screensamples::kProgramTypes)
            QTest::addRow("%s", t.name) << int(t.code);
    }
    void correctionOptionsEndWithTheirTabs()
    {
        QFETCH(int, type);
        Opened opened("OptionsCorrection", quint8(type));
        QDialog *dialog = opened.dialog.get();
        const auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("optionsCorrectionTabs"));
        const auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        const auto *grid = qobject_cast<QGridLayout *>(dialog->layout());
        QVERIFY(tabs && buttons && grid);
        const int strip = dialog->width() - grid->contentsMargins().right() - (tabs->geometry().right() + 1);
        const int band = buttons->geometry().top() - (tabs->geometry().bottom() + 1);
        qInfo("strip right of the tabs %d px, band above the buttons %d px", strip, band);
        QVERIFY2(strip <= grid->horizontalSpacing(), qPrintable(QString::number(strip)));
        QVERIFY2(band <= 2 * grid->verticalSpacing(), qPrintable(QString::number(band)));
    }
};

QTEST_MAIN(TestOptionsLayout)
#include "tst_optionslayout.moc"
