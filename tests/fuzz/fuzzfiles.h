#pragma once

// The files a fuzz target writes for the reader under test, and a parameter set's image as bytes.

#include "params/pparam.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace fuzzfiles {

// A target that cannot write its own input file has nothing to test: it stops at once.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write the fuzz target's own file %s\n", qPrintable(path));
        std::abort();
    }
}

inline QByteArray imageBytes(const PParam& set)
{
    return QByteArray(reinterpret_cast<const char*>(&set.image), qsizetype(sizeof set.image));
}

} // namespace fuzzfiles
