#pragma once
// Small stand-in stages for the framework tests: they record what reaches them.
#include <memory>
#include <string>
#include <vector>

#include "exploration/compound_filter.h"
#include "exploration/function_to_sink_adapter.h"
#include "exploration/pipeline.h"

namespace pipeline::testing {

/// A sink of ints that logs "<name>:<item>" for every put and answers `answer`. It logs its
/// prepare, finish and setProperty calls as "<name>.prepare" and so on, and counts destructions.
class LoggingSink : public Sink<int> {
public:
  LoggingSink(std::string name, std::vector<std::string> *log, int *destroyed = nullptr,
              bool answer = true)
      : name_(std::move(name)), log_(log), destroyed_(destroyed), answer_(answer) {}
  ~LoggingSink() override {
    if (destroyed_ != nullptr) {
      ++*destroyed_;
    }
  }
  bool put(int *item) override {
    log_->push_back(name_ + ":" + (item == nullptr ? std::string("null") : std::to_string(*item)));
    return answer_;
  }
  void prepare() override { log_->push_back(name_ + ".prepare"); }
  void finish() override { log_->push_back(name_ + ".finish"); }
  void setProperty(const char *key, const void *) override {
    log_->push_back(name_ + ".set " + key);
  }

private:
  std::string name_;
  std::vector<std::string> *log_;
  int *destroyed_;
  bool answer_;
};

/// A sink that only counts and answers true; allocates nothing.
class CountingSink : public Sink<int> {
public:
  bool put(int *) override {
    ++count;
    return true;
  }
  long count = 0;
};

/// Adds `step` to each item and passes it on.
class AddFilter : public AbstractFilter<int, int> {
public:
  explicit AddFilter(int step) : step_(step) {}
  bool put(int *item) override {
    *item += step_;
    return next->put(item);
  }
  void setProperty(const char *, const void *) override { ++keysSeen; }
  long keysSeen = 0;

private:
  int step_;
};

/// A compound of `AddFilter` members chained in the order given, whose chain ends in one of the
/// compound's own member functions through an adapter parked in the last member's `ownedSink`.
class AddChain : public CompoundFilter<int, int> {
public:
  explicit AddChain(std::initializer_list<int> steps) {
    for (int step : steps) {
      chain_.push_back(members.add(std::make_unique<AddFilter>(step)));
    }
  }
  void prepare() override {
    for (std::size_t i = 0; i + 1 < chain_.size(); ++i) {
      chain_[i]->connect(chain_[i + 1]);
    }
    AddFilter *last = chain_.back();
    last->ownedSink = std::make_unique<MemberSinkAdapter<AddChain, int>>(
        BoundMember<AddChain, int>{this, &AddChain::receive});
    last->connect(last->ownedSink.get());
    CompoundFilter::prepare();
  }
  bool put(int *item) override { return chain_.front()->put(item); }
  const std::vector<AddFilter *> &chain() const { return chain_; }

private:
  bool receive(int *item) { return next->put(item); }
  std::vector<AddFilter *> chain_;
};

} // namespace pipeline::testing
