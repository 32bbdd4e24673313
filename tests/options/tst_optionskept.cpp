// What is typed into a box of an option dialog stays the user's until OK stores it or it is
// refused aloud. In every dialog, for every kind of typed box it has (whole numbers, counts of a
// scale, a float, a float in a box of whole numbers, an element of a matrix, hexadecimal, a date,
// a time): a value typed, then the box hidden (another page clicked, Ctrl+Tab, the dialog
// minimised and restored) or its window left for another and back, then OK clicked; what OK
// stores against what was typed, what was told against what was refused. An
// invalid value typed and then Cancel (or Calculate) pressed, held while every event waiting runs,
// and released, as a person clicks: Cancel leaves quietly, Calculate tells the refusal once and
// calculates nothing. An arrow after typing steps from the value typed, also after a minimise.
//
// Minimising is done as Qt does it for a window the window manager iconifies: a window-state
// change, which hides every widget of the dialog (spontaneous hide events) and shows them again.
// Clicks on Cancel and Calculate go through the dialog's window, as the window system delivers
// them (so that the mouse buttons held are known and a modal window would take them).

#include "bindingsfixture.h"

#include "kernel/link/pgeomagmodel.h"
#include "options/optionsform.h"
#include "options/rangemark.h"

#include <QApplication>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <cmath>

using namespace bindingstest;

namespace {

enum class Kind { Whole, Counts, Float, FloatWhole, Element, Hex, Date, Time };
const char *const kKindNames[] = {"whole numbers", "counts of a scale", "float", "float in whole numbers",
                                  "matrix element", "hexadecimal", "date", "time"};

enum class Hide { Page, CtrlTab, Minimise, OtherWindow };
const char *const kHideNames[] = {"another page", "Ctrl+Tab", "minimised and restored", "another window in front and back"};

// What a box stores: a field element (shown as stored x scale, or as stored for scale 0), or a
// setting of the program part.
struct Target
{
    QString field;
    int element = 0;
    double scale = 0;
    bool setting = false;
    bool isFloat = false;
};

std::optional<Target> targetOf(const QString &widget)
{
    if (widget == QLatin1String("averageData"))
        return Target{QStringLiteral("averagingCount"), 0, 0, true, false};
    if (widget == QLatin1String("recordTime"))
        return Target{QStringLiteral("recordDuration"), 0, 0, true, false};
    const std::optional<Binding> b = devicesBinding(widget);
    if (!b)
        return std::nullopt;
    const PParamField *f = findImageField(b->field);
    if (!f)
        return std::nullopt;
    return Target{b->field, b->element, b->scale, false, f->isFloat()};
}

double storedOf(const TPrmData &image, const Target &t)
{
    if (t.setting) {
        const ProgramSetting &s = setting(t.field);
        quint64 v = 0;
        for (int i = 0; i < s.width; ++i)
            v |= quint64(reinterpret_cast<const unsigned char *>(&image)[s.offset + i]) << (8 * i);
        return double(v);
    }
    return field(image, qPrintable(t.field), t.element);
}

// Offsets of the bytes that differ between two images outside what the box stores.
QList<int> movedOutside(const TPrmData &a, const TPrmData &b, const Target &t)
{
    int first = 0, last = -1;
    if (t.setting) {
        const ProgramSetting &s = setting(t.field);
        first = s.offset;
        last = s.offset + s.width - 1;
    } else {
        const PParamField *f = findImageField(t.field);
        first = f->offset;
        last = f->lastByte();
    }
    QList<int> out;
    const auto *pa = reinterpret_cast<const unsigned char *>(&a);
    const auto *pb = reinterpret_cast<const unsigned char *>(&b);
    for (int i = 0; i < int(sizeof a); ++i)
        if (pa[i] != pb[i] && (i < first || i > last))
            out << i;
    return out;
}

Kind kindOf(const QAbstractSpinBox *box, const Target &t)
{
    const QByteArray cls = box->metaObject()->className();
    if (cls == "HexSpinBox")
        return Kind::Hex;
    if (cls == "OptionalDateEdit")
        return Kind::Date;
    if (cls == "TypedTimeEdit")
        return Kind::Time;
    if (qobject_cast<const QSpinBox *>(box))
        return t.isFloat ? Kind::FloatWhole : Kind::Whole;
    if (!t.setting && findImageField(t.field)->rows > 1)
        return Kind::Element;
    return t.isFloat ? Kind::Float : Kind::Counts;
}

// The range the box takes of its own (a box widened to show a value read beyond it takes no more).
void ownRange(const QAbstractSpinBox *box, double &low, double &high, double &step)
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
    if (const auto *s = qobject_cast<const QSpinBox *>(box))
        step = s->singleStep();
    else if (const auto *d = qobject_cast<const QDoubleSpinBox *>(box))
        step = d->singleStep();
}

