// Built into the test programs only under ThreadSanitizer (KALVERO_TSAN). Qt's QRecursiveMutex
// takes and gives back its lock inside the Qt library, which is built without the sanitizer: it
// sees neither, and every value such a lock guards (the data model's) looks raced. Here the test
// programs define the lock's out-of-line members themselves, call Qt's own through the next
// definition of each, and tell the sanitizer around them, as Qt does for its plain QMutex.

#include <QRecursiveMutex>

#include <sanitizer/tsan_interface.h>

#include <dlfcn.h>

namespace {

template <typename F>
F qtMember(const char* mangled)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, mangled));
}

} // namespace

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
