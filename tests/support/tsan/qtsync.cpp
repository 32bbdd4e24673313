// Built into the test programs only under ThreadSanitizer (KALVERO_TSAN). The Qt libraries are
// built without the sanitizer, so it sees none of their own synchronisation; each order Qt
// guarantees and the program relies on is told to it here, at the point Qt gives it:
//
// - QRecursiveMutex takes and gives back its lock inside the library: every value such a lock
//   guards (the data model's) would look raced. The test programs define the lock's out-of-line
//   members themselves, call Qt's own through the next definition of each, and tell the sanitizer
//   around them, as Qt does for its plain QMutex.
// - A queued call (a queued or cross-thread signal, a queued invokeMethod, a zero-time single
//   shot to another thread's object, a deleteLater): its posting happens before its delivery,
//   event by event, and nothing else. Qt makes the call's event while the call is posted (an
//   emission, between Qt's signal-spy hooks; a queued invokeMethod, a single shot, a deleteLater,
//   a program's postEvent), so every block made by a thread while it posts is released, at its
//   address + 1 (inside the block: the sanitizer forgets it when the block is freed); every event
//   delivered in any thread (Qt's event-notify callback, before the event is looked at) is
//   acquired at the same place. An emission nobody receives in another thread posts nothing and
//   orders nothing. Qt copies a call's arguments after making its event (a value of the
//   program's own type through the program's copy constructor), so each block is released again
//   once the posting is surely over (the thread begins or ends an emission or another posting,
//   or handles an event), and a thread handed an event before that waits for it (two seconds at
//   most). The price: what the posting thread writes after the post within the same emission (a
//   direct slot connected after the queued one) is ordered before the queued call too.
// - A blocking queued call: the emitting thread waits until the receiving thread has run the
//   call. The blocks made while a signal with such a connection is emitted are noted; the
//   receiving thread's freeing of the one it was delivered (the event, freed just after Qt lets
//   the emitting thread go) is a release on the sender, and the end of that emission (which
//   waits for that freeing) an acquire of it.
//   The arguments of a blocking call are not copied; its event is never waited for (its poster
//   waits for the receiver).
// - A connection made while another thread emits the signal: Qt publishes the connection (and a
//   functor's slot object, which the emitting thread then calls directly) under its own lock.
//   Every connection made through a slot object is a release on its signal of its sender, every
//   emission an acquire on its own.
// - A thread's end: QThread::wait(), isFinished() and isRunning() learn it under Qt's own lock,
//   and only wait() on a thread still running goes through a condition the sanitizer sees. Each
//   QThread's thread releases its thread object as the last of its work (Qt's thread storage is
//   cleaned up after the thread's deferred deletions, before the thread is marked finished), and
//   each of these calls that finds the thread ended acquires it. Qt's destructor of a thread
//   object waits for the thread's end in the same way (a pool deletes its ended threads' objects
//   at exit, after a wait inside Qt): the freeing of a thread object whose thread has ended
//   acquires it too.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMetaMethod>
#include <QObject>
#include <QRecursiveMutex>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>

#include <sanitizer/tsan_interface.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include <dlfcn.h>

// The sanitizer's allocation hooks (its runtime exports them; GCC installs no header for them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*made)(const volatile void*, std::size_t),
                                                         void (*freeing)(const volatile void*));
extern "C" int __sanitizer_get_ownership(const volatile void* block);
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* block);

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

// An object's private part: a block of its own, made with the object and freed with it.
struct PrivatePart : QObject
{
    static const void* of(const QObject* object)
    {
        static constexpr auto d = &PrivatePart::d_ptr;
        return (object->*d).get();
    }
};

// The synchronisation point of the connections to one signal of a sender: one byte of the
// sender's private part for each signal (the sanitizer forgets the points when it is freed),
// from its third on (the first two may hold the point of a block made while a call was posted).
// Only signals further apart than the part is long (over a hundred) share a point.
void* connectionsOf(const QObject* sender, int signal)
{
    const std::size_t index = signal < 0 ? 0 : std::size_t(signal);
    const void* part = PrivatePart::of(sender);
    if (part && __sanitizer_get_ownership(part)) {
        if (const std::size_t bytes = __sanitizer_get_allocated_size(part); bytes > 2)
            return const_cast<char*>(static_cast<const char*>(part) + 2 + index % (bytes - 2));
    }
    // No part of its own (never seen): inside the object, which has 16 bytes at least.
    return const_cast<char*>(reinterpret_cast<const char*>(sender) + 3 + index % 12);
}

