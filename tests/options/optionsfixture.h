#pragma once

// Parameter images for the option-dialog tests, the differences between two images, and the
// message handler tests answer with.

#include "options/optionsmessage.h"
#include "params/paramfields.h"
#include "params/pparam.h"

#include <QDoubleSpinBox>
#include <QComboBox>
#include <QCheckBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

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
