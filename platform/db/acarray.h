// The host's growable array. Modules hand arrays to each other by address
// (the solid-body module reads the caller's point and index arrays), so the
// layout is one std::vector that every module compiles the same way.
#pragma once

#include <cassert>
#include <cstddef>
#include <vector>

template <typename T> class AcArray {
public:
    // physicalLength reserves room; growLength is how the host grows its
    // buffer, which std::vector decides for itself here.
    explicit AcArray(int physicalLength = 0, int growLength = 8) : growLength_(growLength) {
        if (physicalLength > 0)
            data_.reserve(static_cast<std::size_t>(physicalLength));
    }

    int length() const { return static_cast<int>(data_.size()); }
    int logicalLength() const { return length(); }
    int physicalLength() const { return static_cast<int>(data_.capacity()); }
    int growLength() const { return growLength_; }
    bool isEmpty() const { return data_.empty(); }

    // Appends a copy and answers the index it landed at.
    int append(const T& value) {
        data_.push_back(value);
        return length() - 1;
    }

    T& operator[](int i) {
        assert(i >= 0 && i < length());
        return data_[static_cast<std::size_t>(i)];
    }
    const T& operator[](int i) const {
        assert(i >= 0 && i < length());
        return data_[static_cast<std::size_t>(i)];
    }
    T& at(int i) { return (*this)[i]; }
    const T& at(int i) const { return (*this)[i]; }

    // New elements are value-initialised; shrinking drops the tail.
    AcArray& setLogicalLength(int n) {
        data_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return *this;
    }
    // Never below the logical length, as on the host.
    AcArray& setPhysicalLength(int n) {
        const std::size_t want = n > length() ? static_cast<std::size_t>(n) : data_.size();
        if (want > data_.capacity()) {
            data_.reserve(want);
        } else if (want < data_.capacity()) {
            std::vector<T> smaller;
            smaller.reserve(want);
            smaller.assign(data_.begin(), data_.end());
            data_.swap(smaller);
        }
        return *this;
    }

    T* asArrayPtr() { return data_.data(); }
    const T* asArrayPtr() const { return data_.data(); }

private:
    std::vector<T> data_;
    int growLength_;
};
