/*
 * Follows a binary message from a reader's signal through the dispatcher, a parser and a presenter
 * to the views. Most tests register parsers with the dispatcher and views with a presenter, emit
 * from the reader, then compare a shared journal, a signal count or the parser's last message. The
 * checks come straight after the emission, so they rely on the whole chain running inside it, with
 * no event loop. The last two tests leave the chain out and check the hex text and the form on
 * their own.
 */
#include "orbisk/binarymessagedispatcher.h"
#include "orbisk/idatareader.h"
#include "orbisk/inovatelmessageparserview.h"
#include "orbisk/novatelbinarymessageparser.h"
#include "orbisk/novatelmessageparserform.h"
#include "orbisk/novatelmessageparserpresenter.h"

#include "novatelfixture.h"

#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

using namespace novatelfixture;

namespace {

// A reader whose emission the test drives.
class ScriptedReader : public IDataReader
{
public:
    // A Qt signal is an ordinary member function of the base class, so the subclass can emit it
    // for the test.
    void deliver(const QByteArray &m) { emit selectedNextPackage(m); }
};

// Logs every call into a shared journal, so order across views and parsers shows.
class JournalView : public INovatelMessageParserView
{
public:
    // Keeps only the pointer, so the journal must outlive the view.
    JournalView(QString name, QStringList *journal)
        : m_name(std::move(name))
        , m_journal(journal)
    {
    }
    void showBinaryMessage(const QByteArray &message) override
    {
        // toHex() writes two lower-case digits per byte without a separator: bytes 01 02 shown by
        // a1 become "a1:0102".
        m_journal->append(m_name + QLatin1Char(':') + QString::fromLatin1(message.toHex()));
    }

private:
    QString m_name;
    QStringList *m_journal;
};

// Chain fixture: one reader, a dispatcher, two parsers each with a presenter.
struct Chain
{
    // Members are built from top to bottom and destroyed in reverse, so the reader exists before
    // the dispatcher takes its address and outlives it. The same holds for each parser and its
    // presenter.
    ScriptedReader reader;
    BinaryMessageDispatcher dispatcher{&reader};
    NovatelBinaryMessageParser parserA;
    NovatelBinaryMessageParser parserB;
    NovatelMessageParserPresenter presenterA{&parserA};
    NovatelMessageParserPresenter presenterB{&parserB};
    // Declared before the views, which take its address while they are built.
    QStringList journal;
    JournalView a1{"a1", &journal};
    JournalView a2{"a2", &journal};
    JournalView b1{"b1", &journal};
};

} // namespace

class TestMessageChain : public QObject
{
    Q_OBJECT

private slots:
    void messageReachesEveryViewOfEveryParserInOrder();
    void addingTheSameParserTwiceDeliversOnce();
    void addingTheSameViewTwiceShowsOnce();
    void removingAParserUndoesOnlyItsConnection();
    void removingAnUnknownParserChangesNothing();
    void withoutViewsTheParserStillKeepsTheMessage();
    void destroyedDispatcherLeavesNoConnection();

    void hexDump_data();
    void hexDump();
    void formShowsEachMessageAsOneParagraph();
};

void TestMessageChain::messageReachesEveryViewOfEveryParserInOrder()
{
    Chain c;
    c.dispatcher.addParser(&c.parserA);
    c.dispatcher.addParser(&c.parserB);
    c.presenterA.addView(&c.a1);
    c.presenterA.addView(&c.a2);
    c.presenterB.addView(&c.b1);

    c.reader.deliver("\x01\x02");
    c.reader.deliver("\x03");
    // The order is parsers as they were added, then the views of each as they were added. The
    // second message starts only after the first has reached the last view.
    QCOMPARE(c.journal, (QStringList{"a1:0102", "a2:0102", "b1:0102", "a1:03", "a2:03", "b1:03"}));
    // A parser holds just the latest message; 01 02 has been replaced.
    QCOMPARE(c.parserA.lastMessage, QByteArray("\x03"));
    QCOMPARE(c.dispatcher.parsers(), (QList<BinaryMessageParser *>{&c.parserA, &c.parserB}));
}

void TestMessageChain::addingTheSameParserTwiceDeliversOnce()
{
    Chain c;
    c.dispatcher.addParser(&c.parserA);
    // A second connection would run the parser twice per emission, giving two signals and two
    // journal entries.
    c.dispatcher.addParser(&c.parserA);
    c.presenterA.addView(&c.a1);
    QSignalSpy finished(&c.parserA, &NovatelBinaryMessageParser::parsingProcessFinished);
    c.reader.deliver("x");
    QCOMPARE(finished.count(), 1);
    QCOMPARE(c.journal, QStringList{"a1:78"});
}

void TestMessageChain::addingTheSameViewTwiceShowsOnce()
{
    Chain c;
    c.dispatcher.addParser(&c.parserA);
    c.presenterA.addView(&c.a1);
    c.presenterA.addView(&c.a1);
    c.reader.deliver("y");
    QCOMPARE(c.journal, QStringList{"a1:79"});
    // The list is checked as well as the display, so a duplicate entry that is merely skipped when
    // showing would still fail.
    QCOMPARE(c.presenterA.views().size(), 1);
}

