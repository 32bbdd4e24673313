// What a box of the option dialogs takes from a user, for every kind of box (whole number,
// decimal, counts of a scale, hexadecimal, matrix element, a float in a box of whole numbers, date,
// time) in every dialog that has it, over each state a box shows (not set, beyond its range,
// finer than it shows, within it): the keys that make no number, the digits shown typed again,
// one step each way and back, the wheel, Enter. What OK stores is worked out here from the form's
// ranges and steps (as the forms give them) and the stored value, never from the dialog's code;
// what is refused is refused aloud, naming the box and what it keeps. Also: numbers typed as people
// type them (a decimal comma or point, an exponent) under a German and a C locale; "Calculate"
// asking for what is not set; a matrix with an element not set refused, named; and the dialogs
// closed a hundred times with the focus in a marked box.

#include "bindingsfixture.h"

#include "kernel/link/numeric.h"
#include "kernel/link/pgeomagmodel.h"
#include "options/numbertyping.h"
#include "options/parampreset.h"
#include "options/rangemark.h"
#include "options/screens/screensamples.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QTimer>
#include <QDateEdit>
#include <QClipboard>
#include <QPushButton>
#include <QTabWidget>
#include <QWheelEvent>

#include <cmath>
#include <limits>

using namespace bindingstest;

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// ---- the boxes: the field each edits and the form's range, step and decimals (the forms')

struct BoxCase
{
    const char *dialog;
    const char *widget;
    const char *field; // "averagingCount": the test options' setting
    int element;
    double scale;      // shown = stored x scale (1: as stored)
    bool isFloat;
    double low, high, step;
    int decimals;
    // A stored value (in the field's units) for each state; NaN where the box has no such state.
    bool notSet;
    double beyond, finer, within;
    double typedGood; // a value typed in full (shown units), within the range, not the one within
};

const QList<BoxCase> &boxCases()
{
    static const QList<BoxCase> cases = {
        {"OptionsDevices", "ptnv", "ptnv", 0, 1, false, 0, 600, 1, 0, false, 33059, kNan, 120, 250},
        {"OptionsDevices", "Latitude", "Latitude", 0, 1, true, -90, 90, 1, 4, true, 95.5, 55.123455, 55.5, -33.125},
        {"OptionsDevices", "roGpsRight_SB", "ro_gps", 0, 0.01, false, -100, 100, 1, 2, false, -15000, kNan, 250, -0.75},
        {"OptionsDevices", "CANDeviceIdentifier_HSB", "CAN_dev_ID", 0, 1, false, 0, 127, 1, 0, false, 200, kNan, 31, 100},
        {"OptionsSensors", "N_c_01", "N_c", 1, 1, true, -100000, 100000, 1, 6, true, 250000, 0.0132531133, 0.5, -2.25},
        {"OptionsSensors", "ClbSuccess", "ClbSuccess", 0, 1, false, 0, 1, 1, 0, false, 46, kNan, 1, 0},
        {"OptionsMagClb", "ClbInclinationThreshold", "ClbInclinationThreshold", 0, 0.01, false, 0, 90, 1, 1, false, 65535,
         4537, 4550, 12.5},
        {"OptionsMagClb", "ClbMagDispThreshold", "ClbMagDispThreshold", 0, 1, false, 0, 1000000, 1000, 0, false,
         1936557598, kNan, 250000, 7000},
        // The form's -90 to 90, narrowed to what the unsigned field holds.
        {"OptionsMultimodes", "T_limit_maxsw", "T_limit_maxsw", 0, 1, false, 0, 90, 1, 0, false, 65535, kNan, 45, 30},
        {"OptionsMultimodes", "D_aks", "D_aks", 0, 1, true, 0, 1000, 1, 1, true, -3.614, 2.34, 12.5, 999.5},
        {"OptionsCorrection", "T_est", "T_est", 0, 1, true, 0, 1000, 1, 0, true, -3.5, 12.75, 40, 600},
        {"OptionsCorrection", "fh_LP_SB", "fh_LP", 0, 0.01, false, 0, 25.5, 0.01, 2, false, 29949, kNan, 1250, 0.05},
        {"OptionsTest", "averageData", "averagingCount", 0, 1, false, 1, 1000, 1, 0, false, 5000, kNan, 25, 999},
        {"OptionsMagneticDisturbance", "Mag_abs_cut", "Mag_abs_cut", 0, 1, true, 0, 100000, 1, 0, true, 250000, 12.25,
         4000, 7000},
        {"OptionsMagneticDisturbance", "dI_cut", "dI_cut", 0, 0.001, false, 0, 65, 1, 3, false, 65535, kNan, 12345, 0.5},
        {"OptionsRollingCompensation", "toff", "toff", 0, 1, false, 0, 100, 1, 0, false, 200, kNan, 50, 75},
        {"OptionsShotShockDetection", "shot_lock_time", "shot_lock_time", 0, 1, false, 0, 10000, 1, 0, false, 40000,
         kNan, 500, 2500},
        {"OptionsVrSensor", "DUS_cut1", "DUS_cut1", 0, 1, true, 0, 99.99, 1, 2, true, 150.5, 12.345, 12.5, 50.25},
    };
    return cases;
}

// The names the forms give the boxes, as a refusal names them: the label in front of a box, the
// label in front of a pair with the box's column, a matrix's title with the element's row and column.
QString formName(const char *widget)
{
    static const QHash<QString, QString> names = {
        {"ptnv", "Initial alignment time (s)"},
        {"Latitude", "Latitude (deg)"},
        {"roGpsRight_SB", "Right"},
        {"CANDeviceIdentifier_HSB", "Device identifier"},
        {"N_c_01", QString::fromUtf8("Scale factors (code/(deg/s)), N_c \u203A row 1, column 2")},
        {"ClbSuccess", "Success"},
        {"ClbInclinationThreshold", "Inclination threshold (deg)"},
        {"ClbMagDispThreshold", "Mag Disp threshold (nT^2)"},
        {"T_limit_maxsw", QString::fromUtf8("Pitch thresholds (awake to readiness) (deg) \u203A column 2")},
        {"D_aks", "Accelerometers noise dispersion (m/s^2)^4"},
        {"T_est", "Time end (s)"},
        {"fh_LP_SB", "fh_LP"},
        {"averageData", "Number data for average"},
        {"Mag_abs_cut", "Magnetic disturbance threshold (nT)"},
        {"dI_cut", "Relative inclination threshold"},
        {"toff", "Time delay of acceleration compensation switch-off (s)"},
        {"shot_lock_time", "Shot lock time (ms)"},
        {"DUS_cut1", QString::fromUtf8("Gyro thresholds (deg/s) \u203A column 1")},
    };
    return names.value(QLatin1String(widget));
}

enum class State { NotSet, Beyond, Finer, Within };
const char *const kStateNames[] = {"not set", "beyond", "finer", "within"};

double storedFor(const BoxCase &c, State s)
{
    switch (s) {
    case State::NotSet: return kNan;
    case State::Beyond: return c.beyond;
    case State::Finer: return c.finer;
    case State::Within: return c.within;
    }
    return kNan;
}

bool hasState(const BoxCase &c, State s)
{
    return s == State::NotSet ? c.notSet : !std::isnan(storedFor(c, s));
}

// The image of a case's dialog holding `stored` in its field; AutoStart set so that the devices
// options show the CAN group.
TPrmData startImage(const BoxCase &c, double stored)
{
    const DialogRow &row = *std::find_if(dialogRows().begin(), dialogRows().end(),
                                         [&](const DialogRow &r) { return qstrcmp(r.name, c.dialog) == 0; });
    TPrmData image = row.sample(117);
    if (qstrcmp(c.dialog, "OptionsDevices") == 0)
        image.Params.AutoStart = 0x53;
    if (qstrcmp(c.field, "averagingCount") == 0)
        image.averagingCount = quint16(stored);
    else
        setField(image, c.field, c.element, stored);
    return image;
}

