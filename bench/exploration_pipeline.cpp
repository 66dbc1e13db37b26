// The stage framework on the path of every successor: one put through a While, an observed
// filter, a compound chain of members, and one setting broadcast to a compound's members.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "exploration/compound_filter.h"
#include "exploration/function_to_sink_adapter.h"
#include "exploration/observable_filter.h"
#include "exploration/property_keys.h"
#include "exploration/while.h"

namespace {

using Item = int;

class CountingSink : public pipeline::Sink<Item> {
public:
  bool put(Item *item) override {
    benchmark::DoNotOptimize(*item);
    return true;
  }
};

class PassFilter : public pipeline::AbstractFilter<Item, Item> {
public:
  bool put(Item *item) override {
    ++*item;
    return next->put(item);
  }
  void setProperty(const char *key, const void *value) override {
    if (key == verifier::STATE_ORDER) {
      order_ = *static_cast<const int *>(value);
    }
  }

private:
  int order_ = 0;
};

/// `length` pass-through members chained in prepare; the chain's end reaches the compound's
/// next through an adapter into one of its member functions.
class Chain : public pipeline::CompoundFilter<Item, Item> {
public:
  explicit Chain(int length) {
    for (int i = 0; i < length; ++i) {
      chain_.push_back(members.add(std::make_unique<PassFilter>()));
    }
  }
  void prepare() override {
    for (std::size_t i = 0; i + 1 < chain_.size(); ++i) {
      chain_[i]->connect(chain_[i + 1]);
    }
    chain_.back()->ownedSink = std::make_unique<pipeline::MemberSinkAdapter<Chain, Item>>(
        pipeline::BoundMember<Chain, Item>{this, &Chain::receive});
    chain_.back()->connect(chain_.back()->ownedSink.get());
    CompoundFilter::prepare();
  }
  bool put(Item *item) override { return chain_.front()->put(item); }

private:
  bool receive(Item *item) { return next->put(item); }
  std::vector<PassFilter *> chain_;
};

class Observer : public pipeline::ObservableFilter<Item>::Observer {
public:
  bool afterPut(bool result) override {
    ++groups_;
    return result;
  }

private:
  long groups_ = 0;
};

// One put into a While that hands the item to N sinks.
void BM_WhilePut(benchmark::State &state) {
  std::vector<CountingSink> sinks(static_cast<std::size_t>(state.range(0)));
  pipeline::While<Item> loop;
  for (CountingSink &sink : sinks) {
    loop.connect(&sink);
  }
  Item item = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(loop.put(&item));
  }
}
BENCHMARK(BM_WhilePut)->Arg(1)->Arg(3)->Arg(8);

// One put through an observed filter with an observer on both sides of the call.
void BM_ObservableFilterPut(benchmark::State &state) {
  CountingSink sink;
  Observer observer;
  pipeline::ObservableFilter<Item> filter(&observer);
  filter.connect(&sink);
  Item item = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(filter.put(&item));
  }
}
BENCHMARK(BM_ObservableFilterPut);

// One put through a compound of N chained members, ending through the adapter.
void BM_CompoundPut(benchmark::State &state) {
  CountingSink sink;
  Chain chain(static_cast<int>(state.range(0)));
  chain.connect(&sink);
  chain.prepare();
  Item item = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(chain.put(&item));
  }
}
BENCHMARK(BM_CompoundPut)->Arg(1)->Arg(10);

// One setting broadcast to every member of a compound of N members.
void BM_CompoundKeyBroadcast(benchmark::State &state) {
  Chain chain(static_cast<int>(state.range(0)));
  const int order = 1;
  for (auto _ : state) {
    chain.setProperty(verifier::STATE_ORDER, &order);
  }
}
BENCHMARK(BM_CompoundKeyBroadcast)->Arg(1)->Arg(10);

} // namespace
