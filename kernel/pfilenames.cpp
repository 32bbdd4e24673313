/*
 * Masks text for use in file names, one UTF-16 unit at a time.
 */
#include "kernel/pfilenames.h"

QString fileNameSafe(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
            || u == u'-' || u == u'_';
        // Different inputs can collide: "a.b" and "a b" both give "a_b".
        if (!ok)
            c = QLatin1Char('_');
    }
    return out;
}
