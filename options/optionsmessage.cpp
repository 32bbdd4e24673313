#include "options/optionsmessage.h"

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
    else
        QMessageBox::warning(parent, title, text);
}