// Where a blocking queued call's return is told to the sender's thread.
void* blockingCallsOf(const QObject* sender)
{
    return const_cast<char*>(reinterpret_cast<const char*>(sender) + 2);
}

// Where a posted event (or any block made while a call was posted) is released and acquired.
void* postedAt(const volatile void* block)
{
    return const_cast<char*>(reinterpret_cast<const volatile char*>(block) + 1);
}

// A signal's index as Qt's emission hooks give it (its signals counted from QObject's first),
// from the member pointer connect was given; -1 when it is none of the class's signals.
int signalIndexOf(const QMetaObject* metaObject, void** signal)
{
    int relative = -1;
    void* args[] = {&relative, signal};
    const QMetaObject* declaring = metaObject;
    for (; declaring; declaring = declaring->superClass()) {
        declaring->static_metacall(QMetaObject::IndexOfMethod, 0, args);
        if (relative >= 0)
            break;
    }
    if (!declaring)
        return -1;
    int before = 0;
    for (const QMetaObject* m = declaring->superClass(); m; m = m->superClass()) {
        for (int i = m->methodOffset(); i < m->methodCount(); ++i)
            before += m->method(i).methodType() == QMetaMethod::Signal;
    }
    return before + relative;
}

// Lives in a QThread's own thread storage from its first emission (its started signal) on; Qt
// deletes it as the thread's last work.
void threadEnded(const QThread* thread);
struct ThreadEnd
{
    const QThread* thread;
    ~ThreadEnd()
    {
        __tsan_release(const_cast<QThread*>(thread));
        threadEnded(thread);
    }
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

// Thread objects whose thread has done its last work, until they are freed. Qt's destructor of a
// thread object waits for its thread's end under Qt's own lock (a pooled thread's object deleted
// by its pool, which has waited for it inside Qt): the freeing of such an object takes in the
// thread's end. Each entry is found from the object's address within a few slots; the atomics
// are relaxed: the sanitizer must take no order from the table itself.
constexpr int MaxEndedThreads = 256;
constexpr int EndedProbes = 8;
std::atomic<const void*> endedThreads[MaxEndedThreads];
std::atomic<int> endedHeld{0};

int endedSlotOf(const volatile void* object)
{
    return int((reinterpret_cast<std::uintptr_t>(object) >> 4) * 0x9E3779B1u % MaxEndedThreads);
}

void threadEnded(const QThread* thread)
{
    for (int k = 0, i = endedSlotOf(thread); k < EndedProbes; ++k, i = (i + 1) % MaxEndedThreads) {
        const void* expected = nullptr;
        if (endedThreads[i].compare_exchange_strong(expected, thread, std::memory_order_relaxed)) {
            endedHeld.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (expected == thread) // ended before (a thread object started again)
            return;
    }
}

// Before the sanitizer marks the block freed.
void endedThreadFreed(const volatile void* block)
{
    if (endedHeld.load(std::memory_order_relaxed) == 0)
        return;
    const void* object = const_cast<const void*>(block);
    for (int k = 0, i = endedSlotOf(block); k < EndedProbes; ++k, i = (i + 1) % MaxEndedThreads) {
        const void* expected = object;
        if (endedThreads[i].compare_exchange_strong(expected, nullptr, std::memory_order_relaxed)) {
            endedHeld.fetch_sub(1, std::memory_order_relaxed);
            __tsan_acquire(const_cast<void*>(object));
            return;
        }
    }
}

// What this thread is posting. Plain values only: the allocation hooks read it inside every
// allocation, before and after Qt's own set-up of the thread.
struct Posting
{
    int depth = 0;                           // inside an emission or another way of posting a call
    const QObject* blockingSender = nullptr; // emitting a signal with a blocking connection
    int blockingSignal = -1;
    int claims[16]{}; // the blocks made meanwhile, noted below (index + 1)
    int claimCount = 0;
    int unwaited = 0; // inside a call that waits for its receiver itself (no open blocks)
    int open[32]{};   // the blocks made while posting and not yet posted in full, below
    int openCount = 0;
};
thread_local Posting posting;

// Signals with a blocking queued connection (noted by connect, never let go: an object made
// later at a freed one's address gets the notes below for that signal too).
struct BlockingSignal
{
    std::atomic<const QObject*> sender{nullptr};
    std::atomic<int> signal{-1};
};
constexpr int MaxBlockingSignals = 64;
BlockingSignal blockingSignals[MaxBlockingSignals];

bool isBlocking(const QObject* sender, int signal)
{
    for (const auto& s : blockingSignals) {
        const QObject* known = s.sender.load(std::memory_order_relaxed);
        if (!known)
            return false;
        if (known == sender && s.signal.load(std::memory_order_relaxed) == signal)
            return true;
    }
    return false;
}

void noteBlocking(const QObject* sender, int signal)
{
    if (signal < 0 || isBlocking(sender, signal))
        return;
    for (auto& s : blockingSignals) {
        const QObject* expected = nullptr;
        s.signal.store(signal, std::memory_order_relaxed);
        if (s.sender.compare_exchange_strong(expected, sender, std::memory_order_relaxed))
            return;
    }
}

// The blocks made while a signal with a blocking connection is emitted, until the emission
// ends: its call's event among them. The atomics are relaxed: the sanitizer must take no order
// from this table itself.
enum ClaimState { Made, Delivered, Returned };
struct Claim
{
    std::atomic<const volatile void*> block{nullptr};
    std::atomic<const QObject*> sender{nullptr};
    std::atomic<Posting*> by{nullptr};
    std::atomic<int> state{Made};
};
constexpr int MaxClaims = 128;
Claim claims[MaxClaims];
std::atomic<int> claimsHeld{0};

Claim* claimOf(const volatile void* block)
{
    if (claimsHeld.load(std::memory_order_relaxed) == 0)
        return nullptr;
    for (auto& c : claims) {
        if (c.block.load(std::memory_order_relaxed) == block)
            return c.by.load(std::memory_order_relaxed) == &posting ? nullptr : &c;
    }
    return nullptr;
}

void claim(const volatile void* block)
{
    if (posting.claimCount == int(std::size(posting.claims)))
        return;
    for (int i = 0; i < MaxClaims; ++i) {
        const volatile void* expected = nullptr;
        if (claims[i].block.load(std::memory_order_relaxed) != nullptr)
            continue;
        claims[i].sender.store(posting.blockingSender, std::memory_order_relaxed);
        claims[i].by.store(&posting, std::memory_order_relaxed);
        claims[i].state.store(Made, std::memory_order_relaxed);
        if (claims[i].block.compare_exchange_strong(expected, block, std::memory_order_relaxed)) {
            claimsHeld.fetch_add(1, std::memory_order_relaxed);
            posting.claims[posting.claimCount++] = i + 1;
            return;
        }
    }
}

// Blocks made while a call is posted whose posting is not yet over. Qt makes a queued call's
// event first and then copies the call's arguments into blocks of their own (a value of the
// program's own type through the program's copy constructor): the release at the event's
// making does not cover those copies. So the posting thread releases each such block again
// once its posting is surely over (when it begins or ends an emission or another posting, or
// handles an event itself), and a thread handed the event meanwhile waits for that. Each entry
// is the block's address, with its lowest bit set while the owner releases (a freeing of the
// block waits for that, so no release lands on memory that is no longer the block). The atomics
// are relaxed: the sanitizer must take no order from the table itself.
struct OpenBlock
{
    std::atomic<std::uintptr_t> word{0};
    std::atomic<const Posting*> owner{nullptr};
};
constexpr int MaxOpenBlocks = 512;
OpenBlock openBlocks[MaxOpenBlocks];
std::atomic<int> openHeld{0};

void postedInFull()
{
    for (int n = 0; n < posting.openCount; ++n) {
        OpenBlock& b = openBlocks[posting.open[n] - 1];
        std::uintptr_t block = b.word.load(std::memory_order_relaxed);
        if (block == 0 || (block & 1) || !b.word.compare_exchange_strong(block, block | 1, std::memory_order_relaxed))
            continue;
        if (b.owner.load(std::memory_order_relaxed) != &posting) { // taken again by another thread
            b.word.store(block, std::memory_order_relaxed);
            continue;
        }
        __tsan_release(postedAt(reinterpret_cast<const void*>(block)));
        b.word.store(0, std::memory_order_relaxed);
        openHeld.fetch_sub(1, std::memory_order_relaxed);
    }
    posting.openCount = 0;
}

// An entry's place: a few slots from one found from the block's address, so that looking a
// block up (at every freeing while any posting is under way) stays cheap.
constexpr int OpenProbes = 8;
int openSlotOf(std::uintptr_t word)
{
    return int((word >> 4) * 0x9E3779B1u % MaxOpenBlocks);
}

void noteOpen(const volatile void* block)
{
    const auto word = reinterpret_cast<std::uintptr_t>(block);
    if (word & 1)
        return;
    if (posting.openCount == int(std::size(posting.open)))
        postedInFull(); // the earlier blocks are released now; the newest (the event) kept open
    for (int k = 0, i = openSlotOf(word); k < OpenProbes; ++k, i = (i + 1) % MaxOpenBlocks) {
        std::uintptr_t expected = 0;
        if (openBlocks[i].word.load(std::memory_order_relaxed) != 0)
            continue;
        openBlocks[i].owner.store(&posting, std::memory_order_relaxed);
        if (openBlocks[i].word.compare_exchange_strong(expected, word, std::memory_order_relaxed)) {
            openHeld.fetch_add(1, std::memory_order_relaxed);
            posting.open[posting.openCount++] = i + 1;
            return;
        }
    }
}

OpenBlock* openBlockOf(const volatile void* block)
{
    if (openHeld.load(std::memory_order_relaxed) == 0)
        return nullptr;
    const auto word = reinterpret_cast<std::uintptr_t>(block);
    for (int k = 0, i = openSlotOf(word); k < OpenProbes; ++k, i = (i + 1) % MaxOpenBlocks) {
        if ((openBlocks[i].word.load(std::memory_order_relaxed) & ~std::uintptr_t(1)) == word)
            return &openBlocks[i];
    }
    return nullptr;
}

// A block freed: its entry goes (after the owner's release, when one is under way).
void openBlockFreed(const volatile void* block)
{
    OpenBlock* b = openBlockOf(block);
    if (!b)
        return;
    const auto word = reinterpret_cast<std::uintptr_t>(block);
    for (;;) {
        std::uintptr_t seen = word;
        if (b->word.compare_exchange_strong(seen, 0, std::memory_order_relaxed)) {
            openHeld.fetch_sub(1, std::memory_order_relaxed);
            return;
        }
        if (seen != (word | 1))
            return;
        QThread::yieldCurrentThread();
    }
}

// An event handed to this thread while its posting thread may still be copying the call's
// arguments: wait (up to seconds: that thread may go on into a slot of its own that waits for
// this one) until the posting is over.
void awaitPostedInFull(const volatile void* event)
{
    const auto word = reinterpret_cast<std::uintptr_t>(event);
    OpenBlock* b = openBlockOf(event);
    if (!b || b->owner.load(std::memory_order_relaxed) == &posting)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int spins = 0; (b->word.load(std::memory_order_relaxed) & ~std::uintptr_t(1)) == word
                        && std::chrono::steady_clock::now() < deadline;
         ++spins) {
        if (spins < 1000)
            QThread::yieldCurrentThread();
        else
            QThread::usleep(100);
    }
}

void madeBlock(const volatile void* block, std::size_t)
{
    if (posting.depth == 0 || !block)
        return;
    __tsan_release(postedAt(block));
    if (posting.blockingSender)
        claim(block);
    else if (posting.unwaited == 0)
        noteOpen(block);
}

// A blocking call's event freed by the thread it was delivered in, right after Qt let the
// emitting thread go: the call has returned.
void freeingBlock(const volatile void* block)
{
    if (!block)
        return;
    openBlockFreed(block);
    endedThreadFreed(block);
    if (Claim* c = claimOf(block); c && c->state.load(std::memory_order_relaxed) == Delivered) {
        __tsan_release(blockingCallsOf(c->sender.load(std::memory_order_relaxed)));
        c->state.store(Returned, std::memory_order_relaxed);
    }
}

// The end of an emission of a signal with a blocking connection. When its call was delivered in
// another thread, the emitting thread waits (briefly: Qt frees the event as soon as it has let
// this thread go) until that thread has freed it, and takes in what the call did; with several
// receivers, until every one of them has.
void blockingEmissionEnded()
{
    // Every call delivered (one for each receiver) must have been freed: the thread that ran one
    // may be held off the processor between letting this thread go and freeing the event.
    const auto unreturned = [] {
        int delivered = 0;
        int returned = 0;
        for (int n = 0; n < posting.claimCount; ++n) {
            const int state = claims[posting.claims[n] - 1].state.load(std::memory_order_relaxed);
            delivered += state != Made;
            returned += state == Returned;
        }
        return delivered == 0 ? -1 : delivered - returned;
    };
    if (unreturned() >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (int spins = 0; unreturned() > 0 && std::chrono::steady_clock::now() < deadline; ++spins) {
            if (spins < 1000)
                QThread::yieldCurrentThread();
            else
                QThread::usleep(200);
        }
        if (unreturned() == 0)
            __tsan_acquire(blockingCallsOf(posting.blockingSender));
    }
    for (int n = 0; n < posting.claimCount; ++n) {
        claims[posting.claims[n] - 1].block.store(nullptr, std::memory_order_relaxed);
        claimsHeld.fetch_sub(1, std::memory_order_relaxed);
    }
    posting.claimCount = 0;
    posting.blockingSender = nullptr;
    posting.blockingSignal = -1;
}

// An emission begins: it takes in the connections made to its signal so far, and posts its
// queued calls until it ends.
void emitting(QObject* caller, int signal, void**)
{
    postedInFull();
    __tsan_acquire(connectionsOf(caller, signal));
    if (!posting.blockingSender && isBlocking(caller, signal)) {
        posting.blockingSender = caller;
        posting.blockingSignal = signal;
    }
    ++posting.depth;
    // A QThread emits started from its own thread before anything else.
    if (auto* thread = qobject_cast<QThread*>(caller);
        thread && thread == QThread::currentThread() && !threadEnds().hasLocalData())
        threadEnds().setLocalData(new ThreadEnd{thread});
}
void emitted(QObject* caller, int signal)
{
    --posting.depth;
    postedInFull();
    if (posting.blockingSender == caller && posting.blockingSignal == signal)
        blockingEmissionEnded();
}

// Every event, before the receiving thread looks at it: what was posted with it is seen.
bool delivering(void** data)
{
    const auto* event = static_cast<const QEvent*>(data[1]);
    postedInFull();
    awaitPostedInFull(event);
    __tsan_acquire(postedAt(event));
    if (Claim* c = claimOf(event))
        c->state.store(Delivered, std::memory_order_relaxed);
    return false;
}

// A program's own way of posting a call, in Qt Core, marked as an emission is.
struct PostingCall
{
    // A call that waits for its receiver itself (a blocking one) leaves no block open.
    explicit PostingCall(bool waits = false) : waits(waits)
    {
        postedInFull();
        ++posting.depth;
        posting.unwaited += waits;
    }
    ~PostingCall()
    {
        --posting.depth;
        posting.unwaited -= waits;
        postedInFull();
    }
    const bool waits;
    PostingCall(const PostingCall&) = delete;
    PostingCall& operator=(const PostingCall&) = delete;
};

void annotateQueuedCalls()
{
    static QSignalSpyCallbackSet callbacks{&emitting, nullptr, &emitted, nullptr};
    qt_register_signal_spy_callbacks(&callbacks);
    QInternal::registerCallback(QInternal::EventNotifyCallback, &delivering);
    __sanitizer_install_malloc_and_free_hooks(&madeBlock, &freeingBlock);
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
    if (sender && signal && senderMetaObject) {
        const int index = signalIndexOf(senderMetaObject, signal);
        __tsan_release(connectionsOf(sender, index));
        if ((type & ~Qt::UniqueConnection) == Qt::BlockingQueuedConnection)
            noteBlocking(sender, index);
    }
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

// A program's own ways of posting a call: the blocks Qt makes meanwhile (the call's event) are
// released as an emission's are; an event the program posts itself, at its own address.
bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                   void* ret)
{
    using InvokeMethodImpl = bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*);
    static const InvokeMethodImpl qt = qtMember<InvokeMethodImpl>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    PostingCall marked((type & ~Qt::UniqueConnection) == Qt::BlockingQueuedConnection);
    return qt(object, slot, type, ret);
}

void QTimer::singleShotImpl(int msec, Qt::TimerType timerType, const QObject* receiver,
                            QtPrivate::QSlotObjectBase* slotObj)
{
    using SingleShotImpl = void (*)(int, Qt::TimerType, const QObject*, QtPrivate::QSlotObjectBase*);
    static const SingleShotImpl qt = qtMember<SingleShotImpl>(
        "_ZN6QTimer14singleShotImplEiN2Qt9TimerTypeEPK7QObjectPN9QtPrivate15QSlotObjectBaseE");
    PostingCall marked;
    qt(msec, timerType, receiver, slotObj);
}

void QObject::deleteLater()
{
    using DeleteLater = void (*)(QObject*);
    static const DeleteLater qt = qtMember<DeleteLater>("_ZN7QObject11deleteLaterEv");
    PostingCall marked;
    qt(this);
}

void QCoreApplication::postEvent(QObject* receiver, QEvent* event, int priority)
{
    using PostEvent = void (*)(QObject*, QEvent*, int);
    static const PostEvent qt = qtMember<PostEvent>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    __tsan_release(postedAt(event));
    qt(receiver, event, priority);
}
