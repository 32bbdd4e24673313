// The thread check checked: races planted in a copy of the serial worker are found under the
// sanitizer and sorted as the program's, with their lines named; what Qt orders for the program
// gives no report of the program's once the test programs tell the sanitizer of it, and does
// without. Built and run only in the ThreadSanitizer tree (scripts/tsan.sh).

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <thread>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Checked
{
    int exitCode = -1;
    QString output;    // what the helper printed
    int sorterStatus = -1;
    QString sorted;    // what the sorter printed
};

// The sorter on a folder of reports, as scripts/tsan.sh runs it.
void sort(const QString& folder, Checked* c)
{
    QProcess sorter;
    sorter.setProcessChannelMode(QProcess::MergedChannels);
    sorter.start(QStringLiteral(PYTHON), {QStringLiteral(SORTER), folder});
    if (sorter.waitForFinished(60000) && sorter.exitStatus() == QProcess::NormalExit)
        c->sorterStatus = sorter.exitCode();
    c->sorted = QString::fromLocal8Bit(sorter.readAll());
}

// Runs a helper under the sanitizer with its reports in a folder of their own, then the sorter on
// them, as scripts/tsan.sh does.
Checked check(const QString& helper, const QString& scenario)
{
    Checked c;
    QTemporaryDir logs;
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TSAN_OPTIONS", QStringLiteral("suppressions='%1' halt_on_error=0 exitcode=0 log_path='%2/report'")
                                   .arg(QStringLiteral(SUPPRESSIONS), logs.path()));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(helper, {scenario});
    if (!run.waitForFinished(240000))
        return c;
    c.exitCode = run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -2;
    c.output = QString::fromLocal8Bit(run.readAll());
    sort(logs.path(), &c);
    return c;
}

// The line of `file` that holds `marker`, from 1.
int lineOf(const QString& marker, const QString& file = QStringLiteral(PLANTED_COPY))
{
    QFile copy(file);
    if (!copy.open(QIODevice::ReadOnly))
        return -1;
    const QStringList lines = QString::fromUtf8(copy.readAll()).split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(marker))
            return i + 1;
    }
    return -1;
}

// The sorter's one-line summaries of the program's races.
QStringList races(const QString& sorted)
{
    QStringList out;
    for (const QString& line : sorted.split('\n')) {
        if (line.startsWith(QLatin1String("ThreadSanitizer: the program's race: ")))
            out.append(line);
    }
    return out;
}

} // namespace

class TestPlantedRaces : public QObject
{
    Q_OBJECT
private slots:
    // Each planted race is one report of the program's, naming the planted write in the
    // worker's cycle and the planted read in isPortOpen(), and nothing else is.
    void plantedRacesAreFoundAndNamed()
    {
        QVERIFY2(PLANTED, "the lines the races are planted beside have gone from kernel/link/pserial.cpp: "
                          "plant them beside the worker's cycle and isPortOpen() anew");
        const Checked c = check(QStringLiteral(HELPER), QStringLiteral("planted"));
        QVERIFY2(c.exitCode == 0 && c.output.contains("done"), qPrintable(c.output));
        QCOMPARE(c.sorterStatus, 1);
        const QStringList found = races(c.sorted);
        // Each kind: where it is read (the worker's copy, or the helper's slot the chunks are
        // queued to) and by what.
        struct Kind
        {
            const char* name;
            const char* readIn;
            const char* reader;
        };
        const Kind kinds[] = {
            {"a container's element", PLANTED_COPY, "PSerial::isPortOpen() const"},
            {"a plain global", PLANTED_COPY, "PSerial::isPortOpen() const"},
            {"an element through its index", PLANTED_COPY, "PSerial::isPortOpen() const"},
            {"beside an emission nobody receives", PLANTED_COPY, "PSerial::isPortOpen() const"},
            {"after an emission received in another thread", HELPER_SOURCE, ""},
        };
        for (const Kind& kind : kinds) {
            const int written = lineOf(QStringLiteral("planted write: ") + kind.name);
            const QString readIn = QString::fromUtf8(kind.readIn);
            const int read = lineOf(QStringLiteral("planted read: ") + kind.name, readIn);
            QVERIFY2(written > 0 && read > 0, kind.name);
            const QString w = QStringLiteral("planted_pserial.cpp:%1 PSerial::run()").arg(written);
            const QString r = QStringLiteral("%1:%2 %3")
                                  .arg(readIn.section('/', -1))
                                  .arg(read)
                                  .arg(QString::fromUtf8(kind.reader));
            const bool named = std::any_of(found.cbegin(), found.cend(),
                                           [&](const QString& line) { return line.contains(w) && line.contains(r); });
            QVERIFY2(named, qPrintable(QStringLiteral("%1: no race between %2 and %3 in:\n%4")
                                           .arg(QString::fromUtf8(kind.name), w, r, c.sorted)));
        }
        for (const QString& line : found)
            QVERIFY2(line.contains("planted_pserial.cpp"), qPrintable(c.sorted));
    }

