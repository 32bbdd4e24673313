#pragma once

// The picture programs' one step: show a window or box, let it paint, save its picture and hide it.

#include <QApplication>
#include <QString>
#include <QTextStream>
#include <QWidget>

// Saves `widget` as `<folder>/<name>.png` ("saved <path>" on standard output); false, with the
// path on `err`, when the file cannot be written.
inline bool saveShot(QWidget& widget, const QString& folder, const QString& name, QTextStream& err)
{
    widget.show();
    QApplication::processEvents();
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    const bool saved = widget.grab().save(path);
    if (saved)
        QTextStream(stdout) << "saved " << path << Qt::endl;
    else
        err << "cannot save " << path << Qt::endl;
    widget.hide();
    return saved;
}
