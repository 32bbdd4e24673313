// Numbers as their writers mean them, and boxes named as the form names them.
//
// - Numbers typed as people type them, thousands grouped or not, under an English, a German and
//   the C locale, into a box of whole numbers, one of counts of 0.01 and of 0.001, and a float
//   box: what OK stores, or the refusal with its reason, each worked out here by hand from the
//   locale's separators and the box's decimals and range.
// - Every float box of every dialog: people's numbers typed (0.1, 1.1, 2.12, 9.80665...), OK, the
//   parameter set written to a file and read back, the dialog opened again: the digits typed, no
//   mark, the float of the number typed stored. A number no float holds as typed is shown as the
//   float stored, marked, and reads back unmarked.
// - Every typed box of every dialog in every program type has a name a person reads on the form,
//   one no other box shown has; the names of the boxes a user met are the labels they read.

#include "bindingsfixture.h"

#include "options/boxplace.h"
#include "options/optionsform.h"
#include "options/rangemark.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cmath>

using namespace bindingstest;

namespace {

constexpr double kRefused = std::numeric_limits<double>::quiet_NaN();

struct Opened
{
    Bench bench;
    TPrmData start;

    Opened(const DialogRow &row, const TPrmData &image)
    {
        start = image;
        bench.set()->image = image;
        bench.dialog.reset(row.make(bench));
        bench.host.questionAnswers = {QMessageBox::No, QMessageBox::No};
        bench.dialog->show();
        bench.dialog->activateWindow();
    }
    QDialog *dialog() const { return bench.dialog.get(); }
    TPrmData &image() { return bench.set()->image; }
    QStringList told() const
    {
        QStringList out;
        for (const auto &m : bench.messages.messages)
            out << m.text;
        return out;
    }
    template <typename W = QAbstractSpinBox> W *box(const QString &name) const
    {
        return dialog()->findChild<W *>(name);
    }
    void ok() { dialog()->accept(); }
};

const DialogRow &dialogNamed(const char *name)
{
    return *std::find_if(dialogRows().begin(), dialogRows().end(), [&](const DialogRow &r) { return qstrcmp(r.name, name) == 0; });
}

void showPage(QWidget *box)
{
    for (QWidget *w = box; w; w = w->parentWidget())
        if (auto *tabs = qobject_cast<QTabWidget *>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr))
            if (tabs->indexOf(w) >= 0)
                tabs->setCurrentWidget(w);
}

// Types over what the box shows and leaves it by Tab.
void typeAndLeave(QAbstractSpinBox *box, const QString &text)
{
    showPage(box);
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Tab);
}

QString lineText(const QAbstractSpinBox *box)
{
    return box->findChild<QLineEdit *>()->text();
}

struct LocaleScope
{
    QLocale before;
    explicit LocaleScope(const QString &name) { QLocale::setDefault(QLocale(name)); }
    ~LocaleScope() { QLocale::setDefault(before); }
};

// The float boxes of a dialog a person can type into, with the field element each stores.
struct FloatBox
{
    QString widget;
    QString field;
    int element;
};

QList<FloatBox> floatBoxes(const QDialog *dialog)
{
    QList<FloatBox> out;
    for (const QAbstractSpinBox *box : dialog->findChildren<QAbstractSpinBox *>()) {
        if (!qobject_cast<const QSpinBox *>(box) && !qobject_cast<const QDoubleSpinBox *>(box))
            continue;
        const std::optional<Binding> b = devicesBinding(box->objectName());
        const PParamField *f = b ? findImageField(b->field) : nullptr;
        if (!f || !f->isFloat() || !optionsform::shownToUser(box, dialog) || !box->isEnabled() || box->isReadOnly())
            continue;
        out.append({box->objectName(), b->field, b->element});
    }
    return out;
}

// A number as the box's locale writes it, without grouping.
QString written(double v, int decimals)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(v, 'f', decimals);
}

// The numbers people type, with as many decimals as they write.
const QList<QPair<double, int>> kPeoplesNumbers = {
    {0.1, 1}, {1.1, 1}, {2.12, 2}, {9.80665, 5}, {0.3, 1}, {-0.7, 1}, {55.75, 2}, {123.456, 3},
    {-12.5, 1}, {1234.5, 1}, {0.05, 2}, {7, 0}, {40, 0}, {-3, 0}, {250, 0}, {1, 0},
};

