#pragma once
// A per-thread stock of the large blocks that owners of one kind let go of, for the next owner of
// that kind. Checks build fresh stores one after another; a block taken from the system for each
// comes as fresh pages, and whether the C library had given the last one back depended on where
// it lay in the heap, so the same run of checks spent from little to most of its time faulting
// pages in, from one run to the next.

#include <cstddef>
#include <utility>
#include <vector>

namespace base {

/// Up to `Kept` blocks per thread. `Block` is an owning handle (a `std::unique_ptr`), empty when
/// default-built; the owners of one kind give back blocks of the one size they all take.
template <typename Block, std::size_t Kept> class SpareBlocks {
public:
  /// A block given back before on this thread, its contents as they were left; or an empty
  /// handle when none is kept.
  static Block take() noexcept {
    Stock *stock = instance();
    if (stock == nullptr || stock->blocks.empty()) {
      return Block();
    }
    Block block = std::move(stock->blocks.back());
    stock->blocks.pop_back();
    return block;
  }

  /// Keeps `block` for a later `take`, or lets it go when `Kept` are kept already (or the thread
  /// is ending).
  static void give(Block block) noexcept {
    Stock *stock = instance();
    if (stock == nullptr || stock->blocks.size() >= Kept) {
      return;
    }
    try {
      stock->blocks.push_back(std::move(block));
    } catch (...) {
      // No room for the handle: the block goes (the handle is left as it was).
    }
  }

private:
  struct Stock {
    ~Stock() { gone() = true; }
    std::vector<Block> blocks;
  };
  /// Set once the thread's stock is destroyed: an owner that outlives it frees its own block.
  static bool &gone() noexcept {
    thread_local bool flag = false;
    return flag;
  }
  static Stock *instance() noexcept {
    if (gone()) {
      return nullptr;
    }
    thread_local Stock stock;
    return &stock;
  }
};

} // namespace base
