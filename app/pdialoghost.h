#pragma once

// What a window or dialog of Kalvero needs from the window that hosts it: the device kernel, the
// result message, questions and file dialogs. MainWindow implements it with QMessageBox and
// QFileDialog; a dialog finds its host through its parents (PDialogHost::of), so that tests can
// host a dialog with a recorder that answers without a person.

#include <QMessageBox>
#include <QString>
#include <QStringList>

class PKernel;
class QObject;

class PDialogHost
{
public:
    virtual ~PDialogHost() = default;

    // The device kernel; the host owns it.
    virtual PKernel* kernel() const = 0;

    // The result of a command: the success or failure cue always; when `text` is not empty, a
    // modal box titled "Information" (success) or "Error" (failure) with the matching icon and
    // the text (a line feed starts a new line). Returns when the box is closed.
    virtual void showInfo(bool success, const QString& text) = 0;

    // A modal message box with `icon`, `title` (none when empty), `text` and `buttons`;
    // returns the button chosen (`defaultButton` on Enter, Escape's button otherwise).
    virtual QMessageBox::StandardButton question(QMessageBox::Icon icon, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton) = 0;

    // File dialogs: `caption` as title, starting at `path` (a folder, or a proposed file for
    // saving), with a filter such as "File of parameters (*.prm)". An empty answer (or list)
    // means nothing was chosen. A path chosen to open is returned as it is. A dialog to save
    // knows the suffix of the files it saves (`suffix`, "prm") and adds it to a typed name that
    // has none; it asks nothing before replacing a file: the host asks once, naming the files
    // the save really writes.
    virtual QString openFileName(const QString& caption, const QString& path, const QString& filter) = 0;
    virtual QStringList openFileNames(const QString& caption, const QString& path, const QString& filter) = 0;
    virtual QString saveFileName(const QString& caption, const QString& path, const QString& filter,
                                 const QString& suffix) = 0;

    // `path` ending in "." + `suffix` ("IMU_v1.2" and "IMU_v1.2." become "IMU_v1.2.prm"):
    // unchanged when it ends so already (in any case of letters) or is empty. A file saved
    // without its suffix is missed by the filtered dialogs that open it again.
    static QString saveSuffixed(const QString& path, const QString& suffix);

    // The host of `object`: the object itself or its nearest parent that is a host; nullptr when
    // there is none.
    static PDialogHost* of(const QObject* object);
};
