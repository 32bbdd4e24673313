// Dates and times typed as people type them: the declination date of the devices options and the
// record time of the test options, typed whole in every form over a value shown (after Ctrl+A, a
// click, or the focus coming by Tab) and into the box that shows none, pasted, emptied, and ended
// by Enter, by leaving the box or by OK. What is stored is checked against the decimal year
// worked out by hand (year + (month - 1) / 12 + (day - 1) / 365, to three decimals) and the
// seconds of the time; an impossible date or time is refused where it is typed and nothing moves
// to another day.

#include "devicesfixture.h"
#include "support/recordingdialoghost.h"

#include "kernel/link/numeric.h"
#include "options/optionstest.h"
#include "options/rangemark.h"

#include <QClipboard>
#include <QDateTimeEdit>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

#include <cmath>
#include <limits>

using namespace devicestest;
using namespace optionstest;

namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// How the typing begins over what the box shows.
enum class Begin { Nothing, SelectAll, ClickDay, ClickMonth, ClickYear, TabFocus };
// How it ends.
enum class End { Nothing, Enter, LeaveBox, Ok };

// Why the box refused what was typed last (empty: nothing refused).
QString refusal(const QAbstractSpinBox *box)
{
    return box->property("refusal").toString();
}

// The refusals told through the dialog's host: warnings with an OK button alone, titled as the
// dialog (the dialogs' own warnings have no title).
QStringList told(const RecordingDialogHost &host)
{
    QStringList out;
    for (const RecordingDialogHost::Question &q : host.questions)
        if (q.icon == QMessageBox::Warning && q.buttons == QMessageBox::StandardButtons(QMessageBox::Ok)
            && !q.title.isEmpty())
            out << q.text;
    return out;
}

QLineEdit *lineOf(QAbstractSpinBox *box)
{
    return box->findChild<QLineEdit *>();
}

// A click on the character `at` of the box's text, as a person puts the cursor there.
void clickAt(QAbstractSpinBox *box, int at)
{
    QLineEdit *line = lineOf(box);
    const QString text = line->text();
    const QFontMetrics fm = line->fontMetrics();
    const int x = line->contentsRect().left() + line->textMargins().left() + 2 + fm.horizontalAdvance(text.left(at))
                + fm.horizontalAdvance(text.mid(at, 1)) / 2;
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(x, line->height() / 2));
}

void begin(QAbstractSpinBox *box, Begin how)
{
    switch (how) {
    case Begin::Nothing: box->setFocus(); break;
    case Begin::SelectAll:
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        break;
    case Begin::ClickDay: clickAt(box, 1); break;
    case Begin::ClickMonth: clickAt(box, 4); break;
    case Begin::ClickYear: clickAt(box, 8); break;
    case Begin::TabFocus: {
        // The focus comes from the widget before it in the chain.
        QWidget *before = box->previousInFocusChain();
        while (before && !(before->focusPolicy() & Qt::TabFocus))
            before = before->previousInFocusChain();
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        break;
    }
    }
}

// Types `typed`, or pastes it when it begins with "paste:".
void enter(QAbstractSpinBox *box, const QString &typed)
{
    if (typed.startsWith(QLatin1String("paste:"))) {
        QGuiApplication::clipboard()->setText(typed.mid(6));
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        return;
    }
    if (typed == QLatin1String("<erase>")) {
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Backspace);
        return;
    }
    if (typed == QLatin1String("<backspaces>")) {
        QTest::keyClick(box, Qt::Key_End);
        for (int i = 0; i < 12; ++i)
            QTest::keyClick(box, Qt::Key_Backspace);
        return;
    }
    QTest::keyClicks(box, typed);
}

void end(QAbstractSpinBox *box, End how, QWidget *elsewhere)
{
    switch (how) {
    case End::Nothing: case End::Ok: break;
    case End::Enter: QTest::keyClick(box, Qt::Key_Return); break;
    case End::LeaveBox: elsewhere->setFocus(); break;
    }
}

