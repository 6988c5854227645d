/*
 * Replaces the C allocator's entry points with wrappers that bump a per-thread counter and then
 * forward to glibc's internal __libc_ functions. The hooks are compiled in only when glibc is
 * present and no address or thread sanitizer is active. ScopedAllocationCounter turns counting on
 * for its own thread while it lives and restores the previous switch afterwards, so counters can
 * nest. getCount subtracts the total seen at construction from a running total that is never
 * reset.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstddef>

// A sanitizer brings its own allocator, which memory from glibc's would corrupt.
#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define TAMBORIX_ALLOCATION_HOOKS 0
 #endif
#endif
#if ! defined(TAMBORIX_ALLOCATION_HOOKS) && (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
 #define TAMBORIX_ALLOCATION_HOOKS 0
#endif
#if ! defined(TAMBORIX_ALLOCATION_HOOKS) && defined(__GLIBC__)
 // Reached only when neither sanitizer check above has defined the macro; the wrappers need
 // glibc's __libc_ entry points.
 #define TAMBORIX_ALLOCATION_HOOKS 1
#endif
#if ! defined(TAMBORIX_ALLOCATION_HOOKS)
 // On any other toolchain no wrappers are built, and isAvailable reports false.
 #define TAMBORIX_ALLOCATION_HOOKS 0
#endif

namespace
{
    // Plain thread-locals with constant initialisation: touching them never allocates.
    thread_local bool counting = false;
    // Only ever grows; counters read differences of it instead of resetting it.
    thread_local long allocations = 0;

    inline void noteAllocation() noexcept
    {
        // Outside every counter, this one thread-local test is the whole cost, and nothing is
        // recorded.
        if (counting)
            ++allocations;
    }
} // namespace

#if TAMBORIX_ALLOCATION_HOOKS
extern "C"
{
    // Forwarding to these rather than to malloc keeps the wrappers below from calling themselves.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);

    void* malloc (size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size)
    {
        // Counted on every call, including calls that shrink an existing block.
        noteAllocation();
        return __libc_realloc (pointer, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        noteAllocation();
        // Rejected before any allocation, though the call is already counted: alignment 24 gives
        // 24 & 23 = 16, nonzero, so the result is EINVAL.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        auto* pointer = __libc_memalign (alignment, size);
        // *result is written only on success, so on ENOMEM the caller's pointer keeps its old
        // value.
        if (pointer == nullptr)
            return ENOMEM;

        *result = pointer;
        return 0;
    }
}
#endif

// Saving the previous switch lets an inner counter's destructor leave an outer counter still
// counting. The starting total makes getCount begin at zero.
ScopedAllocationCounter::ScopedAllocationCounter()
    : wasCounting (counting), countAtStart (allocations)
{
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    counting = wasCounting;
}

long ScopedAllocationCounter::getCount() const
{
    // Includes allocations made while nested counters were alive, because they all share the same
    // thread's total.
    return allocations - countAtStart;
}

bool ScopedAllocationCounter::isAvailable()
{
    // Follows the same compile-time decision that included or left out the wrappers.
    return TAMBORIX_ALLOCATION_HOOKS != 0;
}
