// The widest values a device holds, shown whole by every option dialog on a screen of a fractional
// pixel ratio (QT_SCALE_FACTOR 1.25 unless CTest sets another): values beyond the boxes (widened
// to show them), erased memory, and numbers of many digits (a scale factor of -9.9e9 with ten
// decimals, a hard-iron offset of -15206345.3). Every visible box on every page shows its whole
// text. Fonts differ between machines, so every width is measured on the widgets themselves.

#include "support/recordingdialoghost.h"

#include "app/mainstyle.h"
#include "kernel/pkernel.h"
#include "options/optionscorrection.h"
#include "options/optionsdevices.h"
#include "options/optionsmagclb.h"
#include "options/optionsmessage.h"
#include "options/optionsmultimodes.h"
#include "options/optionssensors.h"
#include "options/optionstest.h"
#include "options/optionsvrsensor.h"
#include "options/screens/screensamples.h"
#include "params/paramfields.h"
#include "params/pparam.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <memory>

namespace {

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
        {"OptionsSensors", Sample::Sensors, [](RecordingDialogHost *, PParam *p) { return new OptionsSensors(p, nullptr); }},
        {"OptionsMagClb", Sample::Sensors, [](RecordingDialogHost *, PParam *p) { return new OptionsMagClb(p, nullptr); }},
        {"OptionsCorrection", Sample::Algorithms,
         [](RecordingDialogHost *, PParam *p) { return new OptionsCorrection(p, nullptr); }},
        {"OptionsMultimodes", Sample::Algorithms,
         [](RecordingDialogHost *, PParam *p) { return new OptionsMultimodes(p, nullptr); }},
        {"OptionsVrSensor", Sample::Algorithms, [](RecordingDialogHost *, PParam *p) { return new OptionsVrSensor(p, nullptr); }},
    };
    return rows;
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

void setWide(TPrmData &image, const char *name, int element, double value)
{
    if (const PParamField *f = findImageField(QLatin1StringView(name)))
        setParamFieldValue(&image, *f, element, value);
}

} // namespace

class TestOptionsWideValues : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QApplication::setStyle(new MainStyle);
        OptionsTest::setPortLister(&screensamples::ports);
        setOptionsMessageHandler([](QWidget *, const QString &, const QString &) {});
        const double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
        QCOMPARE(qApp->devicePixelRatio(), scale);
    }
    void cleanupTestCase()
    {
        OptionsTest::setPortLister({});
        setOptionsMessageHandler({});
    }

    void everyTextShownWhole_data()
    {
        QTest::addColumn<QByteArray>("dialog");
        for (const DialogRow &d : dialogs())
            QTest::addRow("%s", d.name) << QByteArray(d.name);
    }
    void everyTextShownWhole()
    {
        QFETCH(QByteArray, dialog);
        const DialogRow &row = *std::find_if(dialogs().begin(), dialogs().end(),
                                             [&](const DialogRow &r) { return dialog == r.name; });
        RecordingDialogHost host;
        PParam *set = host.kernel()->workingParam();
        switch (row.sample) {
        case Sample::Devices: screensamples::fillDevices(set->image, 117); break;
        case Sample::Settings: screensamples::fillSettings(*set, 117); break;
        case Sample::Sensors: screensamples::fillSensors(*set, 117); break;
        case Sample::Algorithms: set->image = screensamples::fillAlgorithms(117); break;
        }
        screensamples::putBeyond(set->image);
        // Numbers of many digits a device may hold.
        setWide(set->image, "M_c", 0, -9.9e9);
        setWide(set->image, "Hm0", 0, -15206345.3);
        setWide(set->image, "Um00", 1, -0.0000123456789);
        setWide(set->image, "Latitude", 0, -89.99999);
        setWide(set->image, "Longitude", 0, -179.99);
        setWide(set->image, "ClbMagDispThreshold", 0, 2147483647);
        std::unique_ptr<QDialog> opened(row.make(&host, set));
        opened->show();
        QApplication::processEvents();
        QStringList clipped;
        screensamples::walkPages(opened.get(), QString::fromLatin1(dialog), [&](const QString &page) {
            for (const QString &c : clippedTexts(opened.get()))
                clipped << page + QLatin1String(": ") + c;
        });
        clipped.removeDuplicates();
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
    }
};

int main(int argc, char **argv)
{
    // A fractional pixel ratio unless the caller chose one.
    if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR"))
        qputenv("QT_SCALE_FACTOR", "1.25");
    QApplication app(argc, argv);
    TestOptionsWideValues test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_optionswidevalues.moc"
