#pragma once

// Parameter images for the option-dialog tests, the differences between two images, and the
// message handler tests answer with.

#include "options/optionsmessage.h"
#include "params/paramfields.h"
#include "params/pparam.h"

#include <QDoubleSpinBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCheckBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QStringList>
#include <QVariantMap>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <cstring>

namespace optionstest {

// Every byte of the image recognisable (never the same for neighbouring bytes).
inline void fillPattern(TPrmData &image)
{
    auto *bytes = reinterpret_cast<unsigned char *>(&image);
    for (std::size_t i = 0; i < sizeof image; ++i)
        bytes[i] = static_cast<unsigned char>(i * 13 + 5);
}

inline void setField(TPrmData &image, const char *name, int element, double value)
{
    const PParamField *f = findImageField(QLatin1StringView(name));
    Q_ASSERT(f);
    setParamFieldValue(&image, *f, element, value);
}

inline double field(const TPrmData &image, const char *name, int element = 0)
{
    const PParamField *f = findImageField(QLatin1StringView(name));
    Q_ASSERT(f);
    return paramFieldValue(&image, *f, element);
}

// The program settings the test options edit: first byte and width in the image.
struct ProgramSetting
{
    const char *name;
    int offset;
    int width;
};
inline constexpr ProgramSetting kProgramSettings[] = {
    {"OutputDataFormat", 2204, 1}, {"portName", 2206, 20},   {"recordDuration", 2246, 4},
    {"averagingCount", 2250, 2},   {"requestMode", 2252, 1}, {"recordEnabled", 2263, 1},
    {"autoStartOnLaunch", 2279, 1}, {"debugLog", 2280, 1},   {"sessionSubfolder", 2447, 1},
    {"baudCode", 2448, 1},
};

inline const ProgramSetting *findSetting(const QString &name)
{
    for (const ProgramSetting &s : kProgramSettings)
        if (name == QLatin1String(s.name))
            return &s;
    return nullptr;
}

inline const ProgramSetting &setting(const QString &name)
{
    const ProgramSetting *s = findSetting(name);
    if (!s)
        qFatal("no setting %s", qPrintable(name));
    return *s;
}

// Writes `value` into a setting's bytes, little-endian.
inline void setSetting(TPrmData &image, const QString &name, qint64 value)
{
    const ProgramSetting &s = setting(name);
    for (int i = 0; i < s.width; ++i)
        reinterpret_cast<unsigned char *>(&image)[s.offset + i] = static_cast<unsigned char>(quint64(value) >> (8 * i));
}

// The output-format buttons of the test options with the codes they stand for, in the form's order.
inline const QList<QPair<const char *, int>> kFormatButtons = {
    {"odfTalvoSensorsOutput", 11},     {"odfTalvoOPVTOutput", 13},       {"odfTalvoOPVT2AOutput", 29},
    {"odfTalvoOPVT2AHROutput", 30},    {"odfTalvoOPVT2AWOutput", 31},    {"odfTalvoOPVTHSSOutput", 32},
    {"odfTalvoOPVTHSSHROutput", 37},   {"odfTalvoOPVTADOutput", 36},     {"odfTalvoQPVTOutput", 24},
    {"odfTalvoMinOutput", 14},         {"odfTalvoFullOutput", 12},       {"odfTalvoNmea", 20},
    {"odfINSSensorsNmea", 21},         {"odfQuillet_CalibrOutput", 16},  {"odfQuillet_CalibrHROutput", 38},
    {"odfQuillet_QuaternionOutput", 25}, {"odfQuillet_MinOutput", 17},   {"odfQuillet_FullOutput", 15},
    {"odfQuillet_Nmea", 18},           {"odfIMURawData", 26},            {"odfIMUClbData", 27},
    {"odfIMUGAData", 35},              {"odfIMUNmeaData", 28},           {"odfTSS1", 19},
    {"odfTSS1_HEHDT", 33},             {"odfSeatexCombined", 34},
};

// The serial port name of the program settings, zero-padded.
inline void setPort(TPrmData &image, const QByteArray &name)
{
    std::memset(image.portName, 0, sizeof image.portName);
    std::memcpy(image.portName, name.constData(), size_t(qMin<qsizetype>(name.size(), sizeof image.portName)));
}

// For the test options: every byte recognisable, the program settings values every widget shows
// exactly, and no OK warning (a low rate at the program's rate, the heave as vertical position).
inline TPrmData settingsImage(int programType)
{
    TPrmData image;
    fillPattern(image);
    image.ProgramType = quint8(programType);
    setPort(image, "ttyS1");
    image.baudCode = 7;
    image.recordEnabled = 1;
    image.debugLog = 0;
    image.autoStartOnLaunch = 1;
    image.sessionSubfolder = 0;
    image.recordDuration = 3725;
    image.averagingCount = 25;
    image.requestMode = 0;
    image.OutputDataFormat = programType == 60 ? 27 : programType == 222 || programType == 215 ? 25 : 13;
    image.Params.Period = 1;
    image.Params.COM1_bps_TALVO = 7;
    image.Params.h_bar_mode = 2;
    return image;
}

// Byte ranges [first, last] in which two images differ.
inline QStringList differences(const TPrmData &a, const TPrmData &b)
{
    QStringList out;
    const auto *pa = reinterpret_cast<const unsigned char *>(&a);
    const auto *pb = reinterpret_cast<const unsigned char *>(&b);
    for (int i = 0; i < int(sizeof a); ++i) {
        if (pa[i] == pb[i])
            continue;
        int j = i;
        while (j + 1 < int(sizeof a) && pa[j + 1] != pb[j + 1])
            ++j;
        out << QStringLiteral("%1..%2").arg(i).arg(j);
        i = j;
    }
    return out;
}

// Offsets of the bytes in which two images differ outside the named fields.
inline QList<int> differencesOutside(const TPrmData &a, const TPrmData &b, const QStringList &fields)
{
    QList<bool> inside(int(sizeof a), false);
    for (const QString &name : fields) {
        const PParamField *f = findImageField(name);
        Q_ASSERT(f);
        for (int i = f->offset; i <= f->lastByte(); ++i)
            inside[i] = true;
    }
    const auto *pa = reinterpret_cast<const unsigned char *>(&a);
    const auto *pb = reinterpret_cast<const unsigned char *>(&b);
    QList<int> out;
    for (int i = 0; i < int(sizeof a); ++i)
        if (pa[i] != pb[i] && !inside[i])
            out << i;
    return out;
}

// The fields whose bytes differ between two images, each as "name[element] before -> after"
// (texts and program settings as their bytes); a differing byte outside every field by its offset.
inline QStringList changedFields(const TPrmData &before, const TPrmData &after)
{
    const auto *pb = reinterpret_cast<const unsigned char *>(&before);
    const auto *pa = reinterpret_cast<const unsigned char *>(&after);
    QList<bool> named(int(sizeof before), false);
    QStringList out;
    const auto bytes = [](const unsigned char *p, int width) {
        return QByteArray(reinterpret_cast<const char *>(p), width).toHex(' ');
    };
    const auto number = [](double v) {
        return v == 0 && std::signbit(v) ? QStringLiteral("-0") : QString::number(v, 'g', 9);
    };
    const auto fields = [&](const auto &table) {
        for (const PParamField &f : table) {
            for (int i = f.offset; i <= f.lastByte(); ++i)
                named[i] = true;
            if (std::memcmp(pb + f.offset, pa + f.offset, size_t(f.size())) == 0)
                continue;
            if (f.type == PFieldType::Char) {
                out << QStringLiteral("%1 %2 -> %3").arg(QLatin1StringView(f.name), bytes(pb + f.offset, f.size()),
                                                        bytes(pa + f.offset, f.size()));
                continue;
            }
            const int width = f.elementSize();
            for (int e = 0; e < f.count; ++e) {
                const int at = f.offset + e * width;
                if (std::memcmp(pb + at, pa + at, size_t(width)) != 0)
                    out << QStringLiteral("%1[%2] %3 -> %4")
                               .arg(QLatin1StringView(f.name))
                               .arg(e)
                               .arg(number(paramFieldValue(&before, f, e)), number(paramFieldValue(&after, f, e)));
            }
        }
    };
    fields(kParamFields);
    fields(kProgramFields);
    for (const ProgramSetting &s : kProgramSettings) {
        for (int i = s.offset; i < s.offset + s.width; ++i)
            named[i] = true;
        if (std::memcmp(pb + s.offset, pa + s.offset, size_t(s.width)) != 0)
            out << QStringLiteral("%1 %2 -> %3").arg(QLatin1StringView(s.name), bytes(pb + s.offset, s.width),
                                                    bytes(pa + s.offset, s.width));
    }
    for (int i = 0; i < int(sizeof before); ++i)
        if (!named[i] && pb[i] != pa[i])
            out << QStringLiteral("byte %1 %2 -> %3").arg(i).arg(pb[i]).arg(pa[i]);
    return out;
}

// Copies the bytes of the named fields from `from` into `to`.
inline void copyFields(TPrmData &to, const TPrmData &from, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        const PParamField *f = findImageField(QLatin1StringView(name));
        Q_ASSERT(f);
        std::memcpy(reinterpret_cast<char *>(&to) + f->offset, reinterpret_cast<const char *>(&from) + f->offset,
                    size_t(f->size()));
    }
}

