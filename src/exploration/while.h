#pragma once
#include <vector>

#include "exploration/pipeline.h"

namespace pipeline {

/// Hands every item to several sinks in the order they were connected, stopping at the first
/// that refuses it. The sinks are not owned, and settings are not passed on to them.
template <typename T> class While : public Filter<T, T> {
public:
  /// Appends `sink`; earlier sinks stay.
  void connect(Sink<T> *sink) override { sinks_.push_back(sink); }

  /// True when every sink accepted the item (and when there is no sink); false as soon as one
  /// sink refuses it, and the sinks after that one do not see it. Allocates nothing.
  bool put(T *item) override {
    for (Sink<T> *sink : sinks_) {
      if (!sink->put(item)) {
        return false;
      }
    }
    return true;
  }

private:
  std::vector<Sink<T> *> sinks_;
};

} // namespace pipeline
