// Saves PNGs of message boxes that name files by long paths, built as the main window builds its
// boxes, for a person to look at (every path shown whole, its name included). Not a test.
//
//   app_message_boxes_shot <output folder>

#include "app/kalveroresources.h"
#include "kernel/link/messageboxpaths.h"
#include "support/shotsave.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QTextStream>

// Returns 0 when every box was saved and 1 when at least one was not. A failed box does not stop
// the ones after it.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The boxes take their icon from a ":/" path, so the resources have to be in place before the
    // first box is built.
    kalveroInitResources();
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screens");
    QDir().mkpath(out);
    QTextStream err(stderr);
    // Spaces, commas and an equals sign give this path other places to break a line than the
    // slashes, hyphens and underscores of the mounted path in the second case.
    const QString share = QStringLiteral("/run/user/1000/gvfs/smb-share:server=fileserver.example.lan,share=measurements/"
                                         "Calibration campaigns/2026/Vessel trials in the northern fjords/run_0042/");
    // Each of the 120 letters takes two bytes, which with the suffix stays under the usual limit
    // of 255 bytes for one file name. The letters hold no space or slash at which a line could
    // break.
    const QString longName = QString(120, QChar(0x0416)) + QStringLiteral(".prm"); // 244 bytes in UTF-8
    // Each text already has its path filled in.
    const struct
    {
        const char* file;
        QString text;
    } shots[] = {
        {"box-long-path-save-failed",
         QStringLiteral("Cannot write %1 (No space left on device: it was written in place and the write failed after "
                        "0 of its 3072 new bytes; its earlier bytes were put back, and the file is as it was)!")
             .arg(share + QStringLiteral("TALVO-2026-12-18-session_with_a_long_descriptive_name.prm"))},
        {"box-long-share-path-save-failed",
         QStringLiteral("Cannot write %1 (Permission denied)!")
             .arg(QStringLiteral("/mnt/fileserver/measurements/calibration_campaigns/2026/vessel_trials_northern_fjords/"
                                 "run_0042/exports/TALVO-2026-12-18-session_with_a_long_descriptive_name.txt"))},
        {"box-long-name-save-failed",
         QStringLiteral("Cannot write %1 (Read-only file system)!").arg(QStringLiteral("/media/ann/STICK/") + longName)},
        {"box-settings-cannot-be-saved",
         QCoreApplication::translate("MainWindow",
                                     "The settings cannot be saved in %1 (%2): the options and the window's place "
                                     "will not be kept when the program closes.")
             .arg(QStringLiteral("/opt/morvane/kalvero-2.0.40.192-for-the-calibration-laboratory/configs"),
                  QStringLiteral("this user may not write in the folder that would hold it"))},
    };
    int failures = 0;
    for (const auto& shot : shots) {
        QMessageBox box;
        box.setIconPixmap(QPixmap(QStringLiteral(":/message-icons/message-icons/02-error.png")));
        box.setWindowTitle(QStringLiteral("Error"));
        // Plain text keeps Qt from guessing at rich text and reading characters of a path as
        // markup.
        box.setTextFormat(Qt::PlainText);
        setMessageNamingFiles(box, shot.text);
        if (!saveShot(box, out, QLatin1String(shot.file), err))
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
