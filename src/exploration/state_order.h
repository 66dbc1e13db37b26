#pragma once
// Search orders: which waiting state a passed/waiting list hands out next. The lists keep their
// states in the state store and queue only small elements (a record pointer or a three-word
// record) here, so an order decides between breadth-first, depth-first and best-first search.
//
// No order allocates per push: elements sit in ring buffers that double when full and are
// reused when emptied, and the priority order keeps one ring buffer per priority in a map whose
// nodes and buffers are recycled. After warm-up pushing and popping touch no heap.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "exploration/pipeline.h"
#include "exploration/property_keys.h"
#include "model/exceptions.h"

class SymbolicState;

namespace orderdetail {

/// A double-ended queue of T in one ring buffer (capacity a power of two). It allocates only
/// when it has to grow, and keeps its buffer when it is emptied.
template <typename T> class RingDeque {
public:
  RingDeque() = default;
  RingDeque(RingDeque &&other) noexcept
      : buffer_(std::move(other.buffer_)), capacity_(std::exchange(other.capacity_, 0)),
        head_(std::exchange(other.head_, 0)), size_(std::exchange(other.size_, 0)) {}
  RingDeque &operator=(RingDeque &&other) noexcept {
    buffer_ = std::move(other.buffer_);
    capacity_ = std::exchange(other.capacity_, 0);
    head_ = std::exchange(other.head_, 0);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }

  bool empty() const noexcept { return size_ == 0; }
  std::size_t size() const noexcept { return size_; }

  void pushBack(const T &element) {
    growIfFull();
    buffer_[(head_ + size_) & (capacity_ - 1)] = element;
    ++size_;
  }
  void pushFront(const T &element) {
    growIfFull();
    head_ = (head_ + capacity_ - 1) & (capacity_ - 1);
    buffer_[head_] = element;
    ++size_;
  }
  /// Both need a non-empty deque.
  T popFront() noexcept {
    T element = buffer_[head_];
    head_ = (head_ + 1) & (capacity_ - 1);
    --size_;
    return element;
  }
  T popBack() noexcept {
    --size_;
    return buffer_[(head_ + size_) & (capacity_ - 1)];
  }

private:
  void growIfFull() {
    if (size_ < capacity_) {
      return;
    }
    const std::size_t capacity = capacity_ == 0 ? 16 : 2 * capacity_;
    std::unique_ptr<T[]> grown(new T[capacity]);
    for (std::size_t i = 0; i < size_; ++i) {
      grown[i] = buffer_[(head_ + i) & (capacity_ - 1)];
    }
    buffer_ = std::move(grown);
    capacity_ = capacity;
    head_ = 0;
  }

  std::unique_ptr<T[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

/// Keeps the single-object blocks that a node container gives back and hands them out again,
/// so that a map whose entries come and go stops touching the heap once it has been as large as
/// it gets. Blocks of other sizes pass straight through.
class BlockRecycler {
public:
  BlockRecycler() = default;
  BlockRecycler(const BlockRecycler &) = delete;
  BlockRecycler &operator=(const BlockRecycler &) = delete;
  ~BlockRecycler() {
    while (free_ != nullptr) {
      ::operator delete(std::exchange(free_, free_->next));
    }
  }

  void *take(std::size_t bytes) {
    if (bytes == blockBytes_ && free_ != nullptr) {
      return std::exchange(free_, free_->next);
    }
    if (blockBytes_ == 0 && bytes >= sizeof(FreeBlock)) {
      blockBytes_ = bytes;
    }
    return ::operator new(bytes);
  }
  void give(void *block, std::size_t bytes) noexcept {
    if (bytes != blockBytes_) {
      ::operator delete(block);
      return;
    }
    auto *free = static_cast<FreeBlock *>(block);
    free->next = free_;
    free_ = free;
  }

private:
  struct FreeBlock {
    FreeBlock *next;
  };
  FreeBlock *free_ = nullptr;
  std::size_t blockBytes_ = 0;
};

/// Allocator of a node container drawing from a `BlockRecycler`, which must outlive it.
template <typename U> class RecyclingAllocator {
public:
  using value_type = U;

  explicit RecyclingAllocator(BlockRecycler *recycler) noexcept : recycler_(recycler) {}
  template <typename V>
  RecyclingAllocator(const RecyclingAllocator<V> &other) noexcept // NOLINT: rebinding
      : recycler_(other.recycler()) {}

  U *allocate(std::size_t n) {
    static_assert(alignof(U) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "plain operator new aligns U");
    if (n == 1) {
      return static_cast<U *>(recycler_->take(sizeof(U)));
    }
    return static_cast<U *>(::operator new(n * sizeof(U)));
  }
  void deallocate(U *block, std::size_t n) noexcept {
    if (n == 1) {
      recycler_->give(block, sizeof(U));
    } else {
      ::operator delete(block);
    }
  }
  BlockRecycler *recycler() const noexcept { return recycler_; }

  template <typename V> bool operator==(const RecyclingAllocator<V> &other) const noexcept {
    return recycler_ == other.recycler();
  }

private:
  BlockRecycler *recycler_;
};

} // namespace orderdetail

/// A count as the 32-bit size the orders report: 2^31 - 1 once it gets there, never a wrap.
inline std::int32_t saturatedSize(std::size_t n) noexcept {
  return n > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(n);
}

/// The priority of a state for the priority order: smaller comes out first.
using PriorityFunction = std::int32_t (*)(const SymbolicState *state);

/// A search order of elements T (copies, owned by the order; what they point to is not).
/// Lists keep their order in their member collection, so every setting that reaches the list
/// reaches the order too.
template <typename T> class StateOrder : public pipeline::Connectable {
public:
  /// Queues a copy of the element. Only the priority order reads the state (for its priority);
  /// the caller may recycle the state right after the call.
  virtual void push(const SymbolicState *state, const T &element) = 0;
  /// False when the order is empty (the argument is left alone); otherwise removes one element,
  /// writes it to the argument and returns true.
  virtual bool pop(T &element) = 0;
  /// Number of queued elements.
  virtual std::int32_t size() const = 0;
  /// A new, empty order of the same kind; a cloned priority order has no priority function and
  /// random placement off.
  virtual std::unique_ptr<StateOrder<T>> clone() const = 0;
};

/// First in, first out: breadth-first search.
template <typename T> class QueueOrder : public StateOrder<T> {
public:
  void push(const SymbolicState *, const T &element) override { queue_.pushBack(element); }
  bool pop(T &element) override {
    if (queue_.empty()) {
      return false;
    }
    element = queue_.popFront();
    return true;
  }
  std::int32_t size() const override { return saturatedSize(queue_.size()); }
  std::unique_ptr<StateOrder<T>> clone() const override {
    return std::make_unique<QueueOrder<T>>();
  }

private:
  orderdetail::RingDeque<T> queue_;
};

/// Last in, first out: depth-first search.
template <typename T> class StackOrder : public StateOrder<T> {
public:
  void push(const SymbolicState *, const T &element) override { stack_.pushBack(element); }
  bool pop(T &element) override {
    if (stack_.empty()) {
      return false;
    }
    element = stack_.popBack();
    return true;
  }
  std::int32_t size() const override { return saturatedSize(stack_.size()); }
  std::unique_ptr<StateOrder<T>> clone() const override {
    return std::make_unique<StackOrder<T>>();
  }

private:
  orderdetail::RingDeque<T> stack_;
};

/// Smallest priority first, priorities compared as signed 32-bit numbers; among equal
/// priorities last in, first out, or a coin toss between front and back with random placement.
/// Settings: "verifier:PRIORITYFUNCTION" (a `CostFunction`, or null) installs the priority
/// function; "verifier:RANDOMISE" switches random placement on with a non-null value and off
/// with null. A push before a priority function is installed raises `Bug`.
template <typename T> class PriorityOrder : public StateOrder<T> {
public:
  PriorityOrder() : lists_(Allocator(&recycler_)) {}

  void setProperty(const char *key, const void *value) override {
    if (key == verifier::PRIORITYFUNCTION) {
      priority_ = functionOf(value);
    } else if (key == verifier::RANDOMISE) {
      randomise_ = value != nullptr;
    }
  }

  void push(const SymbolicState *state, const T &element) override {
    if (priority_ == nullptr) {
      throw Bug("PriorityOrder: push without a priority function");
    }
    const std::int32_t p = priority_(state);
    auto found = lists_.find(p);
    if (found == lists_.end()) {
      found = lists_.emplace(p, takeSpare()).first;
    }
    // lrand48 is seeded once at start-up, so a randomised search can be replayed.
    if (randomise_ && (lrand48() & 1) != 0) {
      found->second.pushBack(element);
    } else {
      found->second.pushFront(element);
    }
    ++count_;
  }

  bool pop(T &element) override {
    if (count_ == 0) {
      return false;
    }
    auto smallest = lists_.begin();
    element = smallest->second.popFront();
    --count_;
    if (smallest->second.empty()) {
      spare_.push_back(std::move(smallest->second));
      lists_.erase(smallest);
    }
    return true;
  }

  std::int32_t size() const override { return saturatedSize(count_); }
  std::unique_ptr<StateOrder<T>> clone() const override {
    return std::make_unique<PriorityOrder<T>>();
  }

  /// Whether random placement is on (for tests and diagnostics).
  bool randomised() const noexcept { return randomise_; }
  bool hasPriorityFunction() const noexcept { return priority_ != nullptr; }

private:
  using List = orderdetail::RingDeque<T>;
  using Allocator = orderdetail::RecyclingAllocator<std::pair<const std::int32_t, List>>;

  // Out of line: inlined into a caller that passes another key's value, the compiler would
  // warn about reading a CostFunction out of that (never read) value.
  [[gnu::noinline]] static PriorityFunction functionOf(const void *value) noexcept {
    const auto *cost = static_cast<const CostFunction *>(value);
    return cost != nullptr ? cost->function : nullptr;
  }

  List takeSpare() {
    if (spare_.empty()) {
      return List();
    }
    List list = std::move(spare_.back());
    spare_.pop_back();
    return list;
  }

  std::size_t count_ = 0;
  // Declared before the map, which returns its nodes to it when it is destroyed.
  orderdetail::BlockRecycler recycler_;
  std::map<std::int32_t, List, std::less<std::int32_t>, Allocator> lists_;
  std::vector<List> spare_; ///< emptied lists whose buffers the next new priority reuses
  bool randomise_ = false;
  PriorityFunction priority_ = nullptr;
};
