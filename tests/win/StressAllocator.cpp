// operator new and delete of the stress test executable: malloc with a small header, and,
// while the quarantine is on, freed blocks filled with the marker and kept in a queue
// instead of going back to malloc.
#include "tests/win/StressAllocator.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

struct RawHeader {
    std::size_t size;
    RawHeader* next; // in the quarantine queue
};
// Rounded up so that the block keeps malloc's own alignment.
constexpr std::size_t HeaderSize = (sizeof(RawHeader) + 15) / 16 * 16;
// Past this many kept bytes the oldest blocks go back: scenarios stay far below it, and a
// 32-bit process keeps its address space.
constexpr std::size_t QuarantineLimit = std::size_t{256} * 1024 * 1024;

std::atomic<bool> quarantine{false};
std::atomic_flag queueLock = ATOMIC_FLAG_INIT;
RawHeader* head = nullptr; // oldest
RawHeader* tail = nullptr;
std::size_t keptBytes = 0;
std::size_t overwritten = 0;

class QueueGuard {
public:
    QueueGuard() {
        while (queueLock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~QueueGuard() { queueLock.clear(std::memory_order_release); }
};

unsigned char* UserPart(RawHeader* h) {
    return reinterpret_cast<unsigned char*>(h) + HeaderSize;
}

bool StillMarked(RawHeader* h) {
    const unsigned char* p = UserPart(h);
    for (std::size_t i = 0; i < h->size; ++i)
        if (p[i] != stress::FreedMarker)
            return false;
    return true;
}

// Takes the oldest kept block off the queue; the caller holds the queue lock.
RawHeader* PopOldest() {
    RawHeader* h = head;
    head = h->next;
    if (!head)
        tail = nullptr;
    keptBytes -= h->size;
    if (!StillMarked(h))
        ++overwritten;
    return h;
}

void* Allocate(std::size_t size) {
    if (size == 0)
        size = 1;
    auto* h = static_cast<RawHeader*>(std::malloc(HeaderSize + size));
    if (!h)
        return nullptr;
    h->size = size;
    h->next = nullptr;
    return UserPart(h);
}

void Release(void* p) noexcept {
    if (!p)
        return;
    auto* h = reinterpret_cast<RawHeader*>(static_cast<unsigned char*>(p) - HeaderSize);
    if (!quarantine.load(std::memory_order_relaxed)) {
        std::free(h);
        return;
    }
    std::memset(p, stress::FreedMarker, h->size);
    RawHeader* evicted = nullptr;
    {
        QueueGuard guard;
        h->next = nullptr;
        if (tail)
            tail->next = h;
        else
            head = h;
        tail = h;
        keptBytes += h->size;
        if (keptBytes > QuarantineLimit)
            evicted = PopOldest();
    }
    std::free(evicted);
}

void* AllocateOrThrow(std::size_t size) {
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}

} // namespace

namespace stress {

void BeginQuarantine() {
    quarantine = true;
}

std::size_t EndQuarantine() {
    quarantine = false;
    std::size_t bad;
    for (;;) {
        RawHeader* h;
        {
            QueueGuard guard;
            if (!head)
                break;
            h = PopOldest();
        }
        std::free(h);
    }
    {
        QueueGuard guard;
        bad = overwritten;
        overwritten = 0;
    }
    return bad;
}

} // namespace stress

void* operator new(std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Release(p);
}
