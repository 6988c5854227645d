#pragma once

/** Counts the heap allocations (malloc, calloc, realloc, aligned allocations, and through them
    every operator new) that the calling thread makes while an instance is alive.

    The counting hooks replace the C allocator's entry points for the whole test program and
    forward to glibc; they cost one thread-local test when nothing is being counted. Under the
    address or thread sanitizer the hooks are left out (the sanitizer owns malloc) and
    isAvailable() is false. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    long getCount() const;

    static bool isAvailable();

private:
    bool wasCounting;
    long countAtStart;
};
