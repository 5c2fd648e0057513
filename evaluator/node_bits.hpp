// One bit per node, read without a look-up in a map: whether a table keyed
// by node may hold an entry for it. The bit is set when an entry is put
// there and cleared when the node's entries go; one left set only costs the
// look-up it would have spared.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/memory.hpp"

namespace zuv::interpreter::compiled {

class NodeBits {
  public:
    void set(Node node) {
        uint64_t*& page = pages_[node >> NODE_SLOT_BITS];
        if (!page) page = new uint64_t[WORDS]();
        uint32_t slot = node & NODE_SLOT_MASK;
        page[slot >> 6] |= uint64_t(1) << (slot & 63);
    }
    void clear(Node node) {
        uint64_t* page = pages_[node >> NODE_SLOT_BITS];
        uint32_t slot = node & NODE_SLOT_MASK;
        if (page) page[slot >> 6] &= ~(uint64_t(1) << (slot & 63));
    }
    bool test(Node node) const {
        const uint64_t* page = pages_[node >> NODE_SLOT_BITS];
        uint32_t slot = node & NODE_SLOT_MASK;
        return page && (page[slot >> 6] >> (slot & 63) & 1) != 0;
    }
    void clear_all() {
        for (uint64_t* page : pages_)
            if (page) std::memset(page, 0, WORDS * sizeof(uint64_t));
    }

  private:
    static constexpr size_t WORDS = (NODE_SLOT_MASK + 1) / 64;
    uint64_t* pages_[memory::NodeSlots::CAPACITY] = {};
};

// One value per node (zero-filled where none was written), read without a
// look-up in a map: a table keyed by node whose pages are made when first
// written.
template <class T>
class NodeTable {
  public:
    [[gnu::always_inline]] T get(Node node) const {
        const T* page = pages_[node >> NODE_SLOT_BITS];
        return page ? page[node & NODE_SLOT_MASK] : T{};
    }
    // The entry of node, its page made where it has none.
    [[gnu::always_inline]] T& at(Node node) {
        T* page = pages_[node >> NODE_SLOT_BITS];
        if (!page) [[unlikely]]
            page = new_page(node);
        return page[node & NODE_SLOT_MASK];
    }
    // The entry of node cleared, where its page is made.
    void clear(Node node) {
        if (T* page = pages_[node >> NODE_SLOT_BITS]) page[node & NODE_SLOT_MASK] = T{};
    }
    void clear_all() {
        for (T* page : pages_)
            if (page) std::memset(static_cast<void*>(page), 0, (NODE_SLOT_MASK + 1) * sizeof(T));
    }

  private:
    [[gnu::noinline]] T* new_page(Node node) {
        // calloc: memory fresh from the system needs no clearing.
        auto* page = static_cast<T*>(std::calloc(NODE_SLOT_MASK + 1, sizeof(T)));
        if (!page) throw std::bad_alloc();
        return pages_[node >> NODE_SLOT_BITS] = page;
    }
    T* pages_[memory::NodeSlots::CAPACITY] = {};
};

}  // namespace zuv::interpreter::compiled
