#pragma once

// The device's firmware text "NAME vMAJOR.MINOR.RELEASE.BUILD DATE" as four numbers.

#include <QString>

class PFirmwareVersion
{
public:
    explicit PFirmwareVersion(const QString &text);

    // Parses `text`; writes the four numbers of `out` only on success.
    static bool parse(const QString &text, PFirmwareVersion &out);

    int major = 0;
    int minor = 0;
    int release = 0;
    int build = 0;
    bool valid = false;
};
