#pragma once

// The one way an option dialog tells the user something after OK. By default a warning box over
// the dialog's parent; the main window (or a test) installs its own handler.

#include <QString>

#include <functional>

class QWidget;

using OptionsMessageHandler = std::function<void(QWidget *parent, const QString &title, const QString &text)>;

// An empty handler restores the warning box.
void setOptionsMessageHandler(OptionsMessageHandler handler);
void showOptionsMessage(QWidget *parent, const QString &title, const QString &text);