// The bytes a field holds for a value in the box's units.
double countsOf(const BoxCase &c, double shown)
{
    return c.isFloat ? double(float(shown)) : std::round(shown / c.scale);
}

double fieldOf(const BoxCase &c, const TPrmData &image)
{
    if (qstrcmp(c.field, "averagingCount") == 0)
        return image.averagingCount;
    return field(image, c.field, c.element);
}

// The value a box shows for a stored value in range: rounded to its decimals (a float truncated in
// a box of whole numbers).
double shownOf(const BoxCase &c, double stored)
{
    const double v = stored * c.scale;
    return c.decimals == 0 ? std::trunc(v) : std::round(v * std::pow(10.0, c.decimals)) / std::pow(10.0, c.decimals);
}

// What one step leads to from a state, in the box's units; NaN: nothing changes. Not set steps to
// 0 (or the end of the range nearest to it); a value beyond the range toward it to its nearest end,
// away not at all; any other by the step, held at the range's ends.
double stepped(const BoxCase &c, State s, int steps)
{
    if (s == State::NotSet)
        return std::clamp(0.0, c.low, c.high);
    const double v = storedFor(c, s) * c.scale;
    if (v > c.high)
        return steps < 0 ? c.high : kNan;
    if (v < c.low)
        return steps > 0 ? c.low : kNan;
    const double from = shownOf(c, storedFor(c, s));
    const double to = std::clamp(from + steps * c.step, c.low, c.high);
    return to == from && s == State::Within ? kNan : to;
}

// ---- acting on a box as a person does

struct Opened
{
    Bench bench;
    QAbstractSpinBox *box = nullptr;

    Opened(const QByteArray &dialog, const TPrmData &image, const QString &widget)
    {
        const DialogRow &row = *std::find_if(dialogRows().begin(), dialogRows().end(),
                                             [&](const DialogRow &r) { return dialog == r.name; });
        bench.set()->image = image;
        bench.dialog.reset(row.make(bench));
        box = bench.dialog->findChild<QAbstractSpinBox *>(widget);
        Q_ASSERT(box);
        // The page that holds the box in front.
        for (QTabWidget *tabs : bench.dialog->findChildren<QTabWidget *>())
            for (QWidget *p = box; p; p = p->parentWidget())
                if (tabs->indexOf(p) >= 0)
                    tabs->setCurrentWidget(p);
        bench.dialog->show();
        bench.dialog->activateWindow();
    }
    bool active() { return QTest::qWaitForWindowActive(bench.dialog.get()); }
    TPrmData &image() { return bench.set()->image; }
    QStringList messages() const
    {
        QStringList out;
        for (const auto &m : bench.messages.messages)
            out << m.text;
        return out;
    }
    // OK; a refusal not yet told when it is pressed keeps the dialog open once.
    void ok()
    {
        bench.host.questionAnswers = {QMessageBox::No, QMessageBox::No};
        bench.dialog->accept();
    }
};

// Replaces what the box shows by `typed` (a "paste:" prefix pastes it, "<Backspace>",
// "<Delete>" press those keys) after Ctrl+A, as a person does.
void typeOver(QAbstractSpinBox *box, const QString &typed)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    if (typed.startsWith(QLatin1String("paste:"))) {
        QGuiApplication::clipboard()->setText(typed.mid(6));
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    } else if (typed == QLatin1String("<Backspace>")) {
        QTest::keyClick(box, Qt::Key_Backspace);
    } else if (typed == QLatin1String("<Delete>")) {
        QTest::keyClick(box, Qt::Key_Delete);
    } else {
        QTest::keyClicks(box, typed);
    }
}

void wheel(QWidget *w, int notches)
{
    const QPoint at = w->rect().center();
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, notches * 120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &e);
}

// A wheel that reports finer than notches (a touchpad, a high-resolution mouse): `parts` events of
// an eighth of a notch each.
void fineWheel(QWidget *w, int parts)
{
    const QPoint at = w->rect().center();
    for (int i = 0; i < parts; ++i) {
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, 15), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w, &e);
    }
}

// Steps the box as `steps` says, one letter a step: u Up, d Down (the box focused); w one wheel
// notch, f an eighth of a notch, h eight eighths (over the box without the focus, as a wheel does).
void stepAsSaid(QAbstractSpinBox *box, const QString &steps)
{
    box->setFocus();
    for (QChar step : steps) {
        if (step == u'w' || step == u'f' || step == u'h') {
            box->clearFocus();
            if (step == u'w')
                wheel(box, 1);
            else
                fineWheel(box, step == u'f' ? 1 : 8);
        } else {
            QTest::keyClick(box, step == u'u' ? Qt::Key_Up : Qt::Key_Down);
        }
    }
}

// A number in a box's locale, as a person types it there.
QString typedNumber(const QAbstractSpinBox *box, double v, int decimals)
{
    QLocale locale = box->locale();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(v, 'f', decimals);
}

// The keys and texts that make no number: each refused aloud (but where an empty box is "not set"
// again), the box keeping what it showed.
const QStringList kNoNumber = {"<Backspace>", "<Delete>", " ", "x", "-", "+", "nan", "inf", "paste:nan", "1,5,5", "1e"};

bool empties(const QString &typed)
{
    return typed == QLatin1String("<Backspace>") || typed == QLatin1String("<Delete>") || typed == QLatin1String(" ");
}

} // namespace

Q_DECLARE_METATYPE(State)

