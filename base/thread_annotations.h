// Clang's thread-safety annotations. With -Wthread-safety the compiler checks
// that a field marked GUARDED_BY(mu) is only touched with mu held, and that a
// function marked REQUIRES(mu) is only called with it held. Compilers without
// the attributes see nothing, so the annotations cost no build its portability.
#ifndef ORVANE_BASE_THREAD_ANNOTATIONS_H_
#define ORVANE_BASE_THREAD_ANNOTATIONS_H_

#if defined(__has_attribute)
#if __has_attribute(guarded_by)
#define ORVANE_THREAD_ANNOTATION(x) __attribute__((x))
#endif
#endif
#ifndef ORVANE_THREAD_ANNOTATION
#define ORVANE_THREAD_ANNOTATION(x)
#endif

// Each is defined only where it is not yet: gRPC's headers bring Abseil's
// older macros, some of the same names and meanings, and whichever comes
// first stands.

// A type whose objects are locks: held, released, required.
#ifndef CAPABILITY
#define CAPABILITY(name) ORVANE_THREAD_ANNOTATION(capability(name))
#endif
// A type whose objects hold a lock from construction to destruction.
#ifndef SCOPED_CAPABILITY
#define SCOPED_CAPABILITY ORVANE_THREAD_ANNOTATION(scoped_lockable)
#endif
// The field may be read or written only with the lock held.
#ifndef GUARDED_BY
#define GUARDED_BY(lock) ORVANE_THREAD_ANNOTATION(guarded_by(lock))
#endif
// The function may be called only with the locks held.
#ifndef REQUIRES
#define REQUIRES(...) ORVANE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#endif
// The function takes the locks (or, with no argument, the object itself).
#ifndef ACQUIRE
#define ACQUIRE(...) ORVANE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#endif
// The function releases the locks (or the object itself).
#ifndef RELEASE
#define RELEASE(...) ORVANE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#endif
// From the call on, the analysis takes the lock as held.
#ifndef ASSERT_CAPABILITY
#define ASSERT_CAPABILITY(lock) ORVANE_THREAD_ANNOTATION(assert_capability(lock))
#endif

#endif  // ORVANE_BASE_THREAD_ANNOTATIONS_H_
