#pragma once

// Runs one share of a test object's functions, so that CTest can run a long test program as
// several entries side by side. TEST_PART="k/n" in the environment picks the k-th of n shares
// (functions dealt round in the order they are declared); without it, or when functions are
// named on the command line, everything runs as usual.

#include <QByteArray>
#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QTest>

#include <cstdio>
#include <vector>

namespace testsupport {

inline int execTestPart(QObject* test, int argc, char** argv)
{
    const QByteArray part = qgetenv("TEST_PART");
    const QList<QByteArray> kn = part.split('/');
    bool okK = false;
    bool okN = false;
    const int k = kn.size() == 2 ? kn[0].toInt(&okK) : 0;
    const int n = kn.size() == 2 ? kn[1].toInt(&okN) : 0;
    bool named = false;
    for (int i = 1; i < argc; ++i)
        named = named || argv[i][0] != '-';
    if (!okK || !okN || n < 1 || k < 1 || k > n || named)
        return QTest::qExec(test, argc, argv);

    const QMetaObject* meta = test->metaObject();
    QList<QByteArray> names;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        const QByteArray name = m.name();
        if (m.methodType() != QMetaMethod::Slot || m.access() != QMetaMethod::Private || m.parameterCount() != 0
            || name.endsWith("_data") || name == "initTestCase" || name == "cleanupTestCase" || name == "init"
            || name == "cleanup")
            continue;
        names.append(name);
    }
    std::vector<char*> args(argv, argv + argc);
    QList<QByteArray> chosen;
    for (qsizetype i = k - 1; i < names.size(); i += n)
        chosen.append(names[i]);
    if (chosen.isEmpty()) {
        std::printf("no test function in share %d of %d\n", k, n);
        return 0;
    }
    for (QByteArray& name : chosen)
        args.push_back(name.data());
    return QTest::qExec(test, int(args.size()), args.data());
}

} // namespace testsupport
