#pragma once

// Where Kalvero finds what it ships and writes: everything lies under the program folder, the
// folder of the executable ("configs/", "sounds/", "plugins/", "data/").

#include <QString>

// The program folder as an absolute path without a trailing separator. Tests point it elsewhere
// with overrideProgramFolder.
QString programFolder();

// Makes programFolder() answer `folder` (an empty text goes back to the executable's folder).
void overrideProgramFolder(const QString& folder);
