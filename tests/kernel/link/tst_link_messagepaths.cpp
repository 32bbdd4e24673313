// Messages naming files wrap between their words, never inside a path.

#include "kernel/link/messageboxpaths.h"
#include "kernel/link/messagepaths.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>

namespace {

constexpr QChar kWordJoiner(0x2060);

// The places a line may break in `text`, as Qt's line breaking finds them.
QList<qsizetype> breaks(const QString &text)
{
    QList<qsizetype> at;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    for (qsizetype p = finder.toNextBoundary(); p > 0 && p < text.size(); p = finder.toNextBoundary())
        at.append(p);
    return at;
}

// Where each path of `paths` lies in `shown` (the text with its joiners), as [start, end).
QList<std::pair<qsizetype, qsizetype>> spans(const QString &shown, const QStringList &paths)
{
    QList<std::pair<qsizetype, qsizetype>> found;
    for (const QString &path : paths) {
        QString pattern;
        for (const QChar c : path)
            pattern += QRegularExpression::escape(QString(c)) + QStringLiteral("\\x{2060}?");
        const QRegularExpressionMatch m = QRegularExpression(pattern).match(shown);
        if (m.hasMatch())
            found.append({m.capturedStart(), m.capturedEnd()});
    }
    return found;
}

} // namespace

class TestMessagePaths : public QObject
{
    Q_OBJECT
private slots:
    void pathsAreNeverBrokenWordsAre_data();
    void pathsAreNeverBrokenWordsAre();
    void aNarrowBoxBreaksTheLineBeforeThePath();
    void aPathLongerThanALineIsShownWhole_data();
    void aPathLongerThanALineIsShownWhole();
    void whatIsCopiedFromABoxIsTheMessageAsWritten();
};

void TestMessagePaths::pathsAreNeverBrokenWordsAre_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("a read-only folder")
        << "x.bin, x.prm cannot be written (Permission denied: the folder /tmp/qt-run-Xa1b2c/data-2024/ro is read-only)."
        << QStringList{"/tmp/qt-run-Xa1b2c/data-2024/ro"};
    QTest::newRow("a recording stopped")
        << "Recording stopped: cannot write /home/user/data/12345678-2024-05-01-13-45-10.bin (No space left on device)!\n"
           "Written: /home/user/data/12345678-2024-05-01-13-45-10.prm.\nKept: /home/user/data/run-1.nmea."
        << QStringList{"/home/user/data/12345678-2024-05-01-13-45-10.bin",
                       "/home/user/data/12345678-2024-05-01-13-45-10.prm.", "/home/user/data/run-1.nmea."};
    QTest::newRow("Cyrillic names and digits after slashes")
        << "Cannot write /данные/2024/запись-1.bin (File too large)." << QStringList{"/данные/2024/запись-1.bin"};
    QTest::newRow("a Windows path") << "Cannot write C:\\data\\run-2\\x.prm (Access is denied)."
                                    << QStringList{"C:\\data\\run-2\\x.prm"};
    QTest::newRow("no path") << "Parameters were successfully saved!" << QStringList{};
}

// With the joiners the text reads the same, the line breaking rules find no break inside a path,
// and every break between words is still there.
void TestMessagePaths::pathsAreNeverBrokenWordsAre()
{
    QFETCH(QString, text);
    QFETCH(QStringList, paths);
    const QString shown = withPathsUnbroken(text);
    QCOMPARE(QString(shown).remove(kWordJoiner), text);
    const QList<std::pair<qsizetype, qsizetype>> inShown = spans(shown, paths);
    QCOMPARE(inShown.size(), paths.size());
    const QList<qsizetype> at = breaks(shown);
    for (const auto &[start, end] : inShown) {
        for (const qsizetype b : at)
            QVERIFY2(b <= start || b >= end, qPrintable(QStringLiteral("a break at %1 inside %2").arg(b).arg(shown.mid(start, end - start))));
    }
    // The breaks outside the paths are those of the text itself.
    qsizetype outside = 0;
    for (const qsizetype b : breaks(text)) {
        bool inPath = false;
        for (const QString &path : paths) {
            const qsizetype s = text.indexOf(path);
            inPath = inPath || (b > s && b < s + path.size());
        }
        outside += inPath ? 0 : 1;
    }
    qsizetype shownOutside = 0;
    for (const qsizetype b : at) {
        bool inPath = false;
        for (const auto &[start, end] : inShown)
            inPath = inPath || (b > start && b < end);
        shownOutside += inPath ? 0 : 1;
    }
    QCOMPARE(shownOutside, outside);
    QVERIFY(paths.isEmpty() || outside > 0);
}

// Laid out as a box lays it out, in a width where the path fits on a line but not after the words
// before it: the line ends before the path, not inside it.
void TestMessagePaths::aNarrowBoxBreaksTheLineBeforeThePath()
{
    const QString path = QStringLiteral("/tmp/qt-run-Xa1b2c/data/ro");
    const QString text = QStringLiteral("Permission denied: the folder ") + path + QStringLiteral(" is read-only");
    const QString shown = withPathsUnbroken(text);
    QTextLayout layout(shown);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    // A width of 40 characters in units of one: the words before the path take 30 of them.
    QFont font;
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    layout.setFont(font);
    const qreal unit = QFontMetricsF(font).horizontalAdvance(QLatin1Char('m'));
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(unit * 40);
        lines.append(shown.mid(line.textStart(), line.textLength()).remove(kWordJoiner).trimmed());
    }
    layout.endLayout();
    QVERIFY2(lines.size() >= 2, qPrintable(lines.join('|')));
    QVERIFY2(std::any_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.contains(path); }),
             qPrintable(lines.join('|')));
}

