#pragma once
// A message box that shows a message naming files, with its paths unbroken (messagepaths.h): a
// path that fits on one of the box's lines stays on one; a longer one (a drive or share path) is
// shown whole on as many lines as it takes, broken after its separators first. The box's lines
// are at most what Qt lets a message box take on its screen (the screen's width less 480 pixels,
// at most 1000; the whole screen up to 1024), less room for the icon and the margins.
// What the user copies out of it (Ctrl+C, a selection with the mouse) is the message as it was
// written, without the characters put in: a path pasted into a terminal or a file manager names
// the file.

#include "kernel/link/messagepaths.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>

// The width a line of `box`'s text surely has, whatever the box's icon and style.
inline qreal messageBoxLineWidth(const QMessageBox &box)
{
    const QScreen *screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    const int available = screen ? screen->availableGeometry().width() : 1024;
    const int boxWidth = available <= 1024 ? available : qMin(available - 480, 1000);
    return boxWidth * 0.75;
}

inline void setMessageNamingFiles(QMessageBox &box, const QString &text)
{
    const QLabel *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    const QFontMetricsF metrics(label ? label->font() : box.font());
    box.setText(withPathsUnbroken(text, [&metrics](QStringView s) { return metrics.horizontalAdvance(s.toString()); },
                                  messageBoxLineWidth(box)));
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    QObject::connect(clipboard, &QClipboard::changed, &box, [clipboard](QClipboard::Mode mode) {
        const QString copied = clipboard->text(mode);
        if (copied.contains(pathWordJoiner()) || copied.contains(pathBreak()))
            clipboard->setText(withoutPathJoiners(copied), mode);
    });
}