void ownRange(const QAbstractSpinBox *box, double &low, double &high)
{
    if (const RangeMark *m = RangeMark::of(box); m && m->ownMinimum().isValid()) {
        low = m->ownMinimum().toDouble();
        high = m->ownMaximum().toDouble();
    } else if (const auto *s = qobject_cast<const QSpinBox *>(box)) {
        low = s->minimum();
        high = s->maximum();
    } else if (const auto *d = qobject_cast<const QDoubleSpinBox *>(box)) {
        low = d->minimum();
        high = d->maximum();
    }
}

// The `nth` of people's numbers that the box takes as typed (in its range, no more decimals
// than it shows).
std::optional<QPair<double, int>> numberFor(const QAbstractSpinBox *box, int nth)
{
    double low = 0, high = 0;
    ownRange(box, low, high);
    const auto *d = qobject_cast<const QDoubleSpinBox *>(box);
    const int decimals = d ? d->decimals() : 0;
    QList<QPair<double, int>> fit;
    for (const auto &n : kPeoplesNumbers)
        if (n.first >= low && n.first <= high && n.second <= decimals)
            fit << n;
    if (fit.isEmpty())
        return std::nullopt;
    return fit.at(nth % fit.size());
}

} // namespace

class TestOptionsNumbers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        OptionsTest::setPortLister([] { return QStringList{QStringLiteral("ttyS0"), QStringLiteral("ttyS1")}; });
    }
    void cleanupTestCase() { OptionsTest::setPortLister({}); }

    // ---- thousands grouped

    void thousands_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("stored"); // what the field holds; NaN: refused
        QTest::addColumn<QString>("why");   // the reason told, after the text typed

        // English and C: "," groups, "." is the decimal point. German: "." groups, "," is the
        // decimal comma. A comma or point whatever the locale before other than three digits is a
        // decimal one; spaces group in every locale; a point and a comma in one number are
        // grouping and decimal separators in the order written.
        struct Row
        {
            const char *typed;
            // whole numbers 0..65535 (MARK_timebias), counts of 0.01 in -100..100 (ro_gps[0]),
            // counts of 0.001 in 0..65 (dI_cut), a float in 0..3000 with 2 decimals (Altitude):
            // the field's value, or NaN with the reason.
            double whole; const char *wholeWhy;
            double hundredths; const char *hundredthsWhy;
            double thousandths; const char *thousandthsWhy;
            double altitude; const char *altitudeWhy;
        };
        const double f1000_5 = double(1000.5f), f0_001 = double(0.001f), f65_535 = double(65.535f);
        const QList<Row> english = {
            {"1,000", 1000, "", kRefused, " (read as 1000) lies outside", kRefused, " (read as 1000) lies outside", 1000, ""},
            {"10,000", 10000, "", kRefused, " (read as 10000) lies outside", kRefused, " (read as 10000) lies outside",
             kRefused, " (read as 10000) lies outside"},
            {"65,535", 65535, "", kRefused, " (read as 65535) lies outside", kRefused, " (read as 65535) lies outside",
             kRefused, " (read as 65535) lies outside"},
            {"1.000", kRefused, " could be read as 1 or as 1000", 100, "", 1000, "", 1, ""},
            {"1.000,5", kRefused, " (read as 1000.5) is no whole number", kRefused, " (read as 1000.5) lies outside",
             kRefused, " (read as 1000.5) lies outside", f1000_5, ""},
            {"1 000", 1000, "", kRefused, " (read as 1000) lies outside", kRefused, " (read as 1000) lies outside", 1000, ""},
            {"1,5", kRefused, " is no whole number", 150, "", 1500, "", 1.5, ""},
            {"1.5", kRefused, " is no whole number", 150, "", 1500, "", 1.5, ""},
            {"0,001", kRefused, " is no whole number", kRefused, " is finer than the box takes", 1, "", f0_001, ""},
        };
        const QList<Row> german = {
            {"1,000", kRefused, " could be read as 1 or as 1000", 100, "", 1000, "", 1, ""},
            {"10,000", kRefused, " could be read as 10 or as 10000", 1000, "", 10000, "", 10, ""},
            {"65,535", kRefused, " could be read as 65,535 or as 65535", kRefused, " is finer than the box takes",
             kRefused, " lies outside", f65_535, ""},
            {"1.000", 1000, "", kRefused, " (read as 1000) lies outside", kRefused, " (read as 1000) lies outside", 1000, ""},
            {"1.000,5", kRefused, " (read as 1000,5) is no whole number", kRefused, " (read as 1000,5) lies outside",
             kRefused, " (read as 1000,5) lies outside", f1000_5, ""},
            {"1 000", 1000, "", kRefused, " (read as 1000) lies outside", kRefused, " (read as 1000) lies outside", 1000, ""},
            {"1,5", kRefused, " is no whole number", 150, "", 1500, "", 1.5, ""},
            {"1.5", kRefused, " is no whole number", 150, "", 1500, "", 1.5, ""},
            {"0,001", kRefused, " is no whole number", kRefused, " is finer than the box takes", 1, "", f0_001, ""},
        };
        for (const auto &[locale, rows] : {std::pair{"en_US", english}, std::pair{"C", english}, std::pair{"de_DE", german}}) {
            for (const Row &r : rows) {
                const auto add = [&](const char *what, const char *dialog, const char *widget, const char *field, double stored,
                                     const char *why) {
                    QTest::addRow("%s: %s in %s", locale, r.typed, what)
                        << QString::fromLatin1(locale) << QString::fromLatin1(dialog) << QString::fromLatin1(widget)
                        << QString::fromLatin1(field) << QString::fromUtf8(r.typed) << stored << QString::fromUtf8(why);
                };
                add("whole numbers", "OptionsDevices", "markOffset_SB", "MARK_timebias", r.whole, r.wholeWhy);
                add("hundredths", "OptionsDevices", "roGpsRight_SB", "ro_gps", r.hundredths, r.hundredthsWhy);
                add("thousandths", "OptionsMagneticDisturbance", "dI_cut", "dI_cut", r.thousandths, r.thousandthsWhy);
                add("a float", "OptionsDevices", "Altitude", "Altitude", r.altitude, r.altitudeWhy);
            }
        }
    }
    void thousands()
    {
        QFETCH(QString, locale);
        QFETCH(QString, dialog);
        QFETCH(QString, widget);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(double, stored);
        QFETCH(QString, why);
        const LocaleScope scope(locale);
        const DialogRow &row = dialogNamed(qPrintable(dialog));
        TPrmData image = row.sample(117);
        // A value each box shows within its range, none of those typed.
        optionstest::setField(image, "MARK_timebias", 0, 25);
        optionstest::setField(image, "ro_gps", 0, 250);
        optionstest::setField(image, "dI_cut", 0, 2500);
        optionstest::setField(image, "Altitude", 0, 12.5);
        image.Params.MARK_switch = 1;
        Opened o(row, image);
        QVERIFY(QTest::qWaitForWindowActive(o.dialog()));
        QAbstractSpinBox *box = o.box(widget);
        QVERIFY(box);
        QCOMPARE(box->locale().name(), QLocale(locale).name());
        const QString shown = lineText(box);
        typeAndLeave(box, typed);
        const bool refused = std::isnan(stored);
        if (refused) {
            QTRY_COMPARE(o.told().size(), 1);
            // Named as the form names the box, the text typed, why, what the box keeps.
            const QString text = o.told().first();
            QVERIFY2(text.contains(QStringLiteral("\u201C%1\u201D%2").arg(typed, why)), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("It keeps %1.").arg(shown)), qPrintable(text));
            QCOMPARE(lineText(box), shown);
        }
        o.ok();
        QVERIFY(!o.dialog()->isVisible());
        QCOMPARE(o.told().size(), refused ? 1 : 0);
        const double value = optionstest::field(o.image(), qPrintable(field));
        QCOMPARE(value, refused ? optionstest::field(image, qPrintable(field)) : stored);
        QCOMPARE(differencesOutside(image, o.image(), {field}), QList<int>());
    }

    // ---- floats

    // Every float box shows a float read from the device or a file as the shortest decimal that
    // reads back as it, unmarked where the box shows that many decimals; typed, stored, written,
    // read and shown again, the digits come back as typed.
    void floatBoxesRoundTrip_data()
    {
        QTest::addColumn<int>("dialog");
        QTest::addColumn<int>("pass");
        for (int d = 0; d < dialogRows().size(); ++d) {
            // The dialogs that have float boxes.
            Bench b;
            b.set()->image = dialogRows().at(d).sample(117);
            b.dialog.reset(dialogRows().at(d).make(b));
            if (floatBoxes(b.dialog.get()).isEmpty())
                continue;
            for (int pass = 0; pass < 2; ++pass)
                QTest::addRow("%s, numbers %d", dialogRows().at(d).name, pass + 1) << d << pass;
        }
    }
    void floatBoxesRoundTrip()
    {
        QFETCH(int, dialog);
        QFETCH(int, pass);
        const DialogRow &row = dialogRows().at(dialog);
        TPrmData image = row.sample(117);
        QHash<QString, QPair<double, int>> typed;
        QList<FloatBox> boxes;
        {
            Opened o(row, image);
            QVERIFY(QTest::qWaitForWindowActive(o.dialog()));
            boxes = floatBoxes(o.dialog());
            int nth = pass;
            for (const FloatBox &b : std::as_const(boxes)) {
                QAbstractSpinBox *box = o.box(b.widget);
                const std::optional<QPair<double, int>> n = numberFor(box, nth++);
                if (!n)
                    continue;
                const QString text = written(n->first, n->second);
                typeAndLeave(box, text);
                // Taken as typed: no mark, the digits typed.
                QVERIFY2(!RangeMark::of(box), qPrintable(b.widget + QLatin1Char(' ') + text));
                QCOMPARE(lineText(box), text);
                typed.insert(b.widget, *n);
            }
            QVERIFY(!typed.isEmpty());
            o.ok();
            QVERIFY(!o.dialog()->isVisible());
            QCOMPARE(o.told(), QStringList());
            image = o.image();
        }
        for (const FloatBox &b : std::as_const(boxes))
            if (typed.contains(b.widget))
                QCOMPARE(field(image, qPrintable(b.field), b.element), double(float(typed.value(b.widget).first)));

        // Opened again on what OK stored; then on the set written to a file and read back, as
        // from the device, for the fields the device holds (the scale matrices of the program
        // part are worked out again from the device's own forms of them on a read).
        const auto shownAgain = [&](const TPrmData &on, bool deviceOnly) {
            Opened again(row, on);
            QVERIFY(QTest::qWaitForWindowActive(again.dialog()));
            for (const FloatBox &b : std::as_const(boxes)) {
                if (!typed.contains(b.widget))
                    continue;
                if (deviceOnly && findImageField(b.field)->offset >= int(sizeof(TVEMParamPayload)))
                    continue;
                const auto n = typed.value(b.widget);
                QAbstractSpinBox *box = again.box(b.widget);
                QVERIFY2(!RangeMark::of(box), qPrintable(b.widget));
                QVERIFY2(lineText(box) == written(n.first, n.second),
                         qPrintable(b.widget + QLatin1String(": ") + lineText(box) + QLatin1String(" for ")
                                    + written(n.first, n.second)));
            }
        };
        shownAgain(image, false);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("typed.prm"));
        {
            PParam written;
            written.image = image;
            QVERIFY(written.savePrm(path));
        }
        Bench reader;
        QVERIFY(reader.set()->loadPrm(path, false));
        shownAgain(reader.set()->image, true);
    }

    // A float read with more digits than a number has: "2.12" from a file holding the float of
    // 2.12, in a box of ten decimals and one of six, in an English and a German locale.
    void floatReadShownShortest_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("element");
        QTest::addColumn<float>("stored");
        QTest::addColumn<QString>("shown");
        for (const char *locale : {"en_US", "de_DE"}) {
            const bool comma = qstrcmp(locale, "de_DE") == 0;
            const auto text = [&](const char *t) { return comma ? QString::fromLatin1(t).replace(u'.', u',') : QString::fromLatin1(t); };
            QTest::addRow("%s: M_c 0.1", locale) << locale << "M_c_00" << "M_c" << 0 << 0.1f << text("0.1");
            QTest::addRow("%s: M_c 1.1", locale) << locale << "M_c_11" << "M_c" << 4 << 1.1f << text("1.1");
            QTest::addRow("%s: M_c 9.80665", locale) << locale << "M_c_22" << "M_c" << 8 << 9.80665f << text("9.80665");
            QTest::addRow("%s: N_c 2.12", locale) << locale << "N_c_01" << "N_c" << 1 << 2.12f << text("2.12");
            QTest::addRow("%s: N_c 1234.5677", locale) << locale << "N_c_02" << "N_c" << 2 << 1234.5677f << text("1234.5677");
            QTest::addRow("%s: N_c -98765.43", locale) << locale << "N_c_10" << "N_c" << 3 << -98765.43f << text("-98765.43");
            QTest::addRow("%s: N_c 0", locale) << locale << "N_c_11" << "N_c" << 4 << 0.0f << "0";
        }
    }
    void floatReadShownShortest()
    {
        QFETCH(QString, locale);
        QFETCH(QString, widget);
        QFETCH(QString, field);
        QFETCH(int, element);
        QFETCH(float, stored);
        QFETCH(QString, shown);
        const LocaleScope scope(locale);
        const DialogRow &row = dialogNamed("OptionsSensors");
        TPrmData image = row.sample(117);
        setField(image, qPrintable(field), element, double(stored));
        Opened o(row, image);
        QAbstractSpinBox *box = o.box(widget);
        QCOMPARE(lineText(box), shown);
        QVERIFY(!RangeMark::of(box));
        o.ok();
        QCOMPARE(differences(image, o.image()), QStringList());
    }

    // A number no float holds as typed: shown as the float the field stores, marked with it;
    // stored as that float, read back unmarked. Numbers a float holds beside them are not marked.
    void floatCannotHoldAsTyped_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("marked");
        QTest::newRow("1234.5678 in six decimals") << "N_c_01" << "1234.5678" << "1234.5677" << true;
        QTest::newRow("-98765.4321 in six decimals") << "N_c_01" << "-98765.4321" << "-98765.43" << true;
        QTest::newRow("1234.567 in six decimals") << "N_c_01" << "1234.567" << "1234.567" << false;
        QTest::newRow("-98765.43 in six decimals") << "N_c_01" << "-98765.43" << "-98765.43" << false;
        QTest::newRow("0.1 in ten decimals") << "M_c_00" << "0.1" << "0.1" << false;
        QTest::newRow("0.1000000015 in ten decimals") << "M_c_00" << "0.1000000015" << "0.1" << true;
    }
    void floatCannotHoldAsTyped()
    {
        QFETCH(QString, widget);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, marked);
        const LocaleScope scope(QStringLiteral("en_US"));
        const DialogRow &row = dialogNamed("OptionsSensors");
        const TPrmData image = row.sample(117);
        const Binding b = *bindingOf(widget);
        const double expected = double(float(typed.toDouble()));
        TPrmData stored;
        {
            Opened o(row, image);
            QVERIFY(QTest::qWaitForWindowActive(o.dialog()));
            QAbstractSpinBox *box = o.box(widget);
            typeAndLeave(box, typed);
            QCOMPARE(o.told(), QStringList());
            QCOMPARE(lineText(box), shown);
            const RangeMark *mark = RangeMark::of(box);
            QCOMPARE(mark != nullptr, marked);
            if (marked) {
                QVERIFY2(box->toolTip().contains(shown) && box->toolTip().contains(typed), qPrintable(box->toolTip()));
                QCOMPARE(box->palette().color(QPalette::Base), QColor(0xFF, 0xE4, 0x9C));
            }
            o.ok();
            stored = o.image();
        }
        QCOMPARE(field(stored, qPrintable(b.field), b.element), expected);
        Opened again(row, stored);
        QAbstractSpinBox *box = again.box(widget);
        QCOMPARE(lineText(box), shown);
        QVERIFY(!RangeMark::of(box));
    }

    // ---- names

    // The boxes a user met, named by the labels the form shows them with.
    void namesAsTheFormShows_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("name");
        const QString step = QStringLiteral(" \u203A ");
        const auto row = [](const char *dialog, const char *widget, const QString &name) {
            QTest::addRow("%s %s", dialog, widget) << QString::fromLatin1(dialog) << QString::fromLatin1(widget) << name;
        };
        row("OptionsDevices", "markOffset_SB", QStringLiteral("Offset (ns)"));
        row("OptionsDevices", "markPeriod_SB", QStringLiteral("Period (ms)"));
        row("OptionsDevices", "roGpsRight_SB", QStringLiteral("Right"));
        row("OptionsDevices", "roGpsUp_SB", QStringLiteral("Up"));
        row("OptionsDevices", "CANDeviceIdentifier_HSB", QStringLiteral("Device identifier"));
        row("OptionsDevices", "STD_h_bar_DSB", QStringLiteral("STD_h_bar (m)"));
        row("OptionsDevices", "ppsControlPulseWidth_SB", QStringLiteral("Pulse width (\u00B5s)"));
        row("OptionsDevices", "Period", QStringLiteral("Measurement rate (Hz)"));
        row("OptionsDevices", "Latitude", QStringLiteral("Latitude (deg)"));
        row("OptionsDevices", "Mdec", QStringLiteral("Magnetic declination (deg)"));
        row("OptionsDevices", "Mdec_date", QStringLiteral("Date"));
        row("OptionsDevices", "AlAngles_1", QStringLiteral("Pitch"));
        row("OptionsDevices", "Fgps_SB", QStringLiteral("Set measurement rate (Hz)"));
        row("OptionsDevices", "COM4_DataRate_SB", QStringLiteral("Data rate"));
        row("OptionsSensors", "N_c_01", QStringLiteral("Scale factors (code/(deg/s)), N_c") + step + QStringLiteral("row 1, column 2"));
        row("OptionsSensors", "Uw00_2", QStringLiteral("Bias (code), Uw00") + step + QStringLiteral("row 3"));
        row("OptionsSensors", "T_Nominal_1_8_0",
            QStringLiteral("Gyros") + step + QStringLiteral("Nominal temperatures (code), T_Nominal") + step + QStringLiteral("column 2"));
        row("OptionsSensors", "T_Nominal_1_8_3",
            QStringLiteral("Accelerometers") + step + QStringLiteral("Nominal temperatures (code), T_Nominal") + step
                + QStringLiteral("column 2"));
        row("OptionsSensors", "SFG", QStringLiteral("Gyros") + step + QStringLiteral("Scale factors (deg C/code)"));
        row("OptionsSensors", "BiasM", QStringLiteral("Magnetometers") + step + QStringLiteral("Bias (deg C)"));
        row("OptionsSensors", "ClbCount", QStringLiteral("Number of points"));
        row("OptionsTest", "recordTime", QStringLiteral("Record time"));
        row("OptionsTest", "averageData", QStringLiteral("Number data for average"));
    }
    void namesAsTheFormShows()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, widget);
        QFETCH(QString, name);
        const DialogRow &row = dialogNamed(qPrintable(dialog));
        TPrmData image = row.sample(117);
        if (dialog == QLatin1String("OptionsDevices"))
            image.Params.AutoStart = 0x53;
        Opened o(row, image);
        QAbstractSpinBox *box = o.box(widget);
        QVERIFY(box);
        QCOMPARE(boxplace::name(box), name);
    }

    // Every typed box shown, in every dialog and program type: a name a person reads (not the
    // object name), which no other box shown has.
    void everyBoxNamedOnce_data()
    {
        QTest::addColumn<int>("dialog");
        QTest::addColumn<int>("type");
        for (int d = 0; d < dialogRows().size(); ++d)
            for (int type : kTypes)
                QTest::addRow("%s, type %d", dialogRows().at(d).name, type) << d << type;
    }
    void everyBoxNamedOnce()
    {
        QFETCH(int, dialog);
        QFETCH(int, type);
        const DialogRow &row = dialogRows().at(dialog);
        TPrmData image = row.sample(quint8(type));
        image.Params.AutoStart = 0x53;
        Opened o(row, image);
        QHash<QString, QString> names;
        for (QAbstractSpinBox *box : o.dialog()->findChildren<QAbstractSpinBox *>()) {
            if (!optionsform::shownToUser(box, o.dialog()))
                continue;
            const QString name = boxplace::name(box);
            // The object name only where a label of the form reads so.
            const QList<QLabel *> labels = o.dialog()->findChildren<QLabel *>();
            const bool labelled = std::any_of(labels.cbegin(), labels.cend(), [&](const QLabel *l) { return l->text() == name; });
            QVERIFY2(!name.isEmpty() && (name != box->objectName() || labelled),
                     qPrintable(box->objectName() + QLatin1String(": ") + name));
            QVERIFY2(!names.contains(name), qPrintable(name + QLatin1String(": ") + box->objectName() + QLatin1String(", ")
                                                       + names.value(name)));
            names.insert(name, box->objectName());
        }
        if (type == 117)
            QVERIFY(!names.isEmpty());
    }
};

QTEST_MAIN(TestOptionsNumbers)
#include "tst_optionsnumbers.moc"
