#pragma once
// A message box that shows a message naming files, with its paths unbroken (messagepaths.h).
// What the user copies out of it (Ctrl+C, a selection with the mouse) is the message as it was
// written, without the word joiners: a path pasted into a terminal or a file manager names the
// file.

#include "kernel/link/messagepaths.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>

inline void setMessageNamingFiles(QMessageBox &box, const QString &text)
{
    box.setText(withPathsUnbroken(text));
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    QObject::connect(clipboard, &QClipboard::changed, &box, [clipboard](QClipboard::Mode mode) {
        const QString copied = clipboard->text(mode);
        if (copied.contains(pathWordJoiner()))
            clipboard->setText(QString(copied).remove(pathWordJoiner()), mode);
    });
}
