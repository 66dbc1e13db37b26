#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "base/object.h"

// Named figures of a running search (states stored or waiting, runs left) that the server shows
// in its progress lines. A stage that can report a figure is a statistics provider: when it
// receives "verifier:STATISTICS" with the job's collector it registers one entry per figure;
// the server looks an entry up by name once and then asks its provider for the current value.

class StatisticsProvider;

/// One registered figure; the collector keeps a copy.
struct StatisticsEntry {
  /// The provider's number for the figure, passed back to `getStatistic`.
  std::int32_t id;
  /// Not owned.
  StatisticsProvider *provider;
  std::string group;
  /// The lookup key.
  std::string name;
  std::string unit;
};

class StatisticsProvider {
public:
  StatisticsProvider() = default;
  StatisticsProvider(const StatisticsProvider &) = delete;
  StatisticsProvider &operator=(const StatisticsProvider &) = delete;
  virtual ~StatisticsProvider() = default;

  /// The current value of figure `id`. Throws `Bug` "Unknown statistics ID" for an id the
  /// provider did not register.
  virtual std::int32_t getStatistic(std::int32_t id) = 0;
};

/// Where providers register their figures; counted, so that it outlives every provider that
/// holds it.
class StatisticsCollector : public base::Object {
public:
  virtual void addStatistic(const StatisticsEntry &entry) = 0;
  /// Removes every entry of `provider`.
  virtual void removeStatistics(StatisticsProvider *provider) = 0;
};

/// A provider that remembers its collector and leaves it when it is destroyed or moves on.
class AbstractStatisticsProvider : public StatisticsProvider {
public:
  /// Unregisters from the collector held, if any.
  ~AbstractStatisticsProvider() override;

  /// Unregisters every entry from the collector held, if any, then holds `collector` (may be
  /// null).
  void setStatisticsCollector(StatisticsCollector *collector);
  StatisticsCollector *statisticsCollector() const { return collector_.get(); }

protected:
  /// One figure as a provider lists it.
  struct Figure {
    std::int32_t id;
    const char *group;
    const char *name;
    const char *unit;
  };
  /// What a provider does on "verifier:STATISTICS": moves to `collector` (which drops any earlier
  /// registration, so a second delivery registers nothing twice) and registers the `count`
  /// figures in order, each with this provider. A null collector only unregisters.
  void registerStatistics(StatisticsCollector *collector, const Figure *figures, std::size_t count);

  /// Throws `Bug` "Unknown statistics ID".
  [[noreturn]] static void unknownStatistic();

private:
  base::ObjectRef<StatisticsCollector> collector_;
};

/// The collector every job owns: entries in registration order. An entry stays at its address
/// until its own provider leaves. A provider leaves when its stage is destroyed or registers
/// again, which a job's search may do in the middle of the job (a pipeline rebuilt for a second
/// search), so a caller that keeps a found entry checks `revision` before each use.
class DefaultStatisticsCollector : public StatisticsCollector {
public:
  void addStatistic(const StatisticsEntry &entry) override;
  void removeStatistics(StatisticsProvider *provider) override;

  /// The first entry in registration order whose name is `name`, or null.
  const StatisticsEntry *findStatistic(const std::string &name) const;
  /// The number of entries.
  std::size_t size() const { return entries_.size(); }
  /// Changes whenever an entry leaves. An entry found while it had some value is still there as
  /// long as it keeps that value; after a change it may be gone.
  std::uint64_t revision() const { return revision_; }

private:
  std::list<StatisticsEntry> entries_;
  std::uint64_t revision_ = 0;
};