// What every named editing widget of a dialog shows.
inline QVariantMap shownValues(const QWidget *dialog)
{
    QVariantMap m;
    for (const QWidget *w : dialog->findChildren<QWidget *>()) {
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        if (auto *s = qobject_cast<const QSpinBox *>(w))
            m.insert(w->objectName(), s->value());
        else if (auto *d = qobject_cast<const QDoubleSpinBox *>(w))
            m.insert(w->objectName(), d->value());
        else if (auto *c = qobject_cast<const QComboBox *>(w))
            m.insert(w->objectName(), c->currentIndex());
        else if (auto *b = qobject_cast<const QAbstractButton *>(w); b && b->isCheckable())
            m.insert(w->objectName(), b->isChecked());
    }
    return m;
}

// Picks an item of a list as a user does: the list opened, the item chosen with the keyboard (so
// that the list reports the pick, also of the item it showed). False when there is no such item.
inline bool pickItem(QComboBox *combo, const QString &text)
{
    const int i = combo->findText(text);
    if (i < 0)
        return false;
    combo->showPopup();
    if (!QTest::qWaitFor([&] { return combo->view()->isVisible(); }))
        return false;
    combo->view()->setCurrentIndex(combo->model()->index(i, 0));
    QTest::keyClick(combo->view(), Qt::Key_Return);
    return QTest::qWaitFor([&] { return !combo->view()->isVisible(); }) && combo->currentIndex() == i;
}

// Records the messages the dialogs show, for as long as it lives.
class MessageRecorder
{
public:
    struct Message
    {
        QWidget *parent;
        QString title;
        QString text;
    };
    MessageRecorder()
    {
        setOptionsMessageHandler([this](QWidget *parent, const QString &title, const QString &text) {
            messages.append({parent, title, text});
        });
    }
    ~MessageRecorder() { setOptionsMessageHandler({}); }
    QList<Message> messages;
};

} // namespace optionstest