int decimalsOf(const QAbstractSpinBox *box)
{
    const auto *d = qobject_cast<const QDoubleSpinBox *>(box);
    return d ? d->decimals() : 0;
}

double shownOf(const QAbstractSpinBox *box)
{
    if (const auto *s = qobject_cast<const QSpinBox *>(box))
        return s->value();
    if (const auto *d = qobject_cast<const QDoubleSpinBox *>(box))
        return d->value();
    return 0;
}

int decimalsIn(double v)
{
    int d = 0;
    while (d < 6 && std::abs(v * std::pow(10.0, d) - std::round(v * std::pow(10.0, d))) > 1e-9)
        ++d;
    return d;
}

// A number a person types into the box: in its range, one step below its top, with no more
// decimals than it shows, a whole number of its field's counts, not the value it shows.
std::optional<double> goodNumber(const QAbstractSpinBox *box, const Target &t)
{
    double low = 0, high = 0, step = 1;
    ownRange(box, low, high, step);
    const double shown = RangeMark::of(box) ? std::nan("") : shownOf(box);
    for (double v : {12.25, 3.5, 7.0, 45.0, 2.0, 1.0, 0.5, 0.0}) {
        const bool counts = t.scale == 0 || std::abs(v / t.scale - std::round(v / t.scale)) < 1e-6;
        if (v >= low && v + step <= high && decimalsIn(v) <= decimalsOf(box) && counts && v != shown)
            return v;
    }
    return std::nullopt;
}

// What the field holds for a number the box shows.
double storedFor(const Target &t, double shown)
{
    if (t.isFloat)
        return double(float(shown));
    if (t.scale > 0)
        return std::round(shown / t.scale);
    return shown;
}

QString numberText(double v)
{
    return QLocale().toString(v, 'f', decimalsIn(v)).remove(QLocale().groupSeparator());
}

// One typed value: the text, and what the field holds once it is taken (NaN: refused, with a
// reason containing `why`).
struct Typed
{
    QString text;
    double stored;
    QString why;
    QString quoted = {}; // how the refusal quotes what was typed (the text itself when empty)
};

Typed goodTyping(const QAbstractSpinBox *box, Kind kind, const Target &t, double *value = nullptr)
{
    switch (kind) {
    case Kind::Date:
        // 2015 + 6/12 + 1/365 = 2015.50274 -> 2015.503 (a two-digit year: typing goes on).
        return {QStringLiteral("2.7.15"), double(2015.503f), {}};
    case Kind::Time:
        // One digit of seconds: typing goes on. 1 h 30 min.
        return {QStringLiteral("1:30:0"), 5400, {}};
    default: break;
    }
    const double v = goodNumber(box, t).value_or(std::nan(""));
    if (value)
        *value = v;
    const QString text = kind == Kind::Hex ? QStringLiteral("0x%1").arg(int(v), 0, 16).toUpper().replace(QLatin1String("0X"), QLatin1String("0x"))
                                           : numberText(v);
    return {text, storedFor(t, v), {}};
}

