/*
 * Keeps the table of UI texts: built-in defaults first, then the records of a language file laid
 * over them. The constructor must set the defaults before it loads, because reading starts from
 * the current texts and keeps those that no record reaches. Reading works on a copy and hands it
 * over only on success. Saving writes the same record layout, so ReadLanguage can take a saved
 * table back.
 */
#include "plugins/devicelib/mui.h"

#include "kernel/link/wholefile.h"
#include "plugins/devicelib/services.h"

#include <QFile>
#include <QFileInfo>

namespace devicelib {

namespace {

// One entry of the sparse default table. The index must lie within 0..Count-1, because Defaults
// writes through it without a range check.
struct DefaultText
{
    int index;
    const char16_t* text;
};

// The texts the plug-ins show; every other entry starts empty and only keeps its position for
// the language file (684 and 685 have no text of their own).
const DefaultText kDefaults[] = {
    {2, u"Exit"},
    {6, u"Start"},
    {7, u"Stop"},
    {10, u"Mag field calibration"},
    {21, u"Temperature"},
    {22, u"(code)"},
    {23, u"(deg C)"},
    {29, u"Heading"},
    {30, u"Pitch"},
    {31, u"Roll"},
    {32, u"Gyro"},
    {33, u"Acc"},
    {34, u"Mag"},
    {42, u"Initial alignment"},
    {59, u"(deg)"},
    {68, u"OK"},
    {72, u"Port Name"},
    {73, u"BaudRate"},
    {83, u"Device name"},
    {87, u"Latitude"},
    {88, u"Longitude"},
    {89, u"Altitude"},
    {94, u"(meters)"},
    {97, u"Accumulation Time"},
    {98, u"Calibration Type"},
    {99, u"2D"},
    {100, u"3D"},
    {102, u"Accumulate Data"},
    {103, u"Stop Accumulation"},
    {119, u"Data are accumulating!"},
    {122, u"Date"},
    {123, u"Please wait!"},
    {125, u"Cannot open COM-port!"},
    {132, u"Cannot write to COM-port!"},
    {133, u"Cannot read from COM-port!"},
    {134, u"The parameters are transferred with a mistake!!!"},
    {157, u"Accuracy"},
    {175, u"Bias"},
    {179, u"Devices"},
    {215, u"STD"},
    {216, u"Text File"},
    {227, u"Angles"},
    {228, u"Settings"},
    {229, u"Termo accuracy"},
    {230, u"Load Data"},
    {231, u"Min/Max"},
    {232, u"RMS"},
    {233, u"Noise"},
    {234, u"Tilter"},
    {235, u"(None)"},
    {236, u"(Auto)"},
    {237, u"(Manual)"},
    {238, u"Position"},
    {239, u"Heading error"},
    {240, u"Pitch error"},
    {241, u"Roll error"},
    {242, u"Current"},
    {246, u"Accumulation Time"},
    {279, u"Angles Properties"},
    {280, u"Accuracy checking points"},
    {281, u"Temperature Sensor"},
    {282, u"Device Properties"},
    {283, u"Number of Devices"},
    {284, u"Scan"},
    {285, u"Temperature Settings"},
    {286, u"Normal temperature"},
    {287, u"Minimum temperature"},
    {288, u"Maximum temperature"},
    {291, u"Incorrect VEM Positions in Tilter!"},
    {293, u"No Name"},
    {299, u"Angles accuracy"},
    {300, u"Timer accuracy"},
    {301, u"Real Time"},
    {302, u"VEM Time"},
    {303, u"Real Meas. Rate"},
    {304, u"Set Meas. Rate"},
    {305, u"Lumetra"},
    {307, u"Use Helmholts Coils' Controller"},
    {357, u"Refresh"},
    {422, u"Zone 3D"},
    {423, u"Reference Azimuth"},
    {425, u"(mils)"},
    {427, u"Select next relative position!"},
    {500, u"Embedded"},
    {502, u"Relative Positions In"},
    {503, u"Next"},
    {504, u"Accept"},
    {505, u"Input data"},
    {536, u"Clear"},
    {556, u"Parameters were loaded successfull!"},
    {597, u"Response"},
    {598, u"Get"},
    {599, u"Read"},
    {600, u"Preferences"},
    {601, u"COM Port"},
    {602, u"Parameters have been cleared succsessfully!"},
    {603, u"Please, accept or deny calibration results!"},
    {604, u"Calibration results have been accepted!"},
    {605, u"Calibration results have been denyed!"},
    {615, u"Data are calculating!"},
    {617, u"2T"},
    {618, u"Clear response"},
    {619, u"Save response"},
    {620, u"Data are reading"},
    {682, u"FinishClb"},
    {683, u"StopRun"},
    {686, u"VG3D"},
};

} // namespace

// When the module's file cannot be found, GetAppFolder gives an empty string and the language file
// is looked for relative to the current directory.
TMUI::TMUI()
    : TMUI(GetAppFolder())
{
}

TMUI::TMUI(const QString& appPath)
    : FAppPath(appPath)
{
    SetDefaults();
    LoadFromFile();
}

QStringList TMUI::Defaults()
{
    QStringList texts;
    // The list must hold all Count entries before the defaults go in, since they are assigned by
    // index and not appended.
    texts.reserve(Count);
    for (int i = 0; i < Count; ++i)
        texts.append(QString());
    for (const DefaultText& d : kDefaults)
        texts[d.index] = QString::fromUtf16(d.text);
    return texts;
}

QString TMUI::text(int n) const
{
    return n >= 0 && n < FText.size() ? FText.at(n) : QString();
}

void TMUI::SetDefaults()
{
    FText = Defaults();
}

void TMUI::LoadFromFile()
{
    static const char* const names[] = {"configs/plugins.lng", "languages/MUI.lng"};
    for (const char* name : names) {
        const QString path = FAppPath + QLatin1String(name);
        // A directory with this name does not count as the file, and the next name is tried.
        if (!QFileInfo(path).isFile())
            continue;
        // Only the first file that exists counts; one that cannot be read leaves the defaults.
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            ReadLanguage(file, FText);
        return;
    }
}

bool TMUI::ReadLanguage(QIODevice& in, QStringList& texts)
{
    // Works on a copy padded to Count entries, so read[i] below exists even when the caller's list
    // is shorter.
    QStringList read = texts;
    while (read.size() < Count)
        read.append(QString());
    for (int i = 0; i < Count && !in.atEnd(); ++i) {
        char n = 0;
        if (!in.getChar(&n))
            return false;
        // The length byte goes through quint8 because char may be signed: 200 would otherwise
        // become -56. It counts UTF-16 units, so twice as many bytes follow; a length of 0
        // replaces the text with an empty one.
        const int length = quint8(n);
        const QByteArray units = in.read(2 * length);
        if (units.size() != 2 * length)
            break; // a last record cut short by the end of the file
        QString t(length, Qt::Uninitialized);
        // The low byte comes first: the bytes 41 04 make the unit 0x0441. Both pass through quint8
        // so that a byte from 0x80 up is not sign-extended into the other half.
        for (int k = 0; k < length; ++k)
            t[k] = QChar(char16_t(quint8(units[2 * k]) | quint8(units[2 * k + 1]) << 8));
        read[i] = t;
    }
    // A read error in mid-file looks like a cut-short record to the loop, so the file's error
    // state decides here whether the texts read so far may be used.
    if (QFileDevice* file = qobject_cast<QFileDevice*>(&in); file && file->error() != QFileDevice::NoError)
        return false;
    texts = read;
    return true;
}

bool TMUI::SaveToFile(const QString& fileName) const
{
    QByteArray bytes;
    for (const QString& t : FText) {
        // The length has to fit one byte: 256 would be stored as 0 and every record after it would
        // be read from the wrong place.
        if (t.size() > MaxLength)
            return false;
        // "Stop" becomes nine bytes: 04, then 53 00 74 00 6F 00 70 00.
        bytes.append(char(t.size()));
        for (QChar c : t) {
            const char16_t u = c.unicode();
            bytes.append(char(u & 0xFF)).append(char(u >> 8));
        }
    }
    // The folder and the name are joined as they are, so the folder must end with '/'.
    return writeFileWhole(FAppPath + fileName, bytes);
}

} // namespace devicelib
