#pragma once
// Runs `work` on a modal window once it is shown, then closes the window: for windows a call
// opens and waits on (a plug-in's Exec), which a test can reach only from the event loop.

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

inline void onModal(const std::function<void(QDialog*)>& work)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, work] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        work(dialog);
        dialog->close();
    });
    poll->start();
}
