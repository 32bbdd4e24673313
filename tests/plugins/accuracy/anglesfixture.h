#pragma once
// What the angle-window tests share: finding the window's controls, answering its modal dialogs
// from inside their event loop, and a data folder and clock of the test's own.

#include "accuracyfixture.h"
#include "plugins/accuracy/anglesdialog.h"
#include "plugins/accuracy/angleswindow.h"
#include "plugins/accuracy/devicesdialog.h"
#include "plugins/devicelib/helpers.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace fixture {

template<typename T>
T* child(QObject* w, const QString& name)
{
    T* c = w->findChild<T*>(name);
    if (!c)
        qFatal("no child %s", qPrintable(name));
    return c;
}

// Runs `answer` on the dialog once its modal loop runs; `open` opens it.
inline void answerModal(QDialog* dialog, const std::function<void()>& answer, const std::function<void()>& open)
{
    bool answered = false;
    QTimer::singleShot(0, dialog, [&] {
        answered = true;
        answer();
        if (dialog->isVisible())
            dialog->reject();
    });
    open();
    if (!answered)
        qFatal("the dialog did not open");
}

// The device dialog answered: `names` typed into its name edits (no scan), OK or cancel.
inline void setDevices(accuracy::TAnglesWindow& window, const QStringList& names, bool ok = true)
{
    accuracy::TFDeviceProperties* dialog = window.DeviceProperties();
    answerModal(
        dialog,
        [&] {
            dialog->DeviceNum->setValue(int(names.size()));
            for (int k = 0; k < names.size(); ++k)
                dialog->VEMName[std::size_t(k)]->setText(names.at(k));
            if (ok)
                dialog->accept();
        },
        [&] { window.VEMPropertiesClick(); });
}

// A fixed clock and a data folder of the test; both undone at the end.
struct AngleEnvironment
{
    QTemporaryDir dir;
    QDateTime now{QDate(2026, 5, 4), QTime(14, 23, 5)};
    AngleEnvironment()
    {
        devicelib::SetClock([this] { return now; });
    }
    ~AngleEnvironment() { devicelib::SetClock({}); }
    QString path() const { return dir.path() + QLatin1Char('/'); }
};

} // namespace fixture
