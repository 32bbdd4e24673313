// Built into the test programs only under ThreadSanitizer (KALVERO_TSAN). The Qt libraries are
// built without the sanitizer, so it sees none of their own synchronisation:
//
// - QRecursiveMutex takes and gives back its lock inside the library: every value such a lock
//   guards (the data model's) would look raced. The test programs define the lock's out-of-line
//   members themselves, call Qt's own through the next definition of each, and tell the sanitizer
//   around them, as Qt does for its plain QMutex.
// - A queued signal hands its arguments, and whatever the emitting thread wrote before it, to the
//   receiving thread through the library's event queue. Every emission is a release of one
//   synchronisation point (Qt's signal-spy hook, called in the emitting thread as the emission
//   begins and ends), and every event delivered in the window thread, and every slot an emission
//   calls, an acquire of it (an application event filter, the same hook).

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QRecursiveMutex>

#include <sanitizer/tsan_interface.h>

#include <dlfcn.h>

// Qt's signal-spy hook (exported by Qt Core; its declaration is in a private header).
struct QSignalSpyCallbackSet
{
    using BeginCallback = void (*)(QObject* caller, int signalOrMethodIndex, void** argv);
    using EndCallback = void (*)(QObject* caller, int signalOrMethodIndex);
    BeginCallback signal_begin_callback;
    BeginCallback slot_begin_callback;
    EndCallback signal_end_callback;
    EndCallback slot_end_callback;
};
void qt_register_signal_spy_callbacks(QSignalSpyCallbackSet* callbackSet);

namespace {

template <typename F>
F qtMember(const char* mangled)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, mangled));
}

char queuedCalls; // the synchronisation point of queued calls

// An emission begins and ends (its queued calls made and posted by then): a release.
void emitting(QObject*, int, void**) { __tsan_release(&queuedCalls); }
void emitted(QObject*, int) { __tsan_release(&queuedCalls); }
// A slot called directly by an emission in another thread: an acquire.
void calling(QObject*, int, void**) { __tsan_acquire(&queuedCalls); }

class QueuedCallDelivery : public QObject
{
public:
    bool eventFilter(QObject*, QEvent*) override
    {
        // Before the event is looked at: a queued call's event was made by the emitting thread.
        __tsan_acquire(&queuedCalls);
        return false;
    }
};

void annotateQueuedCalls()
{
    static QSignalSpyCallbackSet callbacks{&emitting, &calling, &emitted, nullptr};
    qt_register_signal_spy_callbacks(&callbacks);
    QCoreApplication::instance()->installEventFilter(new QueuedCallDelivery);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(annotateQueuedCalls)

bool QRecursiveMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    using TryLock = bool (*)(QRecursiveMutex*, int);
    static const TryLock qt = qtMember<TryLock>("_ZN15QRecursiveMutex7tryLockEi");
    unsigned flags = __tsan_mutex_write_reentrant | (timeout < 0 ? 0u : unsigned(__tsan_mutex_try_lock));
    __tsan_mutex_pre_lock(this, flags);
    const bool locked = qt(this, timeout);
    if (!locked)
        flags |= __tsan_mutex_try_lock_failed;
    __tsan_mutex_post_lock(this, flags, 0);
    return locked;
}

void QRecursiveMutex::unlock() noexcept
{
    using Unlock = void (*)(QRecursiveMutex*);
    static const Unlock qt = qtMember<Unlock>("_ZN15QRecursiveMutex6unlockEv");
    __tsan_mutex_pre_unlock(this, 0);
    qt(this);
    __tsan_mutex_post_unlock(this, 0);
}

QRecursiveMutex::~QRecursiveMutex()
{
    __tsan_mutex_destroy(this, 0);
}