void TestMessagePaths::aPathLongerThanALineIsShownWhole_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("partsFit"); // every part between two separators fits on a line
    QString share = QStringLiteral("/media/user/SHARE-2024");
    for (int i = 0; i < 12; ++i)
        share += QStringLiteral("/survey-%1-vessel-calibration-data").arg(i);
    share += QStringLiteral("/12345678-2024-05-01-13-45-10.bin");
    QTest::newRow("a share path of many folders") << share << true;
    QTest::newRow("a drive path") << QStringLiteral("D:\\") + QString(share).mid(1).replace(QLatin1Char('/'), QLatin1Char('\\'))
                                  << true;
    QTest::newRow("a name of 250 characters") << QStringLiteral("/media/stick/") + QString(240, QLatin1Char('n')) + QStringLiteral(".prm")
                                              << false;
    QTest::newRow("a name of Cyrillic letters") << QStringLiteral("/media/stick/данные/") + QString(200, QChar(0x0436)) + QStringLiteral(".bin")
                                                << false;
}

// A path wider than a box's line is shown whole in the box, every character of it on a line
// that holds it (none cut at the box's edge), broken after its separators where its parts fit a
// line; the words of the message around it wrap as before, and copying gives the path as written.
void TestMessagePaths::aPathLongerThanALineIsShownWhole()
{
    QFETCH(QString, path);
    QFETCH(bool, partsFit);
    const QString text = QStringLiteral("Cannot write %1 (No space left on device: the disk has no room left).").arg(path);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QString(), QMessageBox::Ok);
    setMessageNamingFiles(box, text);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(label);
    const QString shown = label->text();
    QCOMPARE(withoutPathJoiners(shown), text);
    // Laid out as the label lays it out, in its width.
    QTextLayout layout(shown, label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    const qreal lineWidth = label->contentsRect().width();
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth);
        const QString on = shown.mid(line.textStart(), line.textLength());
        QVERIFY2(line.naturalTextWidth() <= lineWidth + 0.5,
                 qPrintable(QStringLiteral("a line of %1 px in a label of %2: %3").arg(line.naturalTextWidth()).arg(lineWidth).arg(on)));
        lines.append(withoutPathJoiners(on));
    }
    layout.endLayout();
    QVERIFY2(lines.size() >= 3, qPrintable(lines.join('|')));
    QVERIFY2(label->height() >= QFontMetricsF(label->font()).lineSpacing() * lines.size() - 1,
             qPrintable(QStringLiteral("%1 lines in a label %2 px high").arg(lines.size()).arg(label->height())));
    if (partsFit) {
        // Each line that ends inside the path ends after a separator.
        const qsizetype start = text.indexOf(path);
        qsizetype at = 0;
        for (const QString &line : std::as_const(lines)) {
            at += line.size();
            if (at > start && at < start + path.size()) {
                const QChar last = text.at(at - 1);
                QVERIFY2(last == QLatin1Char('/') || last == QLatin1Char('\\'), qPrintable(lines.join('|')));
            }
        }
    }
}

// The joiners keep a path whole on the screen only: a path copied out of the box, to be pasted
// into a terminal or a file manager, is the path as written, and so is the rest of the message.
void TestMessagePaths::whatIsCopiedFromABoxIsTheMessageAsWritten()
{
    const QString path = QStringLiteral("/home/user/data/measurements-2024/ship/12345678-2024-05-01-13-45-10.bin");
    const QString text = QStringLiteral("Recording stopped: cannot write %1 (No space left on device)!\nKept: /home/user/x.prm.")
                             .arg(path);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QString(), QMessageBox::Ok);
    setMessageNamingFiles(box, text);
    QVERIFY(box.text().contains(kWordJoiner)); // shown with its paths kept whole
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(label);
    label->setFocus();
    QTest::keySequence(label, QKeySequence::SelectAll);
    QTest::keySequence(label, QKeySequence::Copy);
    QCOMPARE(clipboard->text(), text);
    // And from a box whose path had to be broken over lines.
    const QString longPath = QStringLiteral("/media/user/") + QString(30, QLatin1Char('d')) + QStringLiteral("/") + QString(30, QLatin1Char('e'))
        + QStringLiteral("/") + QString(30, QLatin1Char('f')) + QStringLiteral("/") + QString(30, QLatin1Char('g')) + QStringLiteral("/x.bin");
    const QString longText = QStringLiteral("Cannot write %1 (File too large).").arg(longPath);
    QMessageBox wide(QMessageBox::Critical, QStringLiteral("Error"), QString(), QMessageBox::Ok);
    setMessageNamingFiles(wide, longText);
    QVERIFY(wide.text().contains(pathBreak()));
    wide.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wide));
    auto *wideLabel = wide.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    clipboard->clear();
    wideLabel->setFocus();
    QTest::keySequence(wideLabel, QKeySequence::SelectAll);
    QTest::keySequence(wideLabel, QKeySequence::Copy);
    QCOMPARE(clipboard->text(), longText);
    if (clipboard->supportsSelection()) // what a selection with the mouse offers to paste
        QCOMPARE(clipboard->text(QClipboard::Selection), text);
}

QTEST_MAIN(TestMessagePaths)
#include "tst_link_messagepaths.moc"