void TestMessageChain::removingAParserUndoesOnlyItsConnection()
{
    Chain c;
    c.dispatcher.addParser(&c.parserA);
    c.dispatcher.addParser(&c.parserB);
    // An unrelated connection from the reader to the same parser must survive the removal.
    QObject::connect(&c.reader, &IDataReader::selectedNextPackage, &c.parserA,
                     &BinaryMessageParser::parseBinaryMessage);
    c.presenterA.addView(&c.a1);
    c.presenterB.addView(&c.b1);

    // Two connections now join the reader to parser A. A disconnect that names just the two
    // objects would cut both and leave no a1 entry; cutting neither would leave two.
    c.dispatcher.removeParser(&c.parserA);
    c.reader.deliver("z");
    // B's connection was made before the unrelated one, so B is served first.
    QCOMPARE(c.journal, (QStringList{"b1:7a", "a1:7a"}));
    QCOMPARE(c.dispatcher.parsers(), QList<BinaryMessageParser *>{&c.parserB});
}

void TestMessageChain::removingAnUnknownParserChangesNothing()
{
    Chain c;
    c.dispatcher.addParser(&c.parserA);
    c.presenterA.addView(&c.a1);
    c.dispatcher.removeParser(&c.parserB);
    // In QObject::disconnect a null receiver stands for any receiver, so a null parser must not be
    // passed through as one: that would cut parser A off too.
    c.dispatcher.removeParser(nullptr);
    c.reader.deliver("q");
    QCOMPARE(c.journal, QStringList{"a1:71"});
}

void TestMessageChain::withoutViewsTheParserStillKeepsTheMessage()
{
    Chain c;
    c.dispatcher.addParser(&c.parserA);
    QSignalSpy finished(&c.parserA, &NovatelBinaryMessageParser::parsingProcessFinished);
    const QByteArray m = message(42, body(72));
    c.reader.deliver(m);
    // The parser keeps all 104 bytes as delivered, not an extract.
    QCOMPARE(c.parserA.lastMessage, m);
    QCOMPARE(finished.count(), 1);
    QVERIFY(c.journal.isEmpty());
}

void TestMessageChain::destroyedDispatcherLeavesNoConnection()
{
    // Reader and parser are declared outside the block and outlive the dispatcher. Qt cuts a
    // connection by itself when one of its ends dies, which does not happen here, so the
    // dispatcher has to undo what it made.
    ScriptedReader reader;
    NovatelBinaryMessageParser parser;
    QSignalSpy finished(&parser, &NovatelBinaryMessageParser::parsingProcessFinished);
    {
        BinaryMessageDispatcher dispatcher(&reader);
        dispatcher.addParser(&parser);
        reader.deliver("a");
        QCOMPARE(finished.count(), 1);
    }
    reader.deliver("b");
    QCOMPARE(finished.count(), 1);
    QCOMPARE(parser.lastMessage, QByteArray("a"));
}

void TestMessageChain::hexDump_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QByteArray() << QString();
    // Each byte becomes a space and two lower-case digits, so the text is three times as long as
    // the message.
    QTest::newRow("sync bytes") << QByteArray("\xAA\x44", 2) << QString(" aa 44");
    // The explicit length is needed here: without it the array would end at the first zero byte
    // and be empty.
    QTest::newRow("leading zeros and extremes") << QByteArray("\x00\x0F\xF0\xFF", 4)
                                                << QString(" 00 0f f0 ff");
}

void TestMessageChain::hexDump()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, text);
    // The leading :: is required, because inside the class the plain name finds this test slot and
    // hides the free function.
    QCOMPARE(::hexDump(message), text);
}

void TestMessageChain::formShowsEachMessageAsOneParagraph()
{
    NovatelMessageParserForm form;
    QCOMPARE(form.objectName(), QString("NovatelMessageParserForm"));
    QCOMPARE(form.size(), QSize(443, 322));
    // findChild() searches by object name, so renaming the edit breaks this test.
    auto *edit = form.findChild<QTextEdit *>("textEdit");
    QVERIFY(edit);

    const QByteArray m = message(42, body(72));
    QCOMPARE(m.size(), 104);
    form.showBinaryMessage(m);
    // An empty text document already has one block. The first message has to fill it instead of
    // adding a second.
    QCOMPARE(edit->document()->blockCount(), 1);
    // 104 bytes at three characters each make 312, with no line end added.
    QCOMPARE(edit->toPlainText().size(), 312);
    // The 42 given to message() appears as 2a 00, low byte first.
    QVERIFY(edit->toPlainText().startsWith(" aa 44 12 1c 2a 00"));

    form.showBinaryMessage(QByteArray("\x01", 1));
    QCOMPARE(edit->document()->blockCount(), 2);
    QCOMPARE(edit->document()->lastBlock().text(), QString(" 01"));
}

// Creates a QApplication, which the form needs as a widget.
QTEST_MAIN(TestMessageChain)
#include "tst_messagechain.moc"