Typed badTyping(const QAbstractSpinBox *box, Kind kind)
{
    switch (kind) {
    case Kind::Date:
        return {QStringLiteral("31.4.16"), std::nan(""), QStringLiteral("no day of the calendar"), QStringLiteral("31.04.2016")};
    case Kind::Time:
        return {QStringLiteral("24:00:0"), std::nan(""), QStringLiteral("no time of day"), QStringLiteral("24:00:00")};
    case Kind::Hex: return {QStringLiteral("0x1FF"), std::nan(""), QStringLiteral("lies outside")};
    default: break;
    }
    double low = 0, high = 0, step = 1;
    ownRange(box, low, high, step);
    return {numberText(std::floor(high) + 1000), std::nan(""), QStringLiteral("lies outside")};
}

// ---- a dialog open on its sample, the page with the box in front

struct Opened
{
    Bench bench;
    QAbstractSpinBox *box = nullptr;
    TPrmData start;

    Opened(const DialogRow &row, const QString &widget)
    {
        start = row.sample(117);
        if (qstrcmp(row.name, "OptionsDevices") == 0)
            start.Params.AutoStart = 0x53; // the CAN group shown
        bench.set()->image = start;
        bench.dialog.reset(row.make(bench));
        bench.host.questionAnswers = {QMessageBox::No, QMessageBox::No, QMessageBox::No};
        box = bench.dialog->findChild<QAbstractSpinBox *>(widget);
        if (box)
            frontPage(box);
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
    QPushButton *button(QDialogButtonBox::StandardButton which) const
    {
        return dialog()->findChild<QDialogButtonBox *>()->button(which);
    }

    static void frontPage(QWidget *box)
    {
        for (QWidget *w = box; w; w = w->parentWidget())
            if (auto *tabs = qobject_cast<QTabWidget *>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr))
                if (tabs->indexOf(w) >= 0)
                    tabs->setCurrentWidget(w);
    }
};

// The tab widget whose page holds the box most closely, and the page.
QTabWidget *tabsOf(QWidget *box, QWidget **page = nullptr)
{
    for (QWidget *w = box; w; w = w->parentWidget()) {
        QWidget *up = w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr;
        if (auto *tabs = qobject_cast<QTabWidget *>(up); tabs && tabs->indexOf(w) >= 0) {
            if (page)
                *page = w;
            return tabs;
        }
    }
    return nullptr;
}

QLineEdit *lineOf(QAbstractSpinBox *box)
{
    return box->findChild<QLineEdit *>();
}

void typeOver(QAbstractSpinBox *box, const QString &text)
{
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
}

// A press, then `whileHeld`, then a release: through the dialog's window, as the window system
// delivers them, or straight to the button.
void pressHoldRelease(QWidget *button, bool throughWindow, const std::function<void()> &whileHeld)
{
    if (!throughWindow) {
        QTest::mousePress(button, Qt::LeftButton);
        whileHeld();
        QTest::mouseRelease(button, Qt::LeftButton);
        return;
    }
    QWindow *window = button->window()->windowHandle();
    const QPoint at = button->mapTo(button->window(), button->rect().center());
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    whileHeld();
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
}

// Where a person presses a box's up arrow, in the coordinates of its window.
QPoint upArrowInWindow(QAbstractSpinBox *box)
{
    QStyleOptionSpinBox option;
    option.initFrom(box);
    option.subControls = QStyle::SC_All;
    option.buttonSymbols = box->buttonSymbols();
    option.frame = box->hasFrame();
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    const QRect up = box->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, box);
    return box->mapTo(box->window(), up.center());
}

void runWaitingEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Counts the hide and show events a widget is sent while it lives.
class HideShowCount : public QObject
{
public:
    explicit HideShowCount(QWidget *w) : m_w(w) { w->installEventFilter(this); }
    ~HideShowCount() override
    {
        if (m_w)
            m_w->removeEventFilter(this);
    }
    int hidden = 0;
    int shown = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Hide)
            ++hidden;
        else if (e->type() == QEvent::Show)
            ++shown;
        return false;
    }

private:
    QPointer<QWidget> m_w;
};

