// Built into the test programs only under ThreadSanitizer (KALVERO_TSAN). The Qt libraries are
// built without the sanitizer, so it sees none of their own synchronisation; each order Qt
// guarantees and the program relies on is told to it here, at the point Qt gives it:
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
// - A connection made while another thread emits the signal: Qt publishes the connection (and a
//   functor's slot object, which the emitting thread then calls directly) under its own lock.
//   Every connection made through a slot object is a release on its sender, every emission an
//   acquire on its own sender.
// - A thread's end: QThread::wait(), isFinished() and isRunning() learn it under Qt's own lock,
//   and only wait() on a thread still running goes through a condition the sanitizer sees. Each
//   QThread's thread releases its thread object as the last of its work (Qt's thread storage is
//   cleaned up after the thread's deferred deletions, before the thread is marked finished), and
//   each of these calls that finds the thread ended acquires it.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QObject>
#include <QRecursiveMutex>
#include <QThread>
#include <QThreadStorage>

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

// The synchronisation point of the connections to a sender's signals: one byte into the object,
// apart from the point of its thread's end (the object's own address).
void* connectionsOf(const QObject* sender)
{
    return const_cast<char*>(reinterpret_cast<const char*>(sender) + 1);
}

// Lives in a QThread's own thread storage from its first emission (its started signal) on; Qt
// deletes it as the thread's last work.
struct ThreadEnd
{
    const QThread* thread;
    ~ThreadEnd() { __tsan_release(const_cast<QThread*>(thread)); }
};
QThreadStorage<ThreadEnd*>& threadEnds()
{
    static auto* ends = new QThreadStorage<ThreadEnd*>; // outlives every thread
    return *ends;
}

void threadEndSeen(const QThread* thread)
{
    __tsan_acquire(const_cast<QThread*>(thread));
}

// An emission begins and ends (its queued calls made and posted by then): a release. At its
// beginning it takes in the connections made to its sender so far.
void emitting(QObject* caller, int, void**)
{
    __tsan_acquire(connectionsOf(caller));
    __tsan_release(&queuedCalls);
    // A QThread emits started from its own thread before anything else.
    if (auto* thread = qobject_cast<QThread*>(caller);
        thread && thread == QThread::currentThread() && !threadEnds().hasLocalData())
        threadEnds().setLocalData(new ThreadEnd{thread});
}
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

QMetaObject::Connection QObject::connectImpl(const QObject* sender, void** signal, const QObject* receiver,
                                             void** slotPtr, QtPrivate::QSlotObjectBase* slot,
                                             Qt::ConnectionType type, const int* types,
                                             const QMetaObject* senderMetaObject)
{
    using ConnectImpl = QMetaObject::Connection (*)(const QObject*, void**, const QObject*, void**,
                                                    QtPrivate::QSlotObjectBase*, Qt::ConnectionType,
                                                    const int*, const QMetaObject*);
    static const ConnectImpl qt = qtMember<ConnectImpl>(
        "_ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject");
    if (sender)
        __tsan_release(connectionsOf(sender));
    return qt(sender, signal, receiver, slotPtr, slot, type, types, senderMetaObject);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    using Wait = bool (*)(QThread*, QDeadlineTimer);
    static const Wait qt = qtMember<Wait>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = qt(this, deadline);
    if (ended)
        threadEndSeen(this);
    return ended;
}

bool QThread::isFinished() const
{
    using IsFinished = bool (*)(const QThread*);
    static const IsFinished qt = qtMember<IsFinished>("_ZNK7QThread10isFinishedEv");
    const bool finished = qt(this);
    if (finished)
        threadEndSeen(this);
    return finished;
}

bool QThread::isRunning() const
{
    using IsRunning = bool (*)(const QThread*);
    static const IsRunning qt = qtMember<IsRunning>("_ZNK7QThread9isRunningEv");
    const bool running = qt(this);
    if (!running)
        threadEndSeen(this);
    return running;
}