class TestOptionsBoxes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        OptionsTest::setPortLister([] { return QStringList{QStringLiteral("ttyS0"), QStringLiteral("ttyS1")}; });
    }
    void cleanupTestCase() { OptionsTest::setPortLister({}); }
    void cleanup() { QGuiApplication::clipboard()->clear(); }

    // ---- numbers as people type them

    void numbersReadAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("hex");
        QTest::addColumn<int>("verdict"); // numbertyping::Reading::Verdict
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        using R = numbertyping::Reading;
        QTest::newRow("1e3") << "1e3" << false << int(R::Number) << 1000.0 << 0;
        QTest::newRow("1,5") << "1,5" << false << int(R::Number) << 1.5 << 1;
        QTest::newRow("1.5") << "1.5" << false << int(R::Number) << 1.5 << 1;
        QTest::newRow("-12.5") << "-12.5" << false << int(R::Number) << -12.5 << 1;
        QTest::newRow("-12,5") << "-12,5" << false << int(R::Number) << -12.5 << 1;
        QTest::newRow("a minus sign") << QString::fromUtf8("\u22124") << false << int(R::Number) << -4.0 << 0;
        QTest::newRow("+3 in spaces") << "  +3 " << false << int(R::Number) << 3.0 << 0;
        QTest::newRow(".5") << ".5" << false << int(R::Number) << 0.5 << 1;
        QTest::newRow("5.") << "5." << false << int(R::Number) << 5.0 << 0;
        QTest::newRow("1,5e2") << "1,5e2" << false << int(R::Number) << 150.0 << 0;
        QTest::newRow("2.5E-3") << "2.5E-3" << false << int(R::Number) << 0.0025 << 4;
        QTest::newRow("0.50: one decimal") << "0.50" << false << int(R::Number) << 0.5 << 1;
        QTest::newRow("150e-1: none") << "150e-1" << false << int(R::Number) << 15.0 << 0;
        QTest::newRow("55.123456") << "55.123456" << false << int(R::Number) << 55.123456 << 6;
        QTest::newRow("1e999: beyond every box") << "1e999" << false << int(R::Number)
                                                 << std::numeric_limits<double>::infinity() << 0;
        QTest::newRow("empty") << "" << false << int(R::Empty) << 0.0 << 0;
        QTest::newRow("a space") << " " << false << int(R::Empty) << 0.0 << 0;
        // Thousands grouped (in the C locale: "," groups, "." is the decimal point).
        QTest::newRow("1,000.5") << "1,000.5" << false << int(R::Number) << 1000.5 << 1;
        QTest::newRow("1 000") << "1 000" << false << int(R::Number) << 1000.0 << 0;
        QTest::newRow("1,000") << "1,000" << false << int(R::Number) << 1000.0 << 0;
        QTest::newRow("1,000,000") << "1,000,000" << false << int(R::Number) << 1e6 << 0;
        QTest::newRow("1.000: a decimal point") << "1.000" << false << int(R::Number) << 1.0 << 0;
        QTest::newRow("0,001: no group before") << "0,001" << false << int(R::Number) << 0.001 << 3;
        QTest::newRow("1,0000: no group after") << "1,0000" << false << int(R::Number) << 1.0 << 0;
        for (const char *no : {"-", "+", "nan", "inf", "x", "1,00,000", "1  000", "1,,5", "1e", "e3", "1.5.2", "0x1F", "12a"})
            QTest::addRow("%s: no number", no) << QString::fromLatin1(no) << false << int(R::NotANumber) << 0.0 << 0;
        QTest::newRow("hex 0x1f") << "0x1f" << true << int(R::Number) << 31.0 << 0;
        QTest::newRow("hex 0X7F") << "0X7F" << true << int(R::Number) << 127.0 << 0;
        QTest::newRow("hex x1F") << "x1F" << true << int(R::Number) << 31.0 << 0;
        QTest::newRow("hex 1F") << "1F" << true << int(R::Number) << 31.0 << 0;
        for (const char *no : {"0x", "x", "0x1x", "-1", "0x1G", "1.5"})
            QTest::addRow("hex %s: no number", no) << QString::fromLatin1(no) << true << int(R::NotANumber) << 0.0 << 0;
    }
    void numbersReadAsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(bool, hex);
        QFETCH(int, verdict);
        QFETCH(double, value);
        QFETCH(int, decimals);
        const numbertyping::Reading r =
            numbertyping::read(typed, hex ? numbertyping::Form::Hexadecimal : numbertyping::Form::Decimal);
        QCOMPARE(int(r.verdict), verdict);
        if (verdict == numbertyping::Reading::Number) {
            QCOMPARE(r.value, value);
            QCOMPARE(r.decimals, decimals);
        }
    }

    // A decimal comma or point, an exponent, a sign first: under a German and a C locale alike,
    // stored as typed; what has more digits than the box holds keeps them where the field does (a
    // float), and is refused where it does not (counts of 0.01).
    void decimalCommaAndExponent_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("stored"); // NaN: refused, the value read kept
        for (const char *locale : {"de_DE", "C"}) {
            const auto row = [&](const char *name, const char *widget, const char *typed, double stored) {
                QTest::addRow("%s: %s", locale, name) << QString::fromLatin1(locale) << QString::fromLatin1(widget)
                                                      << QString::fromLatin1(typed) << stored;
            };
            row("1,5 in a float box", "Latitude", "1,5", 1.5);
            row("1.5 in a float box", "Latitude", "1.5", 1.5);
            row("-12.5", "Latitude", "-12.5", -12.5);
            row("-12,5", "Latitude", "-12,5", -12.5);
            row("1e1", "Latitude", "1e1", 10);
            row("-4,5e1", "Latitude", "-4,5e1", -45);
            row("55.123456: kept whole", "Latitude", "55.123456", double(55.123456f));
            row("1e3 beyond 90: refused", "Latitude", "1e3", kNan);
            row("1e3 in whole numbers", "ptnv", "1e3", kNan); // beyond 600
            row("5e2 in whole numbers", "ptnv", "5e2", 500);
            row("1,5 in whole numbers: refused", "ptnv", "1,5", kNan);
            row("2,5 in counts of 0.01", "roGpsRight_SB", "2,5", 250);
            row("-0.75 in counts of 0.01", "roGpsRight_SB", "-0.75", -75);
            row("2,505: finer than 0.01, refused", "roGpsRight_SB", "2,505", kNan);
            row("1,5 in a date box's neighbour: Altitude", "Altitude", "1,5", 1.5);
        }
    }
    void decimalCommaAndExponent()
    {
        QFETCH(QString, locale);
        QFETCH(QString, widget);
        QFETCH(QString, typed);
        QFETCH(double, stored);
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        const TPrmData image = devicestest::representableImage(117);
        {
            Opened o("OptionsDevices", image, widget);
            QVERIFY(o.active());
            QCOMPARE(o.box->locale().name(), QLocale(locale).name());
            typeOver(o.box, typed);
            o.box->clearFocus();
            o.ok();
            const bool refused = std::isnan(stored);
            QCOMPARE(o.bench.dialog->isVisible(), refused);
            QCOMPARE(o.messages().size(), refused ? 1 : 0);
            if (refused)
                o.bench.dialog->reject();

            const BoxCase *c = nullptr;
            for (const BoxCase &k : boxCases())
                if (widget == QLatin1String(k.widget))
                    c = &k;
            const char *name = c ? c->field : "Altitude";
            const int element = c ? c->element : 0;
            TPrmData expected = image;
            if (!refused)
                setField(expected, name, element, stored);
            QCOMPARE(differences(expected, o.image()), QStringList());
        }
        QLocale::setDefault(before);
    }

    // ---- every box kind in every state

    // The keys that make no number, one after another over the box: each refused aloud (an
    // emptied box that showed "not set" is not set again, silently), the box showing what it
    // showed (marked as it was); OK stores the bytes read.
    void keysThatMakeNoNumber_data() { addCaseRows(); }
    void keysThatMakeNoNumber()
    {
        QFETCH(int, box);
        QFETCH(State, state);
        const BoxCase &c = boxCases().at(box);
        const TPrmData image = startImage(c, storedFor(c, state));
        Opened o(c.dialog, image, c.widget);
        QVERIFY(o.active());
        const QString shown = o.box->text();
        const bool marked = RangeMark::of(o.box) != nullptr;
        QCOMPARE(marked, state != State::Within);
        int refusals = 0;
        // "1e" is a hexadecimal number.
        QStringList keys = kNoNumber;
        if (qstrcmp(c.widget, "CANDeviceIdentifier_HSB") == 0)
            keys.removeAll(QStringLiteral("1e"));
        for (const QString &typed : std::as_const(keys)) {
            typeOver(o.box, typed);
            o.box->clearFocus();
            QCOMPARE(o.box->text(), shown);
            QCOMPARE(RangeMark::of(o.box) != nullptr, marked);
            const bool silent = state == State::NotSet && empties(typed);
            QCOMPARE(o.box->property("refusal").toString().isEmpty(), silent);
            if (!silent) {
                ++refusals;
                QTRY_COMPARE(o.messages().size(), refusals);
                const QString text = o.messages().last();
                const QString kept = state == State::NotSet ? QStringLiteral("It stays not set.")
                                                            : QStringLiteral("It keeps %1.").arg(shown);
                QVERIFY2(!formName(c.widget).isEmpty() && text.startsWith(formName(c.widget) + QLatin1String(": "))
                             && text.contains(kept),
                         qPrintable(typed + QLatin1String(" -> ") + text));
            }
        }
        o.ok();
        QVERIFY(!o.bench.dialog->isVisible());
        QCOMPARE(o.messages().size(), refusals);
        QCOMPARE(differences(image, o.image()), QStringList());
    }

    // The text the box shows typed over it again: nothing changes, no word said, a mark stays.
    void shownDigitsTypedAgain_data() { addCaseRows(); }
    void shownDigitsTypedAgain()
    {
        QFETCH(int, box);
        QFETCH(State, state);
        const BoxCase &c = boxCases().at(box);
        const TPrmData image = startImage(c, storedFor(c, state));
        Opened o(c.dialog, image, c.widget);
        QVERIFY(o.active());
        const QString shown = o.box->text();
        typeOver(o.box, shown);
        QCOMPARE(o.box->text(), shown);
        o.box->clearFocus();
        QCOMPARE(o.box->text(), shown);
        QCOMPARE(RangeMark::of(o.box) != nullptr, state != State::Within);
        o.ok();
        QVERIFY(!o.bench.dialog->isVisible());
        QCOMPARE(o.messages(), QStringList());
        QCOMPARE(differences(image, o.image()), QStringList());
    }

    // Steps from the value shown: up, down, each way and back, and a notch of the wheel over the
    // box without the focus.
    void stepsFromTheValueShown_data()
    {
        QTest::addColumn<int>("box");
        QTest::addColumn<State>("state");
        // u, d, w (a wheel notch up), f (an eighth of a notch: nothing), h (eight eighths: a notch)
        QTest::addColumn<QString>("steps");
        for (int i = 0; i < boxCases().size(); ++i)
            for (State s : {State::NotSet, State::Beyond, State::Finer, State::Within})
                if (hasState(boxCases().at(i), s))
                    for (const char *steps : {"u", "d", "ud", "du", "w", "f", "h"})
                        QTest::addRow("%s %s, %s", boxCases().at(i).widget, kStateNames[int(s)], steps)
                            << i << s << QString::fromLatin1(steps);
    }
    void stepsFromTheValueShown()
    {
        QFETCH(int, box);
        QFETCH(State, state);
        QFETCH(QString, steps);
        const BoxCase &c = boxCases().at(box);
        const TPrmData image = startImage(c, storedFor(c, state));
        Opened o(c.dialog, image, c.widget);
        QVERIFY(o.active());
        const QString shown = o.box->text();
        o.box->setFocus();
        for (QChar s : steps) {
            if (s == u'u')
                QTest::keyClick(o.box, Qt::Key_Up);
            else if (s == u'd')
                QTest::keyClick(o.box, Qt::Key_Down);
            else {
                o.box->clearFocus();
                if (s == u'w')
                    wheel(o.box, 1);
                else
                    fineWheel(o.box, s == u'f' ? 1 : 8);
            }
        }
        // Worked out: a step back the other way returns what was read; a first step that moved
        // nothing leaves the second one the first.
        double after = kNan;
        const int first = steps.at(0) == u'd' ? -1 : 1;
        const double one = stepped(c, state, first);
        if (steps == QLatin1String("f"))
            after = kNan;
        else if (steps.size() == 2)
            after = std::isnan(one) ? stepped(c, state, -first) : kNan;
        else
            after = one;
        if (std::isnan(after)) {
            QCOMPARE(o.box->text(), shown);
            QCOMPARE(RangeMark::of(o.box) != nullptr, state != State::Within);
        } else {
            QVERIFY(!RangeMark::of(o.box));
        }
        o.ok();
        QVERIFY(!o.bench.dialog->isVisible());
        QCOMPARE(o.messages(), QStringList());
        TPrmData expected = image;
        if (!std::isnan(after)) {
            if (qstrcmp(c.field, "averagingCount") == 0)
                expected.averagingCount = quint16(after);
            else
                setField(expected, c.field, c.element, countsOf(c, after));
        }
        QCOMPARE(fieldOf(c, o.image()), fieldOf(c, expected));
        // Nothing else but what the dialog derives from the field.
        QStringList derived = derivedFrom(QLatin1String(c.field));
        if (qstrcmp(c.field, "averagingCount") != 0)
            derived << QLatin1String(c.field);
        QCOMPARE(differencesOutside(expected, o.image(), derived), QList<int>());
    }

    // Enter after a number typed in full stores it (and presses OK, the dialog's default button);
    // after one beyond the range it is refused where it is typed: the dialog stays open, says why,
    // and the box keeps what it showed. Enter alone presses OK and keeps what the box shows.
    void enterTakesTheNumberTyped_data()
    {
        QTest::addColumn<int>("box");
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("typing"); // "good", "beyond", "" (Enter alone)
        for (int i = 0; i < boxCases().size(); ++i)
            for (State s : {State::NotSet, State::Beyond, State::Finer, State::Within})
                if (hasState(boxCases().at(i), s))
                    for (const char *typing : {"good", "beyond", ""})
                        QTest::addRow("%s %s, %s", boxCases().at(i).widget, kStateNames[int(s)],
                                      *typing ? typing : "alone")
                            << i << s << QString::fromLatin1(typing);
    }
    void enterTakesTheNumberTyped()
    {
        QFETCH(int, box);
        QFETCH(State, state);
        QFETCH(QString, typing);
        const BoxCase &c = boxCases().at(box);
        const TPrmData image = startImage(c, storedFor(c, state));
        Opened o(c.dialog, image, c.widget);
        QVERIFY(o.active());
        const QString shown = o.box->text();
        const bool marked = RangeMark::of(o.box) != nullptr;
        const bool hex = qstrcmp(c.widget, "CANDeviceIdentifier_HSB") == 0;
        const bool good = typing == QLatin1String("good");
        const double value = good ? c.typedGood : c.high + 10 * c.step;
        if (typing.isEmpty())
            o.box->setFocus();
        else
            typeOver(o.box, hex ? QStringLiteral("0x%1").arg(qint64(value), 0, 16) : typedNumber(o.box, value, c.decimals));
        o.bench.host.questionAnswers = {QMessageBox::No};
        QTest::keyClick(o.box, Qt::Key_Return);
        TPrmData expected = image;
        if (typing == QLatin1String("beyond")) {
            QVERIFY(o.bench.dialog->isVisible());
            QCOMPARE(o.box->text(), shown);
            QTRY_COMPARE(o.messages().size(), 1);
            QVERIFY2(o.messages().first().contains(QLatin1String("lies outside")), qPrintable(o.messages().first()));
            o.ok();
            QVERIFY(!o.bench.dialog->isVisible());
        } else {
            QVERIFY(!o.bench.dialog->isVisible());
            QCOMPARE(o.bench.dialog->result(), int(QDialog::Accepted));
            QCOMPARE(o.messages(), QStringList());
            if (good) {
                if (qstrcmp(c.field, "averagingCount") == 0)
                    expected.averagingCount = quint16(value);
                else
                    setField(expected, c.field, c.element, countsOf(c, value));
            } else {
                // Enter alone: what the box showed, marked as it was.
                QCOMPARE(o.box->text(), shown);
                QCOMPARE(RangeMark::of(o.box) != nullptr, marked);
            }
        }
        QCOMPARE(fieldOf(c, o.image()), fieldOf(c, expected));
        QStringList derived = derivedFrom(QLatin1String(c.field));
        if (qstrcmp(c.field, "averagingCount") != 0)
            derived << QLatin1String(c.field);
        QCOMPARE(differencesOutside(expected, o.image(), derived), QList<int>());
    }

    // The box's context menu: its steps follow the rules of the arrows (a step away disabled), and
    // what its Paste puts in is typed, judged when the box is left.
    void contextMenuStepsAndPastes_data()
    {
        QTest::addColumn<int>("box");
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("action"); // "Step up", "Step down", "Paste <text>"
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<double>("after"); // shown units; NaN: the bytes read
        const int maxsw = 8, nc = 4;
        Q_ASSERT(qstrcmp(boxCases().at(maxsw).widget, "T_limit_maxsw") == 0 && qstrcmp(boxCases().at(nc).widget, "N_c_01") == 0);
        QTest::newRow("beyond, Step down: the range's end") << maxsw << State::Beyond << "Step down" << true << 90.0;
        QTest::newRow("beyond, Step up: away, disabled") << maxsw << State::Beyond << "Step up" << false << kNan;
        QTest::newRow("within, Step up") << maxsw << State::Within << "Step up" << true << 46.0;
        QTest::newRow("not set, Step up: 0") << nc << State::NotSet << "Step up" << true << 0.0;
        QTest::newRow("not set, Paste nan: refused") << nc << State::NotSet << "Paste nan" << true << kNan;
        QTest::newRow("within, Paste 1e1") << maxsw << State::Within << "Paste 1e1" << true << 10.0;
        QTest::newRow("beyond, Paste 120: refused") << maxsw << State::Beyond << "Paste 120" << true << kNan;
    }
    void contextMenuStepsAndPastes()
    {
        QFETCH(int, box);
        QFETCH(State, state);
        QFETCH(QString, action);
        QFETCH(bool, enabled);
        QFETCH(double, after);
        const BoxCase &c = boxCases().at(box);
        const TPrmData image = startImage(c, storedFor(c, state));
        Opened o(c.dialog, image, c.widget);
        QVERIFY(o.active());
        const QString shown = o.box->text();
        const bool paste = action.startsWith(QLatin1String("Paste "));
        if (paste) {
            QGuiApplication::clipboard()->setText(action.mid(6));
            o.box->setFocus();
            QTest::keyClick(o.box, Qt::Key_A, Qt::ControlModifier);
        }
        // Chooses the entry once the menu is open.
        bool found = false, wasEnabled = false;
        QTimer::singleShot(0, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            const QString wanted = paste ? QStringLiteral("Paste") : action;
            for (QAction *a : menu->actions()) {
                if (QString(a->text()).remove(u'&').section(u'\t', 0, 0) == wanted) {
                    found = true;
                    wasEnabled = a->isEnabled();
                    if (wasEnabled) {
                        menu->setActiveAction(a);
                        QTest::keyClick(menu, Qt::Key_Return);
                        return;
                    }
                }
            }
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Keyboard, o.box->rect().center(),
                                o.box->mapToGlobal(o.box->rect().center()));
        QCoreApplication::sendEvent(o.box, &event);
        QVERIFY(found);
        QCOMPARE(wasEnabled, enabled);
        // The box is left (the offscreen platform gives the focus back to no one after a menu).
        o.bench.dialog->activateWindow();
        QVERIFY(o.active());
        o.box->setFocus();
        o.box->clearFocus();
        const bool refused = paste && std::isnan(after);
        if (refused) {
            QCOMPARE(o.box->text(), shown);
            QTRY_COMPARE(o.messages().size(), 1);
        }
        o.ok();
        QVERIFY(!o.bench.dialog->isVisible());
        QCOMPARE(o.messages().size(), refused ? 1 : 0);
        TPrmData expected = image;
        if (!std::isnan(after))
            setField(expected, c.field, c.element, countsOf(c, after));
        QCOMPARE(fieldOf(c, o.image()), fieldOf(c, expected));
    }

    // Text an input method commits into a box is typed like keys: judged whole when the box is left.
    void inputMethodTextIsTyped_data()
    {
        QTest::addColumn<QString>("committed");
        QTest::addColumn<double>("after"); // NaN: refused, the bytes read kept
        QTest::newRow("1e1") << "1e1" << 10.0;
        QTest::newRow("nan: refused") << "nan" << kNan;
        QTest::newRow("120: beyond, refused") << "120" << kNan;
    }
    void inputMethodTextIsTyped()
    {
        QFETCH(QString, committed);
        QFETCH(double, after);
        const BoxCase &c = boxCases().at(8);
        QCOMPARE(QLatin1String(c.widget), QLatin1String("T_limit_maxsw"));
        const TPrmData image = startImage(c, c.beyond);
        Opened o(c.dialog, image, c.widget);
        QVERIFY(o.active());
        const QString shown = o.box->text();
        o.box->setFocus();
        QTest::keyClick(o.box, Qt::Key_A, Qt::ControlModifier);
        QInputMethodEvent event;
        event.setCommitString(committed);
        QCoreApplication::sendEvent(o.box, &event);
        QCOMPARE(o.box->text(), committed);
        o.box->clearFocus();
        const bool refused = std::isnan(after);
        if (refused) {
            QCOMPARE(o.box->text(), shown);
            QTRY_COMPARE(o.messages().size(), 1);
        }
        o.ok();
        QVERIFY(!o.bench.dialog->isVisible());
        TPrmData expected = image;
        if (!refused)
            setField(expected, c.field, c.element, after);
        QCOMPARE(differences(expected, o.image()), QStringList());
    }

    // ---- the date and the time

    // The declination date: text that makes no date refused aloud, the date shown typed again
    // changing nothing, steps (into the part the cursor is in: the day), Enter. Decimal years by
    // hand: year + (month - 1) / 12 + (day - 1) / 365, to three decimals.
    void dateBox_data()
    {
        QTest::addColumn<float>("stored");
        // keys: "no date", "retype", steps u/d/w (f: an eighth of a notch, h: a notch in eighths),
        // "enter:<text>"
        QTest::addColumn<QString>("action");
        QTest::addColumn<float>("after");    // NaN: the bytes read
        const float notSet = 0.0f, beyond = 1700.5f, finer = 2021.123456f, within = 2015.503f;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float today = roundDecimalYear(dateToDecimalYear(QDate::currentDate()), QDate::currentDate());
        // 15.09.1752, the box's first day: 1752 + 8/12 + 14/365 = 1752.70502.
        const float firstDay = 1752.705f;
        const struct { const char *name; float stored; } states[] = {
            {"not set", notSet}, {"beyond", beyond}, {"finer", finer}, {"within", within}};
        for (const auto &st : states) {
            QTest::addRow("%s, no date", st.name) << st.stored << "no date" << nan;
            QTest::addRow("%s, shown date again", st.name) << st.stored << "retype" << nan;
            QTest::addRow("%s, Up then Down", st.name) << st.stored << "ud" << nan;
        }
        QTest::newRow("not set, Up: today") << notSet << "u" << today;
        QTest::newRow("not set, Down: today") << notSet << "d" << today;
        QTest::newRow("not set, Down then Up") << notSet << "du" << nan;
        QTest::newRow("not set, the wheel: today") << notSet << "w" << today;
        QTest::newRow("not set, an eighth of a notch: nothing") << notSet << "f" << nan;
        QTest::newRow("not set, a notch in eighths: today") << notSet << "h" << today;
        QTest::newRow("beyond, Up: the first day") << beyond << "u" << firstDay;
        QTest::newRow("beyond, Down: away") << beyond << "d" << nan;
        QTest::newRow("beyond, Down then Up: the first day") << beyond << "du" << firstDay;
        QTest::newRow("beyond, the wheel: the first day") << beyond << "w" << firstDay;
        QTest::newRow("beyond, an eighth of a notch: nothing") << beyond << "f" << nan;
        QTest::newRow("beyond, a notch in eighths: the first day") << beyond << "h" << firstDay;
        // 17.02.2021: 2021 + 1/12 + 16/365 = 2021.12717; 15.02.2021: 2021.12169.
        QTest::newRow("finer, Up: a day on") << finer << "u" << 2021.127f;
        QTest::newRow("finer, Down: a day back") << finer << "d" << 2021.122f;
        QTest::newRow("finer, Down then Up") << finer << "du" << nan;
        // 03.07.2015: 2015 + 6/12 + 2/365 = 2015.50548; 01.07.2015: 2015.5.
        QTest::newRow("within, Up") << within << "u" << 2015.505f;
        QTest::newRow("within, Down") << within << "d" << 2015.500f;
        QTest::newRow("within, the wheel") << within << "w" << 2015.505f;
        QTest::newRow("within, an eighth of a notch: nothing") << within << "f" << nan;
        // 02.07.2016: 2016 + 6/12 + 1/365 = 2016.50274.
        for (const auto &st : states) {
            QTest::addRow("%s, Enter after a date", st.name) << st.stored << "enter:2.7.16" << 2016.503f;
            QTest::addRow("%s, Enter after no day", st.name) << st.stored << "enter:29.2.15" << nan;
            QTest::addRow("%s, Enter alone", st.name) << st.stored << "enter" << nan;
        }
    }
    void dateBox()
    {
        QFETCH(float, stored);
        QFETCH(QString, action);
        QFETCH(float, after);
        TPrmData image = devicestest::representableImage(117);
        image.Params.Mdec_date = stored;
        Opened o("OptionsDevices", image, QStringLiteral("Mdec_date"));
        QVERIFY(o.active());
        const QString shown = o.box->text();
        int refusals = 0;
        if (action == QLatin1String("no date")) {
            for (const char *typed : {"x", "-", "+", "nan", "paste:nan", "1,5,5", "2.7"}) {
                typeOver(o.box, typed);
                o.box->clearFocus();
                QCOMPARE(o.box->text(), shown);
                ++refusals;
                QTRY_COMPARE(o.messages().size(), refusals);
                QVERIFY2(o.messages().last().startsWith(QLatin1String("Date: ")), qPrintable(o.messages().last()));
            }
        } else if (action == QLatin1String("retype")) {
            typeOver(o.box, shown);
            o.box->clearFocus();
            QCOMPARE(o.box->text(), shown);
        } else if (action.startsWith(QLatin1String("enter"))) {
            if (action.startsWith(QLatin1String("enter:")))
                typeOver(o.box, action.mid(6));
            else
                o.box->setFocus();
            o.bench.host.questionAnswers = {QMessageBox::No};
            QTest::keyClick(o.box, Qt::Key_Return);
            if (action == QLatin1String("enter")) {
                QVERIFY(!o.bench.dialog->isVisible());
                QCOMPARE(o.box->text(), shown);
            } else if (std::isnan(after)) {
                QVERIFY(o.bench.dialog->isVisible());
                QCOMPARE(o.box->text(), shown);
                ++refusals;
                QTRY_COMPARE(o.messages().size(), refusals);
            } else {
                QVERIFY(!o.bench.dialog->isVisible());
            }
        } else {
            stepAsSaid(o.box, action);
            if (std::isnan(after))
                QCOMPARE(o.box->text(), shown);
        }
        if (o.bench.dialog->isVisible())
            o.ok();
        QVERIFY(!o.bench.dialog->isVisible());
        QCOMPARE(o.messages().size(), refusals);
        TPrmData expected = image;
        if (!std::isnan(after))
            expected.Params.Mdec_date = after;
        QCOMPARE(differences(expected, o.image()), QStringList());
    }

    // Spaces in a date box: around a date they are nothing; alone they type no date and erase
    // none (an emptied box is "not set" again), refused aloud where the box showed a date. A space
    // after a date typed in full (taken as soon as it was complete) keeps that date.
    void dateTypedWithSpaces_data()
    {
        QTest::addColumn<float>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<float>("after"); // NaN: the bytes read
        QTest::addColumn<bool>("told");
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float notSet = 0.0f, within = 2015.503f;
        // 02.07.2016: 2016 + 6/12 + 1/365 = 2016.50274.
        // A year of two digits leaves the date open: the space is typed after it, and trimmed.
        QTest::newRow("within, a space after 2.7.16") << within << "2.7.16 " << 2016.503f << false;
        // A year of four digits completes it: the space begins typing anew.
        QTest::newRow("within, a space after 2.7.2016") << within << "2.7.2016 " << 2016.503f << true;
        QTest::newRow("not set, a space after the date") << notSet << "2.7.2016 " << 2016.503f << true;
        QTest::newRow("within, a space before the date") << within << " 2.7.16" << 2016.503f << false;
        QTest::newRow("within, a space alone") << within << " " << nan << true;
        QTest::newRow("not set, a space alone") << notSet << " " << nan << false;
        QTest::newRow("within, emptied: not set") << within << "<Backspace>" << 0.0f << false;
        QTest::newRow("within, a date alone") << within << "2.7.16" << 2016.503f << false;
    }
    void dateTypedWithSpaces()
    {
        QFETCH(float, stored);
        QFETCH(QString, typed);
        QFETCH(float, after);
        QFETCH(bool, told);
        TPrmData image = devicestest::representableImage(117);
        image.Params.Mdec_date = stored;
        Opened o("OptionsDevices", image, QStringLiteral("Mdec_date"));
        QVERIFY(o.active());
        typeOver(o.box, typed);
        o.box->clearFocus();
        if (told) {
            QTRY_COMPARE(o.messages().size(), 1);
            QVERIFY2(o.messages().first().startsWith(QLatin1String("Date: ")), qPrintable(o.messages().first()));
        }
        o.ok();
        QVERIFY(!o.bench.dialog->isVisible());
        QCOMPARE(o.messages().size(), told ? 1 : 0);
        TPrmData expected = image;
        if (!std::isnan(after))
            expected.Params.Mdec_date = after;
        QCOMPARE(differences(expected, o.image()), QStringList());
    }

    // The record time: what makes no time refused aloud, the time shown typed again changing
    // nothing, steps in the hours (the part the cursor is in), never onto or through 00:00:00 (no
    // limit) and never around the day, from a duration beyond the day toward it to its nearest
    // end; Enter.
    void timeBox_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("after"); // INT_MIN: the bytes read
        const int kept = std::numeric_limits<int>::min();
        for (int stored : {0, 86400, 90000, -5, 3725}) {
            QTest::addRow("%d s, no time", stored) << stored << "no time" << kept;
            QTest::addRow("%d s, shown time again", stored) << stored << "retype" << kept;
            QTest::addRow("%d s, Enter after a time", stored) << stored << "enter:01:30:00" << 5400;
            QTest::addRow("%d s, Enter after no time of day", stored) << stored << "enter:24:30:00" << kept;
            QTest::addRow("%d s, Enter alone", stored) << stored << "enter" << kept;
        }
        // Up away from a day does nothing: Down then takes it to 23:59:59.
        QTest::newRow("no limit, Up then Down") << 0 << "ud" << kept;
        QTest::newRow("a day, Up then Down: 23:59:59") << 86400 << "ud" << 86399;
        QTest::newRow("negative, Up then Down") << -5 << "ud" << kept;
        QTest::newRow("01:02:05, Up then Down") << 3725 << "ud" << kept;
        QTest::newRow("no limit, Up: an hour") << 0 << "u" << 3600;
        QTest::newRow("no limit, Down: nothing") << 0 << "d" << kept;
        QTest::newRow("no limit, Down then Up: an hour") << 0 << "du" << 3600;
        QTest::newRow("a day, Up: away") << 86400 << "u" << kept;
        QTest::newRow("a day, Down: 23:59:59") << 86400 << "d" << 86399;
        QTest::newRow("a day, Down then Up: the day again") << 86400 << "du" << kept;
        QTest::newRow("a day, the wheel: away") << 86400 << "w" << kept;
        QTest::newRow("no limit, an eighth of a notch: nothing") << 0 << "f" << kept;
        QTest::newRow("no limit, a notch in eighths: an hour") << 0 << "h" << 3600;
        QTest::newRow("negative, an eighth of a notch: nothing") << -5 << "f" << kept;
        QTest::newRow("25 h, Down: 23:59:59") << 90000 << "d" << 86399;
        QTest::newRow("negative, Up: 00:00:01") << -5 << "u" << 1;
        QTest::newRow("negative, Down: away") << -5 << "d" << kept;
        QTest::newRow("negative, Down then Up: 00:00:01") << -5 << "du" << 1;
        QTest::newRow("01:02:05, Up") << 3725 << "u" << 7325;
        QTest::newRow("01:02:05, Down") << 3725 << "d" << 125;
        QTest::newRow("01:02:05, Down twice: 00:00:01, never 00:00:00") << 3725 << "dd" << 1;
        QTest::newRow("23:30:00, Up: 23:59:59, never around the day") << 84600 << "u" << 86399;
        QTest::newRow("01:02:05, the wheel") << 3725 << "w" << 7325;
    }
    void timeBox()
    {
        QFETCH(int, stored);
        QFETCH(QString, action);
        QFETCH(int, after);
        const bool kept = after == std::numeric_limits<int>::min();
        TPrmData image = settingsImage(117);
        image.recordDuration = stored;
        Opened o("OptionsTest", image, QStringLiteral("recordTime"));
        QVERIFY(o.active());
        const QString shown = o.box->text();
        int refusals = 0;
        if (action == QLatin1String("no time")) {
            for (const char *typed : {"x", "-", "+", "nan", "paste:nan", "<Backspace>", "1:2"}) {
                typeOver(o.box, typed);
                o.box->clearFocus();
                QCOMPARE(o.box->text(), shown);
                ++refusals;
                QTRY_COMPARE(o.messages().size(), refusals);
                QVERIFY2(o.messages().last().startsWith(QLatin1String("Record time: ")), qPrintable(o.messages().last()));
            }
        } else if (action == QLatin1String("retype")) {
            typeOver(o.box, shown);
            o.box->clearFocus();
            QCOMPARE(o.box->text(), shown);
        } else if (action.startsWith(QLatin1String("enter"))) {
            if (action.startsWith(QLatin1String("enter:")))
                typeOver(o.box, action.mid(6));
            else
                o.box->setFocus();
            QTest::keyClick(o.box, Qt::Key_Return);
            if (kept && action != QLatin1String("enter")) {
                QVERIFY(o.bench.dialog->isVisible());
                QCOMPARE(o.box->text(), shown);
                ++refusals;
                QTRY_COMPARE(o.messages().size(), refusals);
            }
        } else {
            stepAsSaid(o.box, action);
            if (kept)
                QCOMPARE(o.box->text(), shown);
        }
        if (o.bench.dialog->isVisible())
            o.ok();
        QVERIFY(!o.bench.dialog->isVisible());
        QStringList refused;
        for (const QString &m : o.messages())
            if (m.startsWith(QLatin1String("Record time: ")))
                refused << m;
        QCOMPARE(refused.size(), refusals);
        TPrmData expected = image;
        if (!kept)
            expected.recordDuration = after;
        QCOMPARE(differences(expected, o.image()), QStringList());
    }

    // ---- what other fields are derived from

    // "Calculate" evaluates the model only at a place the boxes show: one that shows no number
    // (erased memory) is asked for by name and nothing is calculated; a date not set is asked for
    // (No: nothing; Yes: today's, the box then showing it). A value typed into an erased box is a
    // place like any other.
    void calculateAsksForWhatIsNotSet_data()
    {
        QTest::addColumn<QStringList>("erased");   // fields read as NaN
        QTest::addColumn<QString>("typedLatitude"); // typed into the latitude box first
        QTest::addColumn<QStringList>("named");    // in the message; empty: calculated
        QTest::newRow("latitude not set") << QStringList{"Latitude"} << "" << QStringList{"latitude"};
        QTest::newRow("longitude not set") << QStringList{"Longitude"} << "" << QStringList{"longitude"};
        QTest::newRow("both not set") << QStringList{"Latitude", "Longitude"} << ""
                                      << QStringList{"latitude", "longitude"};
        QTest::newRow("altitude not set") << QStringList{"Altitude"} << "" << QStringList{"altitude"};
        QTest::newRow("latitude typed into erased memory") << QStringList{"Latitude"} << "55.75" << QStringList{};
    }
    void calculateAsksForWhatIsNotSet()
    {
        QFETCH(QStringList, erased);
        QFETCH(QString, typedLatitude);
        QFETCH(QStringList, named);
        TPrmData image = devicestest::representableImage(117);
        image.Params.Latitude = 12.5f;
        image.Params.Longitude = 37.625f;
        image.Params.Altitude = 150.5f;
        for (const QString &f : erased)
            setField(image, qPrintable(f), 0, kNan);
        Opened o("OptionsDevices", image, QStringLiteral("Latitude"));
        QVERIFY(o.active());
        auto *mdec = o.bench.dialog->findChild<QDoubleSpinBox *>(QStringLiteral("Mdec"));
        const QString before = mdec->text();
        if (!typedLatitude.isEmpty()) {
            typeOver(o.box, typedLatitude);
            o.box->clearFocus();
        }
        QTest::mouseClick(o.bench.dialog->findChild<QPushButton *>(QStringLiteral("autoButton")), Qt::LeftButton);
        if (named.isEmpty()) {
            QCOMPARE(o.messages(), QStringList());
            // 2022-03-15, the date the image holds.
            PGeoMagModel model(typedLatitude.toDouble(), 37.625, 150.5, 2022, 3, 15);
            model.calculate();
            QCOMPARE(mdec->value(), std::round(model.declination() * 100) / 100);
        } else {
            QCOMPARE(mdec->text(), before);
            QCOMPARE(o.messages().size(), 1);
            for (const char *what : {"latitude", "longitude", "altitude"})
                QCOMPARE(o.messages().first().contains(QLatin1String(what)), named.contains(QLatin1String(what)));
        }
        QCOMPARE(o.bench.host.questions.size(), 0);
        o.ok();
        if (named.isEmpty())
            return;
        QCOMPARE(differences(image, o.image()), QStringList());
    }

    // "Calculate" at a latitude read beyond the poles (a place no one is at) says so and
    // calculates nothing; at the poles and within, it calculates as at any place.
    void calculateRefusesALatitudeBeyondThePoles_data()
    {
        QTest::addColumn<float>("latitude");
        QTest::addColumn<bool>("refused");
        QTest::newRow("95.5: beyond the north pole") << 95.5f << true;
        QTest::newRow("-90.5: beyond the south pole") << -90.5f << true;
        QTest::newRow("90: the north pole") << 90.0f << false;
        QTest::newRow("-89.5") << -89.5f << false;
    }
    void calculateRefusesALatitudeBeyondThePoles()
    {
        QFETCH(float, latitude);
        QFETCH(bool, refused);
        TPrmData image = devicestest::representableImage(117);
        image.Params.Latitude = latitude;
        image.Params.Longitude = 37.625f;
        image.Params.Altitude = 150.5f;
        Opened o("OptionsDevices", image, QStringLiteral("Latitude"));
        QVERIFY(o.active());
        auto *mdec = o.bench.dialog->findChild<QDoubleSpinBox *>(QStringLiteral("Mdec"));
        const QString before = mdec->text();
        QTest::mouseClick(o.bench.dialog->findChild<QPushButton *>(QStringLiteral("autoButton")), Qt::LeftButton);
        if (refused) {
            QCOMPARE(mdec->text(), before);
            QCOMPARE(o.messages().size(), 1);
            QVERIFY2(o.messages().first().contains(QLatin1String("latitude")), qPrintable(o.messages().first()));
            o.ok();
            QCOMPARE(differences(image, o.image()), QStringList());
        } else {
            QCOMPARE(o.messages(), QStringList());
            // 2022-03-15, the date the image holds.
            PGeoMagModel model(latitude, 37.625, 150.5, 2022, 3, 15);
            model.calculate();
            QCOMPARE(mdec->value(), std::round(model.declination() * 100) / 100);
        }
    }

    void calculateWithNoDateAsksForOne_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("No: nothing calculated") << int(QMessageBox::No);
        QTest::newRow("Yes: today's") << int(QMessageBox::Yes);
    }
    void calculateWithNoDateAsksForOne()
    {
        QFETCH(int, answer);
        TPrmData image = devicestest::representableImage(117);
        image.Params.Latitude = 55.75f;
        image.Params.Longitude = 37.625f;
        image.Params.Altitude = 150.5f;
        image.Params.Mdec_date = 0.0f;
        Opened o("OptionsDevices", image, QStringLiteral("Mdec_date"));
        QVERIFY(o.active());
        auto *mdec = o.bench.dialog->findChild<QDoubleSpinBox *>(QStringLiteral("Mdec"));
        o.bench.host.questionAnswers = {QMessageBox::StandardButton(answer)};
        const QDate today = QDate::currentDate();
        o.bench.dialog->findChild<QPushButton *>(QStringLiteral("autoButton"))->click();
        QCOMPARE(o.bench.host.questions.size(), 1);
        QVERIFY2(o.bench.host.questions.first().text.contains(today.toString(QStringLiteral("dd.MM.yyyy")))
                     || o.bench.host.questions.first().text.contains(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))),
                 qPrintable(o.bench.host.questions.first().text));
        if (answer == QMessageBox::No) {
            QCOMPARE(o.box->text(), QStringLiteral("--.--.----"));
            QCOMPARE(mdec->value(), 11.5);
            o.ok();
            QCOMPARE(differences(image, o.image()), QStringList());
            return;
        }
        const QDate day = static_cast<QDateEdit *>(o.box)->date();
        QVERIFY(day == today || day == QDate::currentDate());
        PGeoMagModel model(55.75, 37.625, 150.5, day.year(), day.month(), day.day());
        model.calculate();
        QCOMPARE(mdec->value(), std::round(model.declination() * 100) / 100);
    }

    // A date refused a moment before "Calculate" (typed, then the button clicked): the refusal is
    // told and nothing is calculated or asked; the box stays not set. The next click asks.
    void calculateNeverOverwritesARefusedDate()
    {
        TPrmData image = devicestest::representableImage(117);
        image.Params.Mdec_date = 0.0f;
        Opened o("OptionsDevices", image, QStringLiteral("Mdec_date"));
        QVERIFY(o.active());
        auto *mdec = o.bench.dialog->findChild<QDoubleSpinBox *>(QStringLiteral("Mdec"));
        typeOver(o.box, QStringLiteral("29.2.15"));
        auto *calculate = o.bench.dialog->findChild<QPushButton *>(QStringLiteral("autoButton"));
        QTest::mouseClick(calculate, Qt::LeftButton);
        QCOMPARE(o.messages().size(), 1);
        QVERIFY2(o.messages().first().contains(QLatin1String("29.02.2015 is no day of the calendar")),
                 qPrintable(o.messages().first()));
        QCOMPARE(o.bench.host.questions.size(), 0);
        QCOMPARE(o.box->text(), QStringLiteral("--.--.----"));
        QCOMPARE(mdec->value(), 11.5);
        // Told once: the queued telling finds it told.
        QCoreApplication::processEvents();
        QCOMPARE(o.messages().size(), 1);
        o.bench.host.questionAnswers = {QMessageBox::No};
        QTest::mouseClick(calculate, Qt::LeftButton);
        QCOMPARE(o.bench.host.questions.size(), 1);
        QCOMPARE(o.box->text(), QStringLiteral("--.--.----"));
        o.ok();
        QCOMPARE(differences(image, o.image()), QStringList());
    }

    // A scale matrix changed while an element it is derived from is not set: OK refuses it as not
    // set, naming those elements (not as singular), and the dialog stays open with nothing stored;
    // Cancel then changes nothing.
    void matrixWithAnElementNotSetRefused_data()
    {
        QTest::addColumn<QString>("typed");  // widget=value
        QTest::addColumn<QStringList>("erased"); // matrices read as erased memory
        QTest::addColumn<QStringList>("named");
        QStringList nc, bc;
        for (int k = 1; k < 9; ++k)
            nc << QStringLiteral("N_c_%1%2").arg(k / 3).arg(k % 3);
        for (int k = 0; k < 9; ++k)
            bc << QStringLiteral("B_c_%1%2").arg(k / 3).arg(k % 3);
        QTest::newRow("one element of an erased N_c") << "N_c_00=80" << QStringList{"N_c"} << nc;
        QTest::newRow("B_c over an erased N_c") << "B_c_11=0.3125" << QStringList{"N_c"}
                                                << (QStringList{QStringLiteral("N_c_00")} + nc);
        bc.removeOne(QStringLiteral("B_c_11"));
        QTest::newRow("one element of an erased B_c") << "B_c_11=0.25" << QStringList{"B_c"} << bc;
        QTest::newRow("one element of an erased M_c") << "M_c_22=0.0125" << QStringList{"M_c"}
                                                      << QStringList{"M_c_00", "M_c_01", "M_c_02", "M_c_10", "M_c_11",
                                                                     "M_c_12", "M_c_20", "M_c_21"};
    }
    void matrixWithAnElementNotSetRefused()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, erased);
        QFETCH(QStringList, named);
        TPrmData image = sensorsStart(117);
        for (const QString &m : erased)
            for (int k = 0; k < 9; ++k)
                setField(image, qPrintable(m), k, kNan);
        const QString widget = typed.section(u'=', 0, 0);
        Opened o("OptionsSensors", image, widget);
        QVERIFY(o.active());
        typeOver(o.box, typed.section(u'=', 1));
        o.box->clearFocus();
        o.ok();
        QVERIFY(o.bench.dialog->isVisible());
        QCOMPARE(o.messages().size(), 1);
        const QString text = o.messages().first();
        QVERIFY2(!text.contains(QLatin1String("singular")), qPrintable(text));
        QStringList said;
        for (const char *m : {"N_c", "B_c", "Q_c", "M_c"})
            for (int k = 0; k < 9; ++k)
                if (text.contains(QStringLiteral("%1_%2%3").arg(m).arg(k / 3).arg(k % 3)))
                    said << QStringLiteral("%1_%2%3").arg(m).arg(k / 3).arg(k % 3);
        QCOMPARE(said, named);
        QCOMPARE(differences(image, o.image()), QStringList());
        o.bench.dialog->reject();
        QCOMPARE(differences(image, o.image()), QStringList());
    }

    // ---- closing

    // Every dialog opened on values beyond its boxes and closed with the focus in a marked box (by
    // OK, by Cancel, destroyed while shown, or its box destroyed while it holds the focus, as a
    // window system that moves the focus only later leaves it when the dialog goes; with and without
    // a key typed there), a hundred times in turn: nothing is reached after its destruction began
    // (the sanitizers would stop the test).

    void closingWithTheFocusInAMarkedBox()
    {
        const QList<QByteArray> dialogs = {"OptionsDevices",    "OptionsTest",
                                           "OptionsSensors",    "OptionsMagClb",
                                           "OptionsCorrection", "OptionsMultimodes",
                                           "OptionsVrSensor",   "OptionsMagneticDisturbance",
                                           "OptionsRollingCompensation", "OptionsShotShockDetection"};
        for (int i = 0; i < 100; ++i) {
            const QByteArray name = dialogs.at(i % dialogs.size());
            const int how = (i / int(dialogs.size())) % 4;
            // Each dialog closed each way, with and without a key typed into the box first.
            const bool typing = (i / int(dialogs.size()) / 4) % 2 == 1;
            auto bench = std::make_unique<Bench>();
            PParam *set = bench->set();
            if (name == "OptionsDevices")
                screensamples::fillDevices(set->image, 117);
            else if (name == "OptionsTest")
                screensamples::fillSettings(*set, 117);
            else if (name == "OptionsSensors" || name == "OptionsMagClb")
                screensamples::fillSensors(*set, 117);
            else
                set->image = screensamples::fillAlgorithms(117);
            screensamples::putBeyond(set->image);
            const DialogRow &row = *std::find_if(dialogRows().begin(), dialogRows().end(),
                                                 [&](const DialogRow &r) { return name == r.name; });
            bench->dialog.reset(row.make(*bench));
            QDialog *dialog = bench->dialog.get();
            QAbstractSpinBox *marked = nullptr;
            for (QAbstractSpinBox *box : dialog->findChildren<QAbstractSpinBox *>()) {
                const RangeMark *mark = RangeMark::of(box);
                if (mark && mark->look().beyond && box->isEnabled()) {
                    marked = box;
                    break;
                }
            }
            QVERIFY2(marked, name.constData());
            for (QTabWidget *tabs : dialog->findChildren<QTabWidget *>())
                for (QWidget *p = marked; p; p = p->parentWidget())
                    if (tabs->indexOf(p) >= 0)
                        tabs->setCurrentWidget(p);
            dialog->show();
            dialog->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            marked->setFocus();
            QVERIFY2(marked->hasFocus(), qPrintable(marked->objectName()));
            if (typing)
                QTest::keyClick(marked, Qt::Key_5);
            bench->host.questionAnswers = {QMessageBox::No, QMessageBox::No};
            if (how == 0)
                dialog->accept();
            else if (how == 1)
                dialog->reject();
            else if (how == 3)
                delete marked;
            bench->dialog.reset();
            bench.reset();
        }
    }

private:
    static void addCaseRows()
    {
        QTest::addColumn<int>("box");
        QTest::addColumn<State>("state");
        for (int i = 0; i < boxCases().size(); ++i)
            for (State s : {State::NotSet, State::Beyond, State::Finer, State::Within})
                if (hasState(boxCases().at(i), s))
                    QTest::addRow("%s %s", boxCases().at(i).widget, kStateNames[int(s)]) << i << s;
    }
};

QTEST_MAIN(TestOptionsBoxes)
#include "tst_optionsboxes.moc"
