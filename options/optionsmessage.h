#pragma once

// The one way an option dialog tells the user something after OK: through the dialog host of the
// dialog's parent (the main window) where there is one, else a warning box over the parent. A
// test may install its own handler.

#include <QString>

#include <functional>

class PDialogHost;
class QWidget;

using OptionsMessageHandler = std::function<void(QWidget *parent, const QString &title, const QString &text)>;

// An empty handler restores the warning box.
void setOptionsMessageHandler(OptionsMessageHandler handler);
void showOptionsMessage(QWidget *parent, const QString &title, const QString &text);

// A result of the dialog's own doing (a probe, a file): through `host` where there is one, else an
// information or error box over `parent`.
void showOptionsInfo(PDialogHost *host, QWidget *parent, bool success, const QString &text);
