// Saves PNGs of the boxes the magnetic field calibration dialog shows when a position's
// collection is cut (the line lost, the device silent, no alignment record), for a single-run
// type and a type that keeps positions, built as the main window builds its result boxes; and of
// the dialog itself after the cut, ready to start again. Not a test.
//
//   magcal_collectioncut_shot <output folder>

#include "magcalbench.h"

#include "kernel/link/messageboxpaths.h"
#include "magcal/pluginscalibrationmagfield.h"
#include "support/recordingdialoghost.h"
#include "support/shotsave.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QTextStream>

using namespace magtest;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screens");
    QDir().mkpath(out);
    QTextStream err(stderr);
    struct Shot
    {
        const char* file;
        const char* type;
        int code;
        bool lineLost;
        bool aligned;
    };
    const Shot shots[] = {
        {"collection-cut-3d-line-lost", "3D", MagFieldClb3D, true, true},
        {"collection-cut-2d-silent", "2D", MagFieldClb2D, false, true},
        {"collection-cut-zone-3d-no-alignment", "Zone 3D", MagFieldClbZone3D, false, false},
        {"collection-cut-2d-2t-line-lost", "2D-2T", MagFieldClb2D2T, true, false},
    };
    int failures = 0;
    for (const Shot& shot : shots) {
        EngineBench bench(shot.code);
        bench.k.workingParam()->image.ProgramType = 117; // every type offered
        RecordingDialogHost host(&bench.k);
        PluginsCalibrationMagField dialog(&host);
        auto* types = dialog.findChild<QComboBox*>(QStringLiteral("calibrationType"));
        types->setCurrentIndex(types->findText(QLatin1String(shot.type)));
        // The engine as a cut leaves it: idle, or waiting for the next point.
        const bool positions = shot.code == MagFieldClb2D2T || shot.code == MagFieldClbZone3D;
        bench.e->statusWord = positions ? quint16(IS_STARTED | NEXT_REQUESTED | EXIT_REQUESTED) : quint16(0);
        emit bench.e->collectionCut(shot.lineLost, shot.aligned);
        if (host.infos.isEmpty()) {
            err << shot.file << ": the dialog said nothing" << Qt::endl;
            ++failures;
            continue;
        }
        const RecordingDialogHost::Info& i = host.infos.last();
        QMessageBox box;
        box.setIconPixmap(QPixmap(QStringLiteral(":/message-icons/message-icons/02-error.png")));
        box.setWindowTitle(QStringLiteral("Error"));
        box.setTextFormat(Qt::PlainText);
        setMessageNamingFiles(box, i.text);
        if (!saveShot(box, out, QLatin1String(shot.file), err))
            ++failures;
        if (!saveShot(dialog, out, QLatin1String(shot.file) + QStringLiteral("-dialog"), err))
            ++failures;
        bench.e->statusWord = 0;
    }
    return failures == 0 ? 0 : 1;
}
