#pragma once
// Scratch word arrays for matrix operations: on the stack for the small dimensions that
// exploration uses, on the heap only for unusually large zones.

#include <cstdint>
#include <memory>

namespace dbm {

/// `size` words of uninitialised scratch memory; up to `Inline` words live inside the object.
template <std::uint32_t Inline> class ScratchWords {
public:
  explicit ScratchWords(std::size_t size) {
    if (size > Inline) {
      heap_.reset(new std::uint32_t[size]);
      data_ = heap_.get();
    }
  }
  ScratchWords(const ScratchWords &) = delete;
  ScratchWords &operator=(const ScratchWords &) = delete;

  std::uint32_t *data() { return data_; }
  std::int32_t *ints() { return reinterpret_cast<std::int32_t *>(data_); }

private:
  std::uint32_t local_[Inline];
  std::unique_ptr<std::uint32_t[]> heap_;
  std::uint32_t *data_ = local_;
};

} // namespace dbm
