// Fuzz target of the test-report reader (".amd" into a parameter set, as "*.amd -> *.prm" reads
// it), then the texts and derived values the program makes of what it read. The input is the
// file. Checked on every input:
// - nothing crashes, hangs or reads outside a buffer, whatever the file holds;
// - a file with LF line ends reads as the same file with CR LF: the same result, the same image;
// - the register map has 364 lines and the test report of the set read 7 (the reader leaves the
//   program type 0).

#include "tests/fuzz/fuzzfiles.h"
#include "params/pparam.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using fuzzfiles::writeFile;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "test-report reader property broken: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        return 0;
    const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = dir.filePath(QStringLiteral("r.amd"));
    writeFile(path, file);

    PParam set;
    const bool read = set.loadTestReport(path);
    if (set.getRegisterMap().size() != 364)
        fail("the register map is not 364 lines");
    if (set.getTestReport().size() != 7)
        fail("the test report has the wrong number of lines");
    set.getParamBlockText();
    set.getDeviceInfoText();
    set.getFirmwareText();

    // Lines cut at the reader's limit would be cut elsewhere once longer.
    if (!file.contains('\r') && file.size() < 60000) {
        QByteArray crlf = file;
        crlf.replace("\n", "\r\n");
        writeFile(path, crlf);
        PParam other;
        if (other.loadTestReport(path) != read)
            fail("CR LF line ends changed the result");
        if (std::memcmp(&other.image, &set.image, sizeof set.image) != 0)
            fail("CR LF line ends changed the image");
    }
    return 0;
}
