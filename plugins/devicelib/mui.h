#pragma once
// The plug-ins' UI texts: 700 texts addressed by index, built-in English defaults replaced, text
// by text, from an optional language file under the program folder. The first of
// "configs/plugins.lng" and "languages/MUI.lng" that exists is read; the other is not looked at.
//
// Language file: records with no header and no count; record i replaces text i: one byte n
// (0..255), then n UTF-16 code units, little-endian. Records beyond the 700th are ignored, a
// last record cut short by the end of the file too; a file that cannot be read leaves the
// defaults.

class QIODevice;

#include <QString>
#include <QStringList>

namespace devicelib {

class TMUI
{
public:
    static constexpr int Count = 700;
    static constexpr int MaxLength = 255;

    // The program folder of this library's own module.
    TMUI();
    // The program folder given (ending with '/').
    explicit TMUI(const QString& appPath);

    // Text N; empty for an index outside the table.
    QString text(int n) const;
    const QStringList& Text() const { return FText; }
    QString AppPath() const { return FAppPath; }

    // Writes the table in language-file format to AppPath + fileName, replacing the file. False
    // (and nothing written) when a text is longer than 255 code units or the file cannot be
    // written.
    bool SaveToFile(const QString& fileName) const;

    // The texts the table starts with.
    static QStringList Defaults();
    // Replaces texts by the records read from `in`, in order, up to Count of them; a last record
    // cut short is ignored. False, with `texts` untouched, when the device cannot be read.
    static bool ReadLanguage(QIODevice& in, QStringList& texts);

private:
    void SetDefaults();
    void LoadFromFile();

    QString FAppPath;
    QStringList FText;
};

} // namespace devicelib