    // Three races beside emissions, their steps held in one order each time: a write beside an
    // emission nobody receives, read after the reading thread handled an event of its own; a
    // write after an emission received queued in another thread, read by the first of two such
    // calls run after the second emission; a write beside a connection made to one of an object's
    // signals, read after another of its signals was emitted; an object deleted after another
    // thread emitted on it. Each is reported and named every time.
    void racesBesideEmissionsAreFoundEveryTime()
    {
        for (int run = 0; run < 3; ++run) {
            const Checked c = check(QStringLiteral(HELPER), QStringLiteral("sequenced"));
            QVERIFY2(c.exitCode == 0 && c.output.contains("done"), qPrintable(c.output));
            QCOMPARE(c.sorterStatus, 1);
            const QStringList found = races(c.sorted);
            for (const char* kind : {"beside an emission nobody receives, in sequence",
                                     "after an emission received in another thread, in sequence",
                                     "beside a connection to another signal, in sequence"}) {
                const QString source = QStringLiteral(HELPER_SOURCE);
                const int written = lineOf(QStringLiteral("planted write: ") + kind, source);
                const int read = lineOf(QStringLiteral("planted read: ") + kind, source);
                QVERIFY(written > 0 && read > 0);
                const QString w = QStringLiteral("plantedworker.cpp:%1 ").arg(written);
                const QString r = QStringLiteral("plantedworker.cpp:%1 ").arg(read);
                const bool named = std::any_of(found.cbegin(), found.cend(),
                                               [&](const QString& line) { return line.contains(w) && line.contains(r); });
                QVERIFY2(named, qPrintable(QStringLiteral("run %1, %2: no race between %3and %4in:\n%5")
                                               .arg(run + 1)
                                               .arg(QString::fromUtf8(kind), w, r, c.sorted)));
            }
            // An object deleted here after the worker emitted on it, with no order between: its
            // freeing races with the emission's look-up of the object's connections.
            const int freed = lineOf(QStringLiteral("planted free: an emitting object deleted by another thread"),
                                     QStringLiteral(HELPER_SOURCE));
            QVERIFY(freed > 0);
            const QString f = QStringLiteral("plantedworker.cpp:%1 ").arg(freed);
            const bool named = std::any_of(found.cbegin(), found.cend(),
                                           [&](const QString& line) { return line.contains(f); });
            QVERIFY2(named, qPrintable(QStringLiteral("run %1: no race with the deletion at %2in:\n%3")
                                           .arg(run + 1)
                                           .arg(f, c.sorted)));
            QCOMPARE(found.size(), 4);
        }
    }

