#include "exploration/connectable_collection.h"

namespace pipeline {

ConnectableCollection::~ConnectableCollection() {
  // Members first, head first, while every node is still linked; then the nodes, one by one
  // so that a long list never recurses.
  for (Node *node = head_.get(); node != nullptr; node = node->next.get()) {
    node->member.reset();
  }
  while (head_) {
    head_ = std::move(head_->next);
  }
}

void ConnectableCollection::push(std::unique_ptr<Connectable> member) {
  auto node = std::make_unique<Node>();
  node->member = std::move(member);
  node->next = std::move(head_);
  head_ = std::move(node);
}

void ConnectableCollection::setProperty(const char *key, const void *value) {
  for (Node *node = head_.get(); node != nullptr; node = node->next.get()) {
    node->member->setProperty(key, value);
  }
}

void ConnectableCollection::prepare() {
  for (Node *node = head_.get(); node != nullptr; node = node->next.get()) {
    node->member->prepare();
  }
}

void ConnectableCollection::finish() {
  for (Node *node = head_.get(); node != nullptr; node = node->next.get()) {
    node->member->finish();
  }
}

} // namespace pipeline
