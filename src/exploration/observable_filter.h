#pragma once
#include "exploration/pipeline.h"

namespace pipeline {

/// Passes items on to `next` under the eye of an observer that may veto an item before it goes
/// and sees (and may change) the answer after it went. The reachability search puts one in front
/// of its transition stage, with the sorting stage as observer, so that the sorting stage learns
/// where the successors of one state end.
template <typename T> class ObservableFilter : public AbstractFilter<T, T> {
public:
  class Observer {
  public:
    Observer() = default;
    Observer(const Observer &) = delete;
    Observer &operator=(const Observer &) = delete;
    virtual ~Observer() = default;

    /// False keeps the item from going on.
    virtual bool beforePut(T *item) {
      (void)item;
      return true;
    }
    /// Receives the answer of the downstream stage; its own answer is the filter's.
    virtual bool afterPut(bool result) { return result; }
  };

  /// `observer` is not owned and must outlive its use in `put`.
  explicit ObservableFilter(Observer *observer = nullptr) : observer_(observer) {}
  void setObserver(Observer *observer) { observer_ = observer; }
  Observer *observer() const { return observer_; }

  /// Without an observer the filter passes everything on and answers what `next` answers.
  bool put(T *item) override {
    if (observer_ == nullptr) {
      return this->next->put(item);
    }
    if (!observer_->beforePut(item)) {
      return false;
    }
    return observer_->afterPut(this->next->put(item));
  }

private:
  Observer *observer_;
};

} // namespace pipeline
