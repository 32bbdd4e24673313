#pragma once

// The plug-ins under the program folder.

#include "kernel/programfolder.h"

#include <QString>

// The file QLibrary loads for the plug-in `name` under the program folder's "plugins/" folder:
// "plugins/Embedded" becomes ".../plugins/libEmbedded.so" on Linux.
QString pluginFilePath(const QString& name);
