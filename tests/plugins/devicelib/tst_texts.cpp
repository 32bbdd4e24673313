// The plug-ins' UI text table and its language files.

#include "plugins/devicelib/mui.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace devicelib;

namespace {

// One language-file record: the length byte, then the UTF-16 code units, little-endian.
QByteArray record(const QString& text)
{
    QByteArray r;
    // The length counts UTF-16 units, not bytes, and one byte limits it to 255. "Exit" becomes 04
    // 45 00 78 00 69 00 74 00, nine bytes in all.
    r.append(char(text.size()));
    for (QChar c : text)
        r.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return r;
}

// Records follow each other without separator, count or index, so a record's entry number is just
// its place in the file.
QByteArray records(const QStringList& texts)
{
    QByteArray out;
    for (const QString& t : texts)
        out += record(t);
    return out;
}

// A program folder with the language files a test puts there.
struct ProgramFolder
{
    // The folder is deleted with its contents when the struct goes out of scope, so nothing is
    // left for the next row.
    QTemporaryDir dir;
    QString path() const { return dir.path() + QLatin1Char('/'); }
    void write(const QString& relative, const QByteArray& bytes) const
    {
        const QString file = path() + relative;
        // Creates the parent folders first, because opening a file for writing does not create
        // them.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }
};

// This file has precedence; the second is read only when this one is missing.
const QString First = QStringLiteral("configs/plugins.lng");
const QString Second = QStringLiteral("languages/MUI.lng");

} // namespace

// Each test builds a program folder, writes the language files it needs and only then constructs
// TMUI, which reads them on construction. The table always has TMUI::Count entries: records
// replace entries from index 0 on, and entries without a complete record keep their default text.
class TestTexts : public QObject
{
    Q_OBJECT

private slots:
    void defaults_data();
    void defaults();
    void languageFile_data();
    void languageFile();
    void recordsBeyondTheTableAreIgnored();
    void savedTableReadsBackByteForByte();
};

void TestTexts::defaults_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::newRow("2") << 2 << "Exit";
    QTest::newRow("98") << 98 << "Calibration Type";
    QTest::newRow("125") << 125 << "Cannot open COM-port!";
    QTest::newRow("134") << 134 << "The parameters are transferred with a mistake!!!";
    QTest::newRow("307") << 307 << "Use Helmholts Coils' Controller";
    QTest::newRow("556") << 556 << "Parameters were loaded successfull!";
    QTest::newRow("602") << 602 << "Parameters have been cleared succsessfully!";
    QTest::newRow("605") << 605 << "Calibration results have been denyed!";
    QTest::newRow("683") << 683 << "StopRun";
    // Some entries inside the table are empty by default, so an empty text does not mean that the
    // index is out of range.
    QTest::newRow("684 empty") << 684 << QString();
    QTest::newRow("685 empty") << 685 << QString();
    QTest::newRow("686") << 686 << "VG3D";
    // The table ends at index 699; an index beyond it gives an empty string.
    QTest::newRow("outside the table") << 700 << QString();
}

void TestTexts::defaults()
{
    QFETCH(int, index);
    QFETCH(QString, text);
    ProgramFolder folder;
    TMUI mui(folder.path());
    QCOMPARE(mui.Text().size(), TMUI::Count);
    QCOMPARE(mui.text(index), text);
}

void TestTexts::languageFile_data()
{
    QTest::addColumn<QByteArray>("first");   // empty: no such file
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QStringList>("expected"); // entries 0, 2 and 6
    const QString cyrillic = QString::fromUtf8("Выход °");
    QTest::newRow("no file") << QByteArray() << QByteArray() << QStringList{"", "Exit", "Start"};
    QTest::newRow("first file wins") << records({"a", "b", cyrillic}) << records({"x", "y", "Salir"})
                                     << QStringList{"a", cyrillic, "Start"};
    QTest::newRow("second when the first is missing") << QByteArray() << records({"x", "y", "Salir"})
                                                      << QStringList{"x", "Salir", "Start"};
    // A record of length 0 is a complete record: it replaces "Exit" with an empty text and does
    // not keep the default.
    QTest::newRow("n = 0 empties its entry") << records({"z", "", ""}) << QByteArray()
                                             << QStringList{"z", "", "Start"};
    // "Beenden" takes 1 + 7 * 2 = 15 bytes. The 9 left announce seven characters but hold four,
    // and the entry keeps its default instead of taking half a word.
    QTest::newRow("a last record cut short") << records({"a", "b"}) + record("Beenden").left(9) << QByteArray()
                                             << QStringList{"a", "Exit", "Start"};
    QTest::newRow("only the length byte left") << records({"a", "b"}) + QByteArray(1, 7) << QByteArray()
                                               << QStringList{"a", "Exit", "Start"};
    // The second file has "Los" for entry 6, yet "Start" stays: gaps in the first file are filled
    // from the defaults and not from the other file.
    QTest::newRow("partial first file is not completed from the second")
        << records({"a"}) << records({"x", "y", "Salir", "", "", "", "Los"}) << QStringList{"a", "Exit", "Start"};
}

void TestTexts::languageFile()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QStringList, expected);
    ProgramFolder folder;
    if (!first.isEmpty())
        folder.write(First, first);
    if (!second.isEmpty())
        folder.write(Second, second);
    TMUI mui(folder.path());
    QCOMPARE(mui.Text().size(), TMUI::Count);
    QCOMPARE((QStringList{mui.text(0), mui.text(2), mui.text(6)}), expected);
    QCOMPARE(mui.text(125), QStringLiteral("Cannot open COM-port!"));
}

void TestTexts::recordsBeyondTheTableAreIgnored()
{
    ProgramFolder folder;
    QStringList texts;
    // 701 records, T0 to T700, are one more than the table holds, so the last one must be dropped.
    for (int i = 0; i < 701; ++i)
        texts.append(QStringLiteral("T%1").arg(i));
    folder.write(First, records(texts));
    TMUI mui(folder.path());
    QCOMPARE(mui.Text().size(), TMUI::Count);
    QCOMPARE(mui.text(0), QStringLiteral("T0"));
    QCOMPARE(mui.text(699), QStringLiteral("T699"));
    QCOMPARE(mui.text(700), QString());
}

void TestTexts::savedTableReadsBackByteForByte()
{
    ProgramFolder folder;
    // Starts from the defaults, so the comparison covers the whole table and not just the three
    // changed entries.
    QStringList texts = TMUI::Defaults();
    texts[2] = QString::fromUtf8("Schließen");
    // 255 is the longest text the length byte can hold, and this character uses both bytes of its
    // code unit.
    texts[10] = QString(255, QChar(0x416));
    texts[684] = QStringLiteral("Neun Positionen");
    const QByteArray file = records(texts);
    folder.write(First, file);
    TMUI mui(folder.path());
    QCOMPARE(mui.Text(), texts);
    // SaveToFile does not create folders and reports the failure. The next call succeeds because
    // writing the first language file has already created configs.
    QVERIFY(!mui.SaveToFile(QStringLiteral("missing/saved.lng")));
    QVERIFY(mui.SaveToFile(QStringLiteral("configs/saved.lng")));
    QFile saved(folder.path() + QStringLiteral("configs/saved.lng"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), file);
}

QTEST_GUILESS_MAIN(TestTexts)
#include "tst_texts.moc"
