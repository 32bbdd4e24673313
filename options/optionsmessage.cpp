/*
 * Sends an option dialog's messages to an installed handler, the dialog host or a plain message
 * box, in that order of preference.
 */
#include "options/optionsmessage.h"

#include "app/pdialoghost.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace {
OptionsMessageHandler &installedHandler()
{
    // Created empty on the first call, so it can be used at any point of program start.
    static OptionsMessageHandler handler;
    return handler;
}
} // namespace

void setOptionsMessageHandler(OptionsMessageHandler handler)
{
    installedHandler() = std::move(handler);
}

void showOptionsMessage(QWidget *parent, const QString &title, const QString &text)
{
    // An empty handler tests false and falls through to the host.
    if (const OptionsMessageHandler &handler = installedHandler())
        handler(parent, title, text);
    else if (PDialogHost *host = PDialogHost::of(parent))
        host->question(QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
    else
        QMessageBox::warning(parent, title, text);
}

// Does not ask the installed handler, so one set by a test receives none of these messages.
void showOptionsInfo(PDialogHost *host, QWidget *parent, bool success, const QString &text)
{
    if (host)
        host->showInfo(success, text);
    else if (success)
        QMessageBox::information(parent, QCoreApplication::translate("OptionsMessage", "Information"), text);
    else
        QMessageBox::critical(parent, QCoreApplication::translate("OptionsMessage", "Error"), text);
}
