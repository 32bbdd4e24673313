#pragma once
// Takes every Quit event the application is sent, and counts it, while it lives: a test posts
// a quit, runs the code under test and then delivers what is still posted, to see whether the
// quit survived. The event never reaches the application, so the test's own event loops go on.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

class QuitCatcher : public QObject
{
public:
    QuitCatcher() { QCoreApplication::instance()->installEventFilter(this); }
    ~QuitCatcher() override { QCoreApplication::instance()->removeEventFilter(this); }
    QuitCatcher(const QuitCatcher&) = delete;
    QuitCatcher& operator=(const QuitCatcher&) = delete;

    static void post() { QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit)); }
    // Delivers the quits still posted; the number taken so far.
    int deliver()
    {
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::Quit);
        return taken;
    }

    int taken = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
            ++taken;
            return true;
        }
        return false;
    }
};