// Hides the box as a person does.
bool hideBox(Opened &o, Hide how)
{
    QWidget *page = nullptr;
    QTabWidget *tabs = tabsOf(o.box, &page);
    switch (how) {
    case Hide::Page: {
        const int other = tabs->indexOf(page) == 0 ? 1 : 0;
        QTabBar *bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(other).center());
        return tabs->currentIndex() == other && !o.box->isVisible();
    }
    case Hide::CtrlTab:
        // The page changes; a date box takes Ctrl+Tab to its next part (and what was typed with it).
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        return qobject_cast<QDateTimeEdit *>(o.box) || (tabs->currentWidget() != page && !o.box->isVisible());
    case Hide::Minimise: {
        // A minimised window's widgets stay visible to Qt: they are sent hide events, and show
        // events when it is restored.
        HideShowCount count(o.box);
        o.dialog()->showMinimized();
        if (!QTest::qWaitFor([&] { return o.dialog()->isMinimized() && count.hidden > 0; }))
            return false;
        o.dialog()->showNormal();
        o.dialog()->activateWindow();
        return QTest::qWaitFor([&] { return !o.dialog()->isMinimized() && count.shown > 0; })
            && QTest::qWaitForWindowActive(o.dialog());
    }
    case Hide::OtherWindow: {
        // Another window of the program in front (the dialog no longer active), then the dialog.
        QWidget other;
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        if (!QTest::qWaitForWindowActive(&other))
            return false;
        o.dialog()->activateWindow();
        return QTest::qWaitForWindowActive(o.dialog());
    }
    }
    return false;
}

// For every dialog, the first box a person can type into of each kind it has.
struct BoxRow
{
    int dialog;
    QString widget;
    Kind kind;
    bool paged; // on a page of tabs
};

const QList<BoxRow> &boxRows()
{
    static const QList<BoxRow> rows = [] {
        QList<BoxRow> out;
        for (int d = 0; d < dialogRows().size(); ++d) {
            Bench b;
            TPrmData image = dialogRows().at(d).sample(117);
            if (qstrcmp(dialogRows().at(d).name, "OptionsDevices") == 0)
                image.Params.AutoStart = 0x53;
            b.set()->image = image;
            b.dialog.reset(dialogRows().at(d).make(b));
            QSet<Kind> seen;
            for (QAbstractSpinBox *box : b.dialog->findChildren<QAbstractSpinBox *>()) {
                const std::optional<Target> t = targetOf(box->objectName());
                if (!t || !optionsform::shownToUser(box, b.dialog.get()) || !box->isEnabled() || box->isReadOnly())
                    continue;
                const Kind kind = kindOf(box, *t);
                if (seen.contains(kind))
                    continue;
                if (kind != Kind::Date && kind != Kind::Time && !goodNumber(box, *t))
                    continue;
                seen.insert(kind);
                out.append({d, box->objectName(), kind, tabsOf(box) != nullptr});
            }
        }
        return out;
    }();
    return rows;
}

QString boxRowName(const BoxRow &r)
{
    return QStringLiteral("%1 %2 (%3)").arg(QLatin1StringView(dialogRows().at(r.dialog).name), r.widget,
                                            QLatin1StringView(kKindNames[int(r.kind)]));
}

} // namespace

Q_DECLARE_METATYPE(Hide)

