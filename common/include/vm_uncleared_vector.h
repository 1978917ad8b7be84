#pragma once
// Buffers whose writers fill them whole: sizing them need not clear them
// first, which for large ones costs as much as the writing.
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace vm {

// An allocator whose construction without a value leaves the element as
// it is: a std::vector with it is sized without being cleared.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) {}
    template <class U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
template <class T>
using UnclearedVector = std::vector<T, UninitialisedAllocator<T>>;

}  // namespace vm