// The decimal year of a day, as the rule gives it, worked out for the days used here.
struct Day
{
    QDate date;
    float stored;
};

} // namespace

Q_DECLARE_METATYPE(Begin)
Q_DECLARE_METATYPE(End)

class TestOptionsTyping : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QGuiApplication::clipboard()->clear(); }

    // ---- the declination date

    void dateTypedWhole_data()
    {
        QTest::addColumn<float>("stored");
        QTest::addColumn<Begin>("how");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<End>("ending");
        QTest::addColumn<QDate>("shown"); // null: not set
        QTest::addColumn<float>("after");

        // 2021.123456 shows 16.02.2021; 0 and NaN show no date.
        const float set = 2021.123456f;
        // 2015 + 6/12 + 1/365 = 2015.50274 -> 2015.503.
        const QDate july(2015, 7, 2);
        const float julyYear = 2015.503f;
        const struct { const char *name; Begin how; } over[] = {
            {"over a date, Ctrl+A", Begin::SelectAll}, {"over a date, a click in the day", Begin::ClickDay},
            {"over a date, a click in the year", Begin::ClickYear}, {"over a date, Tab", Begin::TabFocus}};
        const struct { const char *form; End how; } forms[] = {
            {"02.07.2015", End::Nothing}, {"2.7.2015", End::Nothing}, {"02072015", End::Nothing},
            {"2.7.15", End::Enter}, {"020715", End::LeaveBox}, {"paste:02.07.2015", End::Nothing},
            {"paste:2.7.15", End::Ok}, {"paste: 020715\n", End::Enter}, {"02/07/2015", End::Nothing}};
        for (const auto &o : over)
            for (const auto &f : forms)
                QTest::addRow("%s: %s", o.name, f.form) << set << o.how << QString(f.form) << f.how << july << julyYear;
        for (const auto &f : forms) {
            QTest::addRow("not set (0): %s", f.form) << 0.0f << Begin::Nothing << QString(f.form) << f.how << july
                                                      << julyYear;
            QTest::addRow("not set (NaN), clicked: %s", f.form) << kNan << Begin::ClickMonth << QString(f.form) << f.how
                                                                << july << julyYear;
        }
        // Two-digit years 00..79 are 20xx, 80..99 19xx. 1985 + 6/12 + 1/365 = 1985.50274;
        // 2079 likewise; 2000 + 0 + 0 = 2000.000; 1999 + 11/12 + 30/365 = 1999.99886.
        QTest::newRow("85 is 1985") << set << Begin::SelectAll << "2.7.85" << End::Enter << QDate(1985, 7, 2) << 1985.503f;
        QTest::newRow("79 is 2079") << set << Begin::SelectAll << "020779" << End::Enter << QDate(2079, 7, 2) << 2079.503f;
        QTest::newRow("00 is 2000") << 0.0f << Begin::Nothing << "010100" << End::Ok << QDate(2000, 1, 1) << 2000.0f;
        QTest::newRow("99 is 1999") << 0.0f << Begin::Nothing << "31.12.99" << End::Ok << QDate(1999, 12, 31) << 1999.999f;
        // 29 February of a leap year: 2016 + 1/12 + 28/365 = 2016.16005.
        QTest::newRow("29.02.2016") << set << Begin::ClickDay << "29.02.2016" << End::Nothing << QDate(2016, 2, 29)
                                    << 2016.160f;
        // Digits alone in the part clicked: that part of the date shown. 2021 + 1/12 + 4/365 =
        // 2021.09429; 2021 + 10/12 + 15/365 = 2021.87443; 2019 + 1/12 + 15/365 = 2019.12443.
        QTest::newRow("a day in the day") << set << Begin::ClickDay << "5" << End::Enter << QDate(2021, 2, 5) << 2021.094f;
        QTest::newRow("a month in the month") << set << Begin::ClickMonth << "11" << End::LeaveBox << QDate(2021, 11, 16)
                                              << 2021.874f;
        QTest::newRow("a year in the year") << set << Begin::ClickYear << "2019" << End::Ok << QDate(2019, 2, 16)
                                            << 2019.124f;
        QTest::newRow("two digits of a year") << set << Begin::ClickYear << "19" << End::Enter << QDate(2019, 2, 16)
                                              << 2019.124f;
        // Emptied: not set again (stored as 0); emptied where none was set: kept as it is.
        QTest::newRow("emptied by Ctrl+A, Backspace") << set << Begin::Nothing << "<erase>" << End::LeaveBox << QDate()
                                                      << 0.0f;
        QTest::newRow("emptied by Backspace") << set << Begin::Nothing << "<backspaces>" << End::Ok << QDate() << 0.0f;
        QTest::newRow("Backspace where none is set") << kNan << Begin::Nothing << "<backspaces>" << End::Ok << QDate()
                                                     << kNan;
        // The date shown typed again: nothing changes, not even the digits the box rounds away.
        QTest::newRow("the date shown typed again") << set << Begin::SelectAll << "16.02.2021" << End::Ok
                                                    << QDate(2021, 2, 16) << set;
    }
    void dateTypedWhole()
    {
        QFETCH(float, stored);
        QFETCH(Begin, how);
        QFETCH(QString, typed);
        QFETCH(End, ending);
        QFETCH(QDate, shown);
        QFETCH(float, after);
        TPrmData image = representableImage(117);
        image.Params.Mdec_date = stored;
        DevicesBench b;
        b.open(image);
        b.dialog->show();
        b.dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(b.dialog.get()));
        auto *box = b.widget<QDateEdit>("Mdec_date");
        begin(box, how);
        enter(box, typed);
        end(box, ending, b.widget<QWidget>("autoButton"));
        if (ending != End::Ok) {
            QCOMPARE(box->text(), shown.isValid() ? shown.toString(QStringLiteral("dd.MM.yyyy")) : QStringLiteral("--.--.----"));
            QCOMPARE(refusal(box), QString());
        }
        b.host.questionAnswers = {QMessageBox::No};
        b.dialog->accept();
        QCOMPARE(b.dialog->result(), int(QDialog::Accepted));
        const float got = b.image().Params.Mdec_date;
        if (std::isnan(after))
            QVERIFY2(std::isnan(got), qPrintable(QString::number(got)));
        else
            QCOMPARE(got, after);
        if (shown.isValid())
            QCOMPARE(decimalYearToDate(got), shown);
        TPrmData expected = image;
        expected.Params.Mdec_date = b.image().Params.Mdec_date;
        QCOMPARE(differences(expected, b.image()), QStringList());
    }

    // What is no date of the box is refused where it is typed: the box keeps what it showed, says
    // why, OK stores what was there, and nothing moves to another day. A form that no key can
    // change is refused at once; one a key could still make a date when the box is left or OK is
    // pressed, which then keeps the dialog open once to show why.
    void impossibleDateRefused_data()
    {
        QTest::addColumn<float>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<End>("ending");
        const float set = 2021.123456f;
        QTest::newRow("29.02.2015 over a date") << set << "29.02.2015" << End::Nothing;
        QTest::newRow("31.04.2016 over a date") << set << "31.04.2016" << End::Nothing;
        QTest::newRow("31.04.2016 where none is set") << kNan << "31.04.2016" << End::Nothing;
        QTest::newRow("29.02.2015 where none is set") << 0.0f << "29022015" << End::Nothing;
        QTest::newRow("month 13") << set << "01.13.2015" << End::Nothing;
        QTest::newRow("day 0") << set << "00.07.2015" << End::Nothing;
        QTest::newRow("29.02.15, Enter") << set << "29.02.15" << End::Enter;
        QTest::newRow("310416, leaving the box") << set << "310416" << End::LeaveBox;
        QTest::newRow("half a date, Enter") << set << "2.7.201" << End::Enter;
        QTest::newRow("half a date, OK") << set << "0207" << End::Ok;
        QTest::newRow("half a date where none is set, OK") << kNan << "2.7" << End::Ok;
        QTest::newRow("before the box's dates") << set << "01.01.1700" << End::Nothing;
        QTest::newRow("pasted letters") << set << "paste:2 July 2015" << End::Nothing;
        // Over a date beyond the box's dates, shown in place of one: that date is what it keeps.
        QTest::newRow("29.02.2015 over a date beyond the box") << 1700.5f << "29.02.2015" << End::Nothing;
        QTest::newRow("half a date over one beyond the box, leaving it") << 1700.5f << "2.7" << End::LeaveBox;
        QTest::newRow("half a date over one beyond the box, OK") << 1700.5f << "0207" << End::Ok;
    }
    void impossibleDateRefused()
    {
        QFETCH(float, stored);
        QFETCH(QString, typed);
        QFETCH(End, ending);
        TPrmData image = representableImage(117);
        image.Params.Mdec_date = stored;
        DevicesBench b;
        b.open(image);
        b.dialog->show();
        b.dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(b.dialog.get()));
        auto *box = b.widget<QDateEdit>("Mdec_date");
        const QString before = box->text();
        const QDate kept = box->date();
        begin(box, Begin::SelectAll);
        enter(box, typed);
        end(box, ending, b.widget<QWidget>("autoButton"));
        const auto refused = [&] {
            QCOMPARE(box->text(), before);
            QCOMPARE(box->date(), kept);
            QVERIFY(!refusal(box).isEmpty());
        };
        // A refusal is told once, in a message box over the dialog, naming the box and saying what
        // it keeps: right after it, or, where OK itself took what was typed, by OK, which then keeps
        // the dialog open once.
        if (ending != End::Ok) {
            refused();
            QTRY_COMPARE(told(b.host).size(), 1);
        } else {
            b.dialog->accept();
            QVERIFY(b.dialog->isVisible());
            refused();
            QCOMPARE(told(b.host).size(), 1);
        }
        const QString text = told(b.host).first();
        QVERIFY2(text.startsWith(QLatin1String("Date: ")) && text.contains(QLatin1String("The box keeps "))
                     && text == refusal(box),
                 qPrintable(text));
        b.dialog->accept();
        QVERIFY(!b.dialog->isVisible());
        QCOMPARE(told(b.host).size(), 1);
        QCOMPARE(b.dialog->result(), int(QDialog::Accepted));
        QCOMPARE(differences(image, b.image()), QStringList());
    }

    // Letters and a separator typed first are typed like digits (no key is dropped); leaving the
    // box refuses them aloud, and the box shows no date again.
    void nothingButADateBeginsOne()
    {
        TPrmData image = representableImage(117);
        image.Params.Mdec_date = kNan;
        DevicesBench b;
        b.open(image);
        b.dialog->show();
        b.dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(b.dialog.get()));
        auto *box = b.widget<QDateEdit>("Mdec_date");
        box->setFocus();
        QTest::keyClicks(box, QStringLiteral("x.-ab/"));
        QCOMPARE(box->text(), QStringLiteral("x.-ab/"));
        b.widget<QWidget>("autoButton")->setFocus();
        QCOMPARE(box->text(), QStringLiteral("--.--.----"));
        QVERIFY2(refusal(box).contains(QLatin1String("\"x.-ab/\" is no whole date")), qPrintable(refusal(box)));
        QTRY_COMPARE(told(b.host).size(), 1);
        b.dialog->accept();
        QVERIFY(!b.dialog->isVisible());
        QCOMPARE(differences(image, b.image()), QStringList());
    }

    // A stored date outside the box's dates is shown as it is in place of one, marked, and kept;
    // typed over, the new date is stored; emptied, it is not set (0).
    void dateBeyondTheBoxShownAndKept_data()
    {
        QTest::addColumn<float>("stored");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("typed"); // empty: untouched
        QTest::addColumn<float>("after");
        QTest::newRow("1700.5, untouched") << 1700.5f << "01.07.1700" << "" << 1700.5f;
        // 1752.70 is 13 September 1752, the day before the box's first.
        QTest::newRow("1752.70, untouched") << 1752.70f << "13.09.1752" << "" << 1752.70f;
        QTest::newRow("1700.5, a date typed") << 1700.5f << "01.07.1700" << "2.7.2015" << 2015.503f;
        QTest::newRow("1700.5, emptied") << 1700.5f << "01.07.1700" << "<erase>" << 0.0f;
    }
    void dateBeyondTheBoxShownAndKept()
    {
        QFETCH(float, stored);
        QFETCH(QString, text);
        QFETCH(QString, typed);
        QFETCH(float, after);
        TPrmData image = representableImage(117);
        image.Params.Mdec_date = stored;
        DevicesBench b;
        b.open(image);
        auto *box = b.widget<QDateEdit>("Mdec_date");
        QCOMPARE(box->text(), text);
        QVERIFY(RangeMark::of(box));
        if (!typed.isEmpty()) {
            box->setFocus();
            enter(box, typed);
        }
        b.host.questionAnswers = {QMessageBox::No};
        b.dialog->accept();
        // What was typed, once taken, ends the mark.
        QCOMPARE(!RangeMark::of(box), !typed.isEmpty());
        const float got = b.image().Params.Mdec_date;
        QCOMPARE(got, after);
    }

    // ---- the record time

    void recordTimeTypedWhole_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<Begin>("how");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<End>("ending");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("after");
        QTest::newRow("00:00:00 over 23:59:59 is no limit") << 86399 << Begin::SelectAll << "00:00:00" << End::Nothing
                                                          << "00:00:00" << 0;
        QTest::newRow("000000 after a click") << 86399 << Begin::ClickDay << "000000" << End::Nothing << "00:00:00" << 0;
        QTest::newRow("1:30:00") << 3725 << Begin::SelectAll << "1:30:00" << End::Nothing << "01:30:00" << 5400;
        QTest::newRow("013000 by Tab") << 3725 << Begin::TabFocus << "013000" << End::Nothing << "01:30:00" << 5400;
        QTest::newRow("pasted") << 0 << Begin::ClickYear << "paste:02:00:05" << End::Nothing << "02:00:05" << 7205;
        QTest::newRow("1:2:3, Enter") << 0 << Begin::SelectAll << "1:2:3" << End::Enter << "01:02:03" << 3723;
        // Digits alone in the part clicked: hours, minutes or seconds of the time shown.
        QTest::newRow("hours in the hours") << 3725 << Begin::ClickDay << "5" << End::LeaveBox << "05:02:05" << 18125;
        QTest::newRow("minutes in the minutes") << 3725 << Begin::ClickMonth << "45" << End::Ok << "01:45:05" << 6305;
        // A day or more is shown in place of a time, marked, and kept; typed over, no limit.
        QTest::newRow("a day, untouched") << 86400 << Begin::Nothing << "" << End::Nothing << "24:00:00" << 86400;
        QTest::newRow("25 h, untouched") << 90000 << Begin::Nothing << "" << End::Nothing << "25:00:00" << 90000;
        QTest::newRow("negative, untouched") << -5 << Begin::Nothing << "" << End::Nothing << "-00:00:05" << -5;
        QTest::newRow("a day, no limit typed") << 86400 << Begin::Nothing << "00:00:00" << End::Nothing << "00:00:00" << 0;
        QTest::newRow("a day, a time typed") << 2147483647 << Begin::Nothing << "02:30:15" << End::Ok << "02:30:15"
                                             << 9015;
    }
    void recordTimeTypedWhole()
    {
        QFETCH(int, stored);
        QFETCH(Begin, how);
        QFETCH(QString, typed);
        QFETCH(End, ending);
        QFETCH(QString, shown);
        QFETCH(int, after);
        RecordingDialogHost host;
        OptionsTest::setPortLister([] { return QStringList{QStringLiteral("ttyS0")}; });
        TPrmData &image = host.kernel()->workingParam()->image;
        optionstest::fillPattern(image);
        image.ProgramType = 117;
        image.recordDuration = stored;
        image.averagingCount = 10;
        const TPrmData start = image;
        {
            OptionsTest dialog(&host);
            dialog.show();
            dialog.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            auto *box = dialog.findChild<QTimeEdit *>(QStringLiteral("recordTime"));
            QVERIFY(box);
            if (!typed.isEmpty()) {
                begin(box, how);
                enter(box, typed);
                end(box, ending, dialog.findChild<QWidget *>(QStringLiteral("averageData")));
            }
            if (ending != End::Ok)
                QCOMPARE(box->text(), shown);
            QCOMPARE(refusal(box), QString());
            dialog.accept();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        OptionsTest::setPortLister({});
        QCOMPARE(image.recordDuration, after);
        TPrmData expected = start;
        expected.recordDuration = after;
        QCOMPARE(differences(expected, image), QStringList());
    }

    void impossibleTimeRefused_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<End>("ending");
        QTest::newRow("24:00:00") << 3725 << "01:02:05" << "24:00:00" << End::Nothing;
        QTest::newRow("12:60:00") << 3725 << "01:02:05" << "12:60:00" << End::Nothing;
        QTest::newRow("126000") << 3725 << "01:02:05" << "126000" << End::Nothing;
        QTest::newRow("half a time, Enter") << 3725 << "01:02:05" << "12:3" << End::Enter;
        QTest::newRow("emptied, OK") << 3725 << "01:02:05" << "<erase>" << End::Ok;
        // Over a time beyond the box, shown in place of one: that time is what it keeps.
        QTest::newRow("24:00:00 over 25 h") << 90000 << "25:00:00" << "24:00:00" << End::Nothing;
        QTest::newRow("half a time over a day, Enter") << 86400 << "24:00:00" << "12:3" << End::Enter;
        QTest::newRow("emptied over a day, OK") << 86400 << "24:00:00" << "<erase>" << End::Ok;
    }
    void impossibleTimeRefused()
    {
        QFETCH(int, stored);
        QFETCH(QString, shown);
        QFETCH(QString, typed);
        QFETCH(End, ending);
        RecordingDialogHost host;
        OptionsTest::setPortLister([] { return QStringList{QStringLiteral("ttyS0")}; });
        TPrmData &image = host.kernel()->workingParam()->image;
        optionstest::fillPattern(image);
        image.ProgramType = 117;
        image.recordDuration = stored;
        image.averagingCount = 10;
        const TPrmData start = image;
        {
            OptionsTest dialog(&host);
            dialog.show();
            dialog.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            auto *box = dialog.findChild<QTimeEdit *>(QStringLiteral("recordTime"));
            begin(box, Begin::SelectAll);
            enter(box, typed);
            end(box, ending, dialog.findChild<QWidget *>(QStringLiteral("averageData")));
            // Refused at once, by Enter, or by the first OK, which keeps the dialog open; told once.
            if (ending == End::Ok) {
                dialog.accept();
                QVERIFY(dialog.isVisible());
                QCOMPARE(told(host).size(), 1);
            } else {
                QTRY_COMPARE(told(host).size(), 1);
            }
            QCOMPARE(box->text(), shown);
            QVERIFY(!refusal(box).isEmpty());
            QVERIFY2(told(host).first().startsWith(QLatin1String("Record time: ")), qPrintable(told(host).first()));
            dialog.accept();
            QVERIFY(!dialog.isVisible());
            QCOMPARE(told(host).size(), 1);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        OptionsTest::setPortLister({});
        QCOMPARE(differences(start, image), QStringList());
    }
};

QTEST_MAIN(TestOptionsTyping)
#include "tst_optionstyping.moc"
