// A fixed byte buffer with the interface of std::array that counts how often
// it has been opened for writing: every mutable element, pointer, iterator
// and fill counts once. The frame steps record what they wrote themselves
// and at which count; a count that has moved since means that something
// else may have written anywhere, and the next step does the whole buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace intro {

template <size_t N>
class TrackedBuffer {
 public:
  using value_type = uint8_t;
  using size_type = size_t;
  using difference_type = std::ptrdiff_t;
  using reference = uint8_t&;
  using const_reference = const uint8_t&;
  using pointer = uint8_t*;
  using const_pointer = const uint8_t*;
  using iterator = uint8_t*;
  using const_iterator = const uint8_t*;

  static constexpr size_t size() { return N; }

  uint8_t* data() { return Open().data(); }
  const uint8_t* data() const { return bytes_.data(); }
  uint8_t& operator[](size_t i) { return Open()[i]; }
  const uint8_t& operator[](size_t i) const { return bytes_[i]; }
  iterator begin() { return Open().data(); }
  iterator end() { return Open().data() + N; }
  const_iterator begin() const { return bytes_.data(); }
  const_iterator end() const { return bytes_.data() + N; }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  void fill(uint8_t value) { Open().fill(value); }

  friend bool operator==(const TrackedBuffer& a, const TrackedBuffer& b) { return a.bytes_ == b.bytes_; }

  // How often the buffer was opened for writing through the members above.
  uint64_t openings() const { return openings_; }
  // The bytes without counting, for the steps that record what they write.
  std::array<uint8_t, N>& Untracked() { return bytes_; }
  const std::array<uint8_t, N>& Untracked() const { return bytes_; }

 private:
  std::array<uint8_t, N>& Open() {
    ++openings_;
    return bytes_;
  }

  std::array<uint8_t, N> bytes_{};
  uint64_t openings_ = 0;
};

}  // namespace intro