class TestOptionsKept : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        OptionsTest::setPortLister([] { return QStringList{QStringLiteral("ttyS0"), QStringLiteral("ttyS1")}; });
        // Every dialog, and every kind of box somewhere.
        QSet<int> dialogs;
        QSet<Kind> kinds;
        for (const BoxRow &r : boxRows()) {
            dialogs.insert(r.dialog);
            kinds.insert(r.kind);
        }
        QCOMPARE(dialogs.size(), dialogRows().size());
        QCOMPARE(kinds.size(), int(std::size(kKindNames)));
    }
    void cleanupTestCase() { OptionsTest::setPortLister({}); }

    // Typed, hidden, OK clicked: a value the box takes is stored as typed, silently; one it
    // refuses is refused once, aloud, naming the box as the form does (not by its object name),
    // with its page in front and the focus in it, and nothing is stored.
    void typedThenHiddenThenOk_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<Hide>("hide");
        QTest::addColumn<bool>("good");
        for (int i = 0; i < boxRows().size(); ++i) {
            const BoxRow &r = boxRows().at(i);
            for (Hide h : {Hide::Page, Hide::CtrlTab, Hide::Minimise, Hide::OtherWindow}) {
                if ((h == Hide::Page || h == Hide::CtrlTab) && !r.paged)
                    continue;
                for (bool good : {true, false})
                    QTest::addRow("%s, %s, %s", qPrintable(boxRowName(r)), kHideNames[int(h)], good ? "taken" : "refused")
                        << i << h << good;
            }
        }
    }
    void typedThenHiddenThenOk()
    {
        QFETCH(int, row);
        QFETCH(Hide, hide);
        QFETCH(bool, good);
        const BoxRow &r = boxRows().at(row);
        Opened o(dialogRows().at(r.dialog), r.widget);
        QVERIFY(o.box);
        QVERIFY(QTest::qWaitForWindowActive(o.dialog()));
        const Target t = *targetOf(r.widget);
        const double before = storedOf(o.start, t);
        const Typed typed = good ? goodTyping(o.box, r.kind, t) : badTyping(o.box, r.kind);
        typeOver(o.box, typed.text);
        QCOMPARE(lineOf(o.box)->text(), typed.text);

        QVERIFY(hideBox(o, hide));
        if (hide == Hide::Minimise || hide == Hide::OtherWindow) {
            // Back: the text as it was typed, nothing judged yet.
            QCOMPARE(lineOf(o.box)->text(), typed.text);
            QCOMPARE(o.told(), QStringList());
        }
        runWaitingEvents();
        if (!good && (hide == Hide::Page || hide == Hide::CtrlTab)) {
            // Refused as the box was left: told at once, its page brought back, the focus in it.
            QCOMPARE(o.told().size(), 1);
            QWidget *page = nullptr;
            QTabWidget *tabs = tabsOf(o.box, &page);
            QCOMPARE(tabs->currentWidget(), page);
            QTRY_VERIFY(o.box->hasFocus());
        }
        QTest::mouseClick(o.button(QDialogButtonBox::Ok), Qt::LeftButton);
        runWaitingEvents();

        if (good) {
            QCOMPARE(o.told(), QStringList());
            QVERIFY(!o.dialog()->isVisible());
            QCOMPARE(o.dialog()->result(), int(QDialog::Accepted));
            QCOMPARE(storedOf(o.image(), t), typed.stored);
        } else {
            QCOMPARE(o.told().size(), 1);
            const QString text = o.told().first();
            QVERIFY2(text.contains(typed.why) && text.contains(typed.quoted.isEmpty() ? typed.text : typed.quoted),
                     qPrintable(text));
            QVERIFY2(!text.startsWith(r.widget + QLatin1Char(':')), qPrintable(text));
            QVERIFY2(text.section(QLatin1Char(':'), 0, 0).size() > 1, qPrintable(text));
            // The box was shown where it stands (it may have been told as the box was left, and
            // OK then took what the box kept).
            if (o.dialog()->isVisible()) {
                QWidget *page = nullptr;
                if (QTabWidget *tabs = tabsOf(o.box, &page))
                    QCOMPARE(tabs->currentWidget(), page);
                QVERIFY(o.box->isVisible());
                QVERIFY(o.box->hasFocus());
                o.dialog()->reject();
            }
            QCOMPARE(storedOf(o.image(), t), before);
        }
        // Nothing else moved.
        QCOMPARE(movedOutside(o.start, o.image(), t), QList<int>());
    }

    // An invalid value typed, then Cancel pressed, held while every event waiting runs, and
    // released: the dialog closes rejected, nothing is said, nothing stored. The click comes
    // through the dialog's window (the mouse buttons held known to the application), and, once,
    // straight to the button (known only by the focus the press takes).
    void invalidThenCancelClickedSlowly_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("window");
        for (int i = 0; i < boxRows().size(); ++i)
            QTest::addRow("%s", qPrintable(boxRowName(boxRows().at(i)))) << i << true;
        QTest::addRow("%s, to the button", qPrintable(boxRowName(boxRows().first()))) << 0 << false;
    }
    void invalidThenCancelClickedSlowly()
    {
        QFETCH(int, row);
        QFETCH(bool, window);
        const BoxRow &r = boxRows().at(row);
        Opened o(dialogRows().at(r.dialog), r.widget);
        QVERIFY(QTest::qWaitForWindowActive(o.dialog()));
        const Typed typed = badTyping(o.box, r.kind);
        typeOver(o.box, typed.text);
        pressHoldRelease(o.button(QDialogButtonBox::Cancel), window, [&] {
            // The press took the focus from the box, which refused what it held.
            QTRY_VERIFY(!o.box->property("refusal").toString().isEmpty());
            runWaitingEvents();
            QCOMPARE(o.told(), QStringList());
        });
        QTRY_VERIFY(!o.dialog()->isVisible());
        QCOMPARE(o.dialog()->result(), int(QDialog::Rejected));
        runWaitingEvents();
        QCOMPARE(o.told(), QStringList());
        QCOMPARE(differences(o.start, o.image()), QStringList());
    }

    // Escape and the window's close button with an invalid value typed: quietly closed.
    void invalidThenEscapeOrClose_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("escape");
        for (int i = 0; i < boxRows().size(); ++i)
            for (bool escape : {true, false})
                QTest::addRow("%s, %s", qPrintable(boxRowName(boxRows().at(i))), escape ? "Escape" : "closed") << i << escape;
    }
    void invalidThenEscapeOrClose()
    {
        QFETCH(int, row);
        QFETCH(bool, escape);
        const BoxRow &r = boxRows().at(row);
        Opened o(dialogRows().at(r.dialog), r.widget);
        QVERIFY(QTest::qWaitForWindowActive(o.dialog()));
        typeOver(o.box, badTyping(o.box, r.kind).text);
        if (escape)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            o.dialog()->close();
        QTRY_VERIFY(!o.dialog()->isVisible());
        runWaitingEvents();
        QCOMPARE(o.dialog()->result(), int(QDialog::Rejected));
        QCOMPARE(o.told(), QStringList());
        QCOMPARE(differences(o.start, o.image()), QStringList());
    }

    // Calculate pressed, held and released with an invalid latitude typed: the click reaches
    // Calculate, which tells the refusal once and calculates nothing; a good latitude typed is
    // the one it calculates for.
    void calculateClickedSlowly_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("good");
        QTest::newRow("95: refused") << "95" << false;
        QTest::newRow("45.5: calculated for") << "45.5" << true;
    }
    void calculateClickedSlowly()
    {
        QFETCH(QString, typed);
        QFETCH(bool, good);
        const DialogRow &devices = dialogRows().first();
        Opened o(devices, QStringLiteral("Latitude"));
        QVERIFY(QTest::qWaitForWindowActive(o.dialog()));
        auto *mdec = o.dialog()->findChild<QDoubleSpinBox *>(QStringLiteral("Mdec"));
        auto *date = o.dialog()->findChild<QDateEdit *>(QStringLiteral("Mdec_date"));
        date->setDate(QDate(2015, 7, 2));
        const double mdecBefore = mdec->value();
        typeOver(o.box, typed);
        pressHoldRelease(o.dialog()->findChild<QPushButton *>(QStringLiteral("autoButton")), true, [&] {
            runWaitingEvents();
            QCOMPARE(o.told(), QStringList());
        });
        runWaitingEvents();
        QVERIFY(o.dialog()->isVisible());
        if (good) {
            QCOMPARE(o.told(), QStringList());
            auto *longitude = o.dialog()->findChild<QDoubleSpinBox *>(QStringLiteral("Longitude"));
            auto *altitude = o.dialog()->findChild<QDoubleSpinBox *>(QStringLiteral("Altitude"));
            PGeoMagModel model(45.5, longitude->value(), altitude->value(), 2015, 7, 2);
            model.calculate();
            QCOMPARE(mdec->value(), std::round(model.declination() * 100) / 100);
        } else {
            QCOMPARE(o.told().size(), 1);
            QVERIFY2(o.told().first().startsWith(QStringLiteral("Latitude (deg): \u201C95\u201D lies outside")),
                     qPrintable(o.told().first()));
            QCOMPARE(mdec->value(), mdecBefore);
            QVERIFY(o.box->hasFocus());
        }
        QCOMPARE(o.bench.host.questions.size(), 0);
        o.dialog()->reject();
    }

    // An invalid latitude typed, then the wheel turned over the longitude, which takes the focus
    // with it: no button is held, so the refusal is told at once, the latitude shown again.
    void invalidThenWheelOverAnotherBox()
    {
        const DialogRow &devices = dialogRows().first();
        Opened o(devices, QStringLiteral("Latitude"));
        QVERIFY(QTest::qWaitForWindowActive(o.dialog()));
        auto *longitude = o.dialog()->findChild<QDoubleSpinBox *>(QStringLiteral("Longitude"));
        typeOver(o.box, QStringLiteral("95"));
        const QPoint at = longitude->rect().center();
        QWheelEvent wheel(at, longitude->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(longitude, &wheel);
        QVERIFY(!o.box->property("refusal").toString().isEmpty());
        QTRY_COMPARE(o.told().size(), 1);
        QVERIFY2(o.told().first().startsWith(QStringLiteral("Latitude (deg): \u201C95\u201D lies outside")),
                 qPrintable(o.told().first()));
        QTRY_VERIFY(o.box->hasFocus());
        o.dialog()->reject();
        QCOMPARE(differences(o.start, o.image()), QStringList());
    }

    // An invalid value typed, then the box's own up arrow pressed and held: the press refuses what
    // was typed, and while the arrow is held the box repeats no step (Qt repeats the step of a held
    // arrow: here called as its timer calls it), so the box shows what the refusal, told once on
    // the release, says it keeps. Released, the box steps from there as it does untouched.
    void invalidThenOwnArrowHeld_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < boxRows().size(); ++i)
            QTest::addRow("%s", qPrintable(boxRowName(boxRows().at(i)))) << i;
    }
    void invalidThenOwnArrowHeld()
    {
        QFETCH(int, row);
        const BoxRow &r = boxRows().at(row);
        Opened o(dialogRows().at(r.dialog), r.widget);
        QVERIFY(QTest::qWaitForWindowActive(o.dialog()));
        const QString kept = lineOf(o.box)->text();
        typeOver(o.box, badTyping(o.box, r.kind).text);
        QWindow *window = o.dialog()->windowHandle();
        const QPoint at = upArrowInWindow(o.box);
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        QTRY_VERIFY(!o.box->property("refusal").toString().isEmpty());
        for (int i = 0; i < 3; ++i) {
            o.box->stepBy(1);
            runWaitingEvents();
        }
        QCOMPARE(lineOf(o.box)->text(), kept);
        QCOMPARE(o.told(), QStringList());
        QTest::mouseRelease(window, Qt::LeftButton, {}, at);
        QTRY_COMPARE(o.told().size(), 1);
        QVERIFY2(o.told().first().contains(kept), qPrintable(o.told().first()));
        QCOMPARE(lineOf(o.box)->text(), kept);
        // Held no more: the box steps again from what it kept, as the same box untouched steps.
        o.box->stepBy(1);
        const QString stepped = lineOf(o.box)->text();
        o.dialog()->reject();
        QCOMPARE(differences(o.start, o.image()), QStringList());
        Opened untouched(dialogRows().at(r.dialog), r.widget);
        QVERIFY(QTest::qWaitForWindowActive(untouched.dialog()));
        untouched.box->setFocus();
        untouched.box->stepBy(1);
        QCOMPARE(stepped, lineOf(untouched.box)->text());
        untouched.dialog()->reject();
    }

    // The same held for longer than Qt waits before it repeats: Latitude shows 55.75, "95" typed,
    // the up arrow held 1.2 s. The box stays at 55.75, as the refusal says.
    void latitudeInvalidThenArrowHeld()
    {
        const DialogRow &devices = dialogRows().first();
        Opened o(devices, QStringLiteral("Latitude"));
        QVERIFY(QTest::qWaitForWindowActive(o.dialog()));
        static_cast<QDoubleSpinBox *>(o.box)->setValue(55.75);
        typeOver(o.box, QStringLiteral("95"));
        QWindow *window = o.dialog()->windowHandle();
        const QPoint at = upArrowInWindow(o.box);
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        QTest::qWait(1200); // a person holding the arrow
        QTest::mouseRelease(window, Qt::LeftButton, {}, at);
        QTRY_COMPARE(o.told().size(), 1);
        QVERIFY2(o.told().first().endsWith(QStringLiteral("It keeps 55.75.")), qPrintable(o.told().first()));
        QCOMPARE(lineOf(o.box)->text(), QStringLiteral("55.75"));
        QTest::mouseClick(o.button(QDialogButtonBox::Ok), Qt::LeftButton);
        QVERIFY(!o.dialog()->isVisible());
        QCOMPARE(field(o.image(), "Latitude"), 55.75);
    }

    // Typed, the dialog minimised and restored, then an arrow: the step goes from the value
    // typed, and OK stores where it went.
    void typedThenStepped_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < boxRows().size(); ++i)
            if (boxRows().at(i).kind != Kind::Date && boxRows().at(i).kind != Kind::Time)
                QTest::addRow("%s", qPrintable(boxRowName(boxRows().at(i)))) << i;
    }
    void typedThenStepped()
    {
        QFETCH(int, row);
        const BoxRow &r = boxRows().at(row);
        Opened o(dialogRows().at(r.dialog), r.widget);
        QVERIFY(QTest::qWaitForWindowActive(o.dialog()));
        const Target t = *targetOf(r.widget);
        double v = 0;
        const Typed typed = goodTyping(o.box, r.kind, t, &v);
        typeOver(o.box, typed.text);
        QVERIFY(hideBox(o, Hide::Minimise));
        o.box->setFocus();
        QTest::keyClick(o.box, Qt::Key_Up);
        double low = 0, high = 0, step = 1;
        ownRange(o.box, low, high, step);
        QCOMPARE(shownOf(o.box), v + step);
        QTest::mouseClick(o.button(QDialogButtonBox::Ok), Qt::LeftButton);
        QVERIFY(!o.dialog()->isVisible());
        QCOMPARE(storedOf(o.image(), t), storedFor(t, v + step));
        QCOMPARE(o.told(), QStringList());
    }

    // The case the user met: Latitude shows 55.75; 45.5 typed, then Up, stores 46.5, also with
    // another page clicked and back in between.
    void latitudeTypedThenUp_data()
    {
        QTest::addColumn<bool>("away");
        QTest::newRow("Up at once") << false;
        QTest::newRow("another page and back, then Up") << true;
    }
    void latitudeTypedThenUp()
    {
        QFETCH(bool, away);
        const DialogRow &devices = dialogRows().first();
        Opened o(devices, QStringLiteral("Latitude"));
        QVERIFY(QTest::qWaitForWindowActive(o.dialog()));
        static_cast<QDoubleSpinBox *>(o.box)->setValue(55.75);
        typeOver(o.box, QStringLiteral("45.5"));
        if (away) {
            QVERIFY(hideBox(o, Hide::Page));
            Opened::frontPage(o.box);
            o.box->setFocus();
        }
        QTest::keyClick(o.box, Qt::Key_Up);
        QCOMPARE(lineOf(o.box)->text(), QStringLiteral("46.5"));
        QTest::mouseClick(o.button(QDialogButtonBox::Ok), Qt::LeftButton);
        QVERIFY(!o.dialog()->isVisible());
        QCOMPARE(field(o.image(), "Latitude"), 46.5);
    }
};

QTEST_MAIN(TestOptionsKept)
#include "tst_optionskept.moc"
