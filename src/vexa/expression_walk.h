#pragma once
// Walks over expression trees that keep their own stack instead of recursing once per node. A
// long operator chain (a + b + ... with a hundred thousand operands, a long update list) is a
// tree as deep as it is long: a recursive walk would run out of the machine stack on it.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "vexa/expression.h"

namespace VEXA {

/// The stack of a walk: the first frames live in the walk itself, so that walking an ordinary
/// expression allocates nothing; deeper trees continue on the heap.
template <typename Frame, std::size_t InlineFrames = 24> class WalkStack {
public:
  WalkStack() = default;
  WalkStack(const WalkStack &) = delete;
  WalkStack &operator=(const WalkStack &) = delete;

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  void push(Frame frame) {
    if (size_ < InlineFrames) {
      inline_[size_] = std::move(frame);
    } else {
      more_.push_back(std::move(frame));
    }
    ++size_;
  }
  Frame &top() { return size_ <= InlineFrames ? inline_[size_ - 1] : more_.back(); }
  /// Takes the top frame off and hands it over.
  Frame pop() {
    --size_;
    if (size_ < InlineFrames) {
      return std::move(inline_[size_]);
    }
    Frame frame = std::move(more_.back());
    more_.pop_back();
    return frame;
  }

private:
  Frame inline_[InlineFrames];
  std::vector<Frame> more_;
  std::size_t size_ = 0;
};

/// Walks the tree under `root` depth first, sub-expressions in index order: `enter(node)` before
/// a node's sub-expressions, `leave(node)` after them. When `enter` returns false the node's
/// sub-expressions are skipped and `leave` is not called for it. Empty handles (absent operands)
/// are passed like nodes without sub-expressions. Stack use does not grow with the depth.
template <typename Enter, typename Leave>
void walkExpression(const expression_t &root, Enter &&enter, Leave &&leave) {
  struct Frame {
    expression_t node;
    std::uint32_t next = 0;
    std::uint32_t size = 0;
  };
  WalkStack<Frame> stack;
  auto open = [&](expression_t node) {
    if (!enter(static_cast<const expression_t &>(node))) {
      return;
    }
    const std::uint32_t size = node.getSize();
    if (size == 0) {
      leave(static_cast<const expression_t &>(node));
      return;
    }
    stack.push(Frame{std::move(node), 0, size});
  };
  open(root);
  while (!stack.empty()) {
    Frame &top = stack.top();
    if (top.next < top.size) {
      // Copied before the push, which may move the frame.
      expression_t child = top.node[top.next++];
      open(std::move(child));
    } else {
      Frame done = stack.pop();
      leave(static_cast<const expression_t &>(done.node));
    }
  }
}

/// Calls `visit(node)` for every node of the tree, parents before their sub-expressions; when
/// it returns false the node's sub-expressions are skipped. Empty handles are not visited.
template <typename Visit> void forEachNode(const expression_t &root, Visit &&visit) {
  WalkStack<expression_t> stack;
  stack.push(root);
  while (!stack.empty()) {
    expression_t node = stack.pop();
    if (node.empty() || !visit(static_cast<const expression_t &>(node))) {
      continue;
    }
    for (std::uint32_t i = node.getSize(); i > 0; --i) {
      stack.push(node[i - 1]);
    }
  }
}

/// Whether `test` holds for some node of the tree (empty handles are not tested). Stops at the
/// first such node, met parents first, sub-expressions in index order.
template <typename Test> bool anyNode(const expression_t &root, Test &&test) {
  WalkStack<expression_t> stack;
  stack.push(root);
  while (!stack.empty()) {
    expression_t node = stack.pop();
    if (node.empty()) {
      continue;
    }
    if (test(static_cast<const expression_t &>(node))) {
      return true;
    }
    for (std::uint32_t i = node.getSize(); i > 0; --i) {
      stack.push(node[i - 1]);
    }
  }
  return false;
}

} // namespace VEXA
