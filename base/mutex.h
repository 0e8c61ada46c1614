// Mutexes that clang's thread-safety analysis knows as locks, and the scoped
// lock that holds one. std::mutex and std::recursive_mutex carry no
// annotations, so fields guarded by them could not be checked.
#ifndef ORVANE_BASE_MUTEX_H_
#define ORVANE_BASE_MUTEX_H_

#include <mutex>

#include "base/thread_annotations.h"

namespace orvane {

class CAPABILITY("mutex") Mutex {
 public:
  void Lock() ACQUIRE() { mu_.lock(); }
  void Unlock() RELEASE() { mu_.unlock(); }

 private:
  std::mutex mu_;
};

// A thread that holds it may take it again, so that one locked operation may
// call another. The analysis does not count holds: a function it sees taking
// the lock twice is an error, a call to another function that takes it is not.
class CAPABILITY("mutex") RecursiveMutex {
 public:
  void Lock() ACQUIRE() { mu_.lock(); }
  void Unlock() RELEASE() { mu_.unlock(); }
  // The names std::unique_lock calls, for a lock handed out to a caller.
  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }

  // Tells the analysis that the calling thread holds the lock where it cannot
  // see so itself: in a callback that only ever runs inside a function that
  // holds it. Checks nothing at run time.
  void AssertHeld() const ASSERT_CAPABILITY(this) {}

 private:
  std::recursive_mutex mu_;
};

// Holds *mu from its construction to the end of its scope.
template <typename M>
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(M* mu) ACQUIRE(mu) : mu_(mu) { mu_->Lock(); }
  ~MutexLock() RELEASE() { mu_->Unlock(); }

  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  M* const mu_;
};

}  // namespace orvane

#endif  // ORVANE_BASE_MUTEX_H_
