// The program's operator new: large blocks come straight from the system's pages.
//
// Under Wine 8 memory freed to the C runtime's heap stays with the process: the pages of a
// decoded frame, of a frame's composition or of a decoder's table, once let go, still count
// as the process's private memory (playing_cost.py's dirty column). A block from VirtualAlloc
// goes back to the system when it is deleted, and a small one stays with the heap, as before.
// Linked into the executable only: the tests keep the runtime's own operator new.
#include <windows.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Below this a block costs less in the heap than a page and a system call would.
constexpr std::size_t LargeBlock = 16 * 1024;

// Before every block: where it came from. Sixteen bytes keep the block as aligned as the
// heap's own.
struct alignas(16) TBlockHeader {
    bool fromPages;
};
static_assert(sizeof(TBlockHeader) == 16);

void* Allocate(std::size_t size) noexcept {
    if (size > static_cast<std::size_t>(-1) - sizeof(TBlockHeader))
        return nullptr;
    const std::size_t whole = size + sizeof(TBlockHeader);
    // The system hands out address space in 64 KiB steps, so a block of pages may hold up to
    // four times its size of it: where the address space runs out first (a 32-bit process
    // with a large picture), the heap, which packs blocks closer, still has its turn.
    bool fromPages = whole >= LargeBlock;
    void* base = fromPages
                     ? ::VirtualAlloc(nullptr, whole, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE)
                     : nullptr;
    if (!base) {
        fromPages = false;
        base = std::malloc(whole);
    }
    if (!base)
        return nullptr;
    auto* header = static_cast<TBlockHeader*>(base);
    header->fromPages = fromPages;
    return header + 1;
}

void Release(void* block) noexcept {
    if (!block)
        return;
    auto* header = static_cast<TBlockHeader*>(block) - 1;
    if (header->fromPages)
        ::VirtualFree(header, 0, MEM_RELEASE);
    else
        std::free(header);
}

void* AllocateOrThrow(std::size_t size) {
    for (;;) {
        if (void* block = Allocate(size))
            return block;
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

} // namespace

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

void operator delete(void* block) noexcept {
    Release(block);
}

void operator delete[](void* block) noexcept {
    Release(block);
}

void operator delete(void* block, std::size_t) noexcept {
    Release(block);
}

void operator delete[](void* block, std::size_t) noexcept {
    Release(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
    Release(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Release(block);
}
