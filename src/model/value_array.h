#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

/// The variables of one kind (int32 or double) of a state in one heap block: a fixed part that
/// every state of the model has, then a dynamic part for the variables of dynamically created
/// processes. Copying and comparing cost one pass over the block; neither allocates unless the
/// target's dynamic part has to grow.
///
/// New blocks and grown dynamic parts are zero-filled, so no state ever exposes stale memory.
///
/// A block has room for the dynamic part rounded up to four significant bits (`roomFor`): a part
/// that grows a few elements at a time, as a run spawns processes, moves its block only once it
/// has grown by an eighth or so, and the room wastes at most an eighth of it. Nothing is written
/// past the elements, so the room stays zero and growing into it is counting.
template <typename T> class ValueArray {
  static_assert(std::is_trivially_copyable_v<T>, "ValueArray holds plain words");

public:
  /// One block of fixed + dynamic zeroed elements. Throws std::bad_alloc.
  ValueArray(std::int32_t fixed, std::int32_t dynamic)
      : fixed_(fixed), dynamic_(dynamic), data_(allocate(fixed, dynamic)) {}
  ValueArray(const ValueArray &) = delete;
  ValueArray &operator=(const ValueArray &) = delete;

  /// Copies the other's fixed part and its dynamic part. A smaller dynamic part here first grows
  /// to the other's (std::bad_alloc when that fails, this array unchanged); a larger one keeps its
  /// elements beyond the copied ones.
  void assign(const ValueArray &other) {
    if (dynamic_ < other.dynamic_) {
      resize(other.dynamic_);
    }
    // Fixed counts agree within one model; never read past the shorter array all the same.
    const std::int32_t count = std::min(fixed_ + other.dynamic_, other.size());
    if (count > 0) {
      std::memcpy(data_.get(), other.data_.get(), sizeof(T) * static_cast<std::size_t>(count));
    }
  }

  /// True when both arrays have as many elements and they are equal position by position
  /// (doubles with ==). Arrays of different lengths are different.
  bool equals(const ValueArray &other) const {
    if (size() != other.size()) {
      return false;
    }
    if constexpr (std::is_floating_point_v<T>) {
      for (std::int32_t i = 0; i < size(); ++i) {
        if (!(data_[i] == other.data_[i])) {
          return false;
        }
      }
      return true;
    } else {
      return size() == 0 || std::memcmp(data_.get(), other.data_.get(),
                                        sizeof(T) * static_cast<std::size_t>(size())) == 0;
    }
  }

  /// Adds n zeroed elements to the dynamic part keeping the contents; nothing for n <= 0.
  /// std::bad_alloc when the block cannot be enlarged, the array unchanged: running out of memory
  /// is the caller's to report as such.
  void growDynamic(std::int32_t n) {
    if (n > 0) {
      resize(dynamic_ + n);
    }
  }

  T *data() { return data_.get(); }
  const T *data() const { return data_.get(); }
  std::int32_t fixedCount() const { return fixed_; }
  std::int32_t dynamicCount() const { return dynamic_; }
  std::int32_t size() const { return fixed_ + dynamic_; }

  /// The dynamic elements a block holds for a dynamic part of `dynamic`: that count rounded up
  /// to four significant bits (below 16 the count itself).
  static std::int32_t roomFor(std::int32_t dynamic) {
    if (dynamic < 16) {
      return dynamic;
    }
    const auto shift =
        static_cast<unsigned>(std::bit_width(static_cast<std::uint32_t>(dynamic))) - 4;
    const std::int64_t step = std::int64_t{1} << shift;
    const std::int64_t room = (static_cast<std::int64_t>(dynamic) + step - 1) / step * step;
    return room <= std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(room)
                                                            : dynamic;
  }

private:
  static std::unique_ptr<T[]> allocate(std::int32_t fixed, std::int32_t dynamic) {
    const std::int64_t count = static_cast<std::int64_t>(fixed) + roomFor(dynamic);
    return count > 0 ? std::make_unique<T[]>(static_cast<std::size_t>(count)) : nullptr;
  }

  /// Grows the dynamic part to `dynamic` (not smaller than it is): into the room when the block
  /// has it, else into a new block.
  void resize(std::int32_t dynamic) {
    if (roomFor(dynamic) == roomFor(dynamic_) && data_ != nullptr) {
      dynamic_ = dynamic;
      return;
    }
    std::unique_ptr<T[]> grown = allocate(fixed_, dynamic);
    if (size() > 0) {
      std::memcpy(grown.get(), data_.get(), sizeof(T) * static_cast<std::size_t>(size()));
    }
    data_ = std::move(grown);
    dynamic_ = dynamic;
  }

  std::int32_t fixed_;
  std::int32_t dynamic_;
  std::unique_ptr<T[]> data_;
};
