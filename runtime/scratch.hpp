// Scratch room for one call's work outside the series frames (nothing there
// moves): in the object itself for a few values, the common case, and on
// the heap past that. It spares small sorts and swaps a heap allocation.
#pragma once

#include <cstddef>
#include <memory>

namespace zuv {

template <typename T, size_t N>
class Scratch {
public:
    explicit Scratch(size_t n) : data_(n <= N ? in_place_ : (heap_ = std::make_unique_for_overwrite<T[]>(n)).get()) {}
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T* data() { return data_; }
    T& operator[](size_t i) { return data_[i]; }

private:
    T in_place_[N];
    std::unique_ptr<T[]> heap_;
    T* data_;
};

}  // namespace zuv