    // A thread's end seen by wait(), isFinished() and isRunning(), a slot object published to a
    // running worker, queued calls both ways (one carrying a value of the program's own type, one
    // to two threads, one posted on from a slot), blocking calls (one with two receivers), a
    // deleteLater, a pooled thread ended before its pool deletes its object: no report of the
    // program's.
    void ordersQtKeepsGiveNoReport()
    {
        const Checked c = check(QStringLiteral(HELPER), QStringLiteral("ordered"));
        QVERIFY2(c.exitCode == 0 && c.output.contains("done"), qPrintable(c.output));
        QVERIFY2(c.sorterStatus == 0, qPrintable(c.sorted));
        QVERIFY2(c.sorted.contains("0 report(s) in the program's code"), qPrintable(c.sorted));
    }

    // The same program without the sanitizer told of Qt's orders: the thread's end and the
    // published slot object show as the program's races, so the test above tests the telling.
    void withoutTheOrdersTheyShowAsRaces()
    {
        const Checked c = check(QStringLiteral(BARE_HELPER), QStringLiteral("ordered"));
        QVERIFY2(c.exitCode == 0 && c.output.contains("done"), qPrintable(c.output));
        QCOMPARE(c.sorterStatus, 1);
        const QStringList found = races(c.sorted);
        // The session's result written in its run and read after wait(); the counter the directly
        // connected slot adds to, made before the connection and written by the worker.
        for (const char* access : {" run", " operator()"}) {
            const bool named = std::any_of(found.cbegin(), found.cend(), [&](const QString& line) {
                return line.count("plantedworker.cpp:") == 2 && line.contains(access);
            });
            QVERIFY2(named, qPrintable(QStringLiteral("no race through%1 in:\n%2").arg(access, c.sorted)));
        }
        // What the thread that posted a blocking call reads of what the call wrote. (A queued
        // call's own read shows only now and then: the sanitizer sees the receiving thread woken
        // through its event file whenever Qt writes to it.)
        for (const char* marker : {"// read after a blocking call returned"}) {
            const int line = lineOf(QString::fromUtf8(marker), QStringLiteral(HELPER_SOURCE));
            QVERIFY(line > 0);
            const QString at = QStringLiteral("plantedworker.cpp:%1 ").arg(line);
            const bool named = std::any_of(found.cbegin(), found.cend(),
                                           [&](const QString& l) { return l.contains(at); });
            QVERIFY2(named, qPrintable(QStringLiteral("no race at %1in:\n%2").arg(at, c.sorted)));
        }
    }

    // A child forked from this test (threaded, as every Qt Test program is) that gives up root, as
    // the tests of files written as another user do, and starts a thread: the sanitizer ends it,
    // with the status the check's settings give (0: its parent takes it for success). Its report
    // is kept in a folder open to every user, as the check's is, and the check fails on it.
    void aChildEndedByTheSanitizerFailsTheCheck()
    {
        if (::geteuid() != 0)
            QSKIP("needs root, to run the child as another user");
        QTemporaryDir logs;
        const QByteArray folder = QFile::encodeName(logs.path());
        QVERIFY(::chmod(folder.constData(), 01777) == 0);
        const QByteArray path = folder + "/report";
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            __sanitizer_set_report_path(path.constData());
            if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0
                || ::setresuid(65534, 65534, 65534) != 0)
                ::_exit(3);
            std::thread([] {}).join();
            ::_exit(4); // the child went on: the sanitizer let it start its thread
        }
        int status = 0;
        QVERIFY(::waitpid(child, &status, 0) == child);
        QVERIFY(WIFEXITED(status));
        QVERIFY2(WEXITSTATUS(status) != 3, "the child could not become another user");
        QVERIFY2(WEXITSTATUS(status) != 4, "the sanitizer let a child of a threaded process start a thread");
        Checked c;
        sort(logs.path(), &c);
        QVERIFY2(c.sorterStatus == 1 && c.sorted.contains("a child process was ended"), qPrintable(c.sorted));
    }
};

QTEST_GUILESS_MAIN(TestPlantedRaces)
#include "tst_plantedraces.moc"
