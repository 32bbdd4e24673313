// Fuzz target of the plug-ins' language-file reader. Checked on every input:
// - nothing crashes or reads outside a buffer, whatever the file holds;
// - the table keeps exactly 700 texts, none longer than a record can carry;
// - every whole record replaces its text, in order; a cut last record changes nothing.

#include "plugins/devicelib/mui.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "language-file reader property broken: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using devicelib::TMUI;
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QStringList defaults = TMUI::Defaults();
    QStringList texts = defaults;
    if (!TMUI::ReadLanguage(buffer, texts))
        fail("a buffer could not be read");
    if (texts.size() != TMUI::Count)
        fail("the table lost or gained texts");

    // The records as they lie in the input, walked independently.
    qsizetype at = 0;
    int i = 0;
    for (; i < TMUI::Count && at < bytes.size(); ++i) {
        const int n = quint8(bytes[at]);
        if (at + 1 + 2 * n > bytes.size())
            break;
        if (texts[i].size() != n)
            fail("a whole record did not give a text of its length");
        for (int k = 0; k < n; ++k) {
            const char16_t u = char16_t(quint8(bytes[at + 1 + 2 * k]) | quint8(bytes[at + 2 + 2 * k]) << 8);
            if (texts[i][k].unicode() != u)
                fail("a text differs from its record");
        }
        at += 1 + 2 * n;
    }
    for (; i < TMUI::Count; ++i) {
        if (texts[i] != defaults[i])
            fail("a text without a whole record changed");
    }
    return 0;
}
