#include "options/optionsmessage.h"

#include "app/pdialoghost.h"

#include <QMessageBox>

namespace {
OptionsMessageHandler &installedHandler()
{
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
    if (const OptionsMessageHandler &handler = installedHandler())
        handler(parent, title, text);
    else if (PDialogHost *host = PDialogHost::of(parent))
        host->question(QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
    else
        QMessageBox::warning(parent, title, text);
}
