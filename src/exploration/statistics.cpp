/*
 * Connects providers of figures to a collector that lists their entries. Each entry points back at
 * its provider without owning it, so a provider removes its entries before it changes collector or
 * dies.
 */
#include "exploration/statistics.h"

#include "model/exceptions.h"

AbstractStatisticsProvider::~AbstractStatisticsProvider() {
  if (collector_) {
    collector_->removeStatistics(this);
  }
}

void AbstractStatisticsProvider::setStatisticsCollector(StatisticsCollector *collector) {
  if (collector_) {
    // Must precede the assignment, which can release the last reference to the old collector. It
    // runs even when the same collector is set again.
    collector_->removeStatistics(this);
  }
  collector_ = collector;
}

void AbstractStatisticsProvider::registerStatistics(StatisticsCollector *collector,
                                                    const Figure *figures, std::size_t count) {
  setStatisticsCollector(collector);
  if (collector == nullptr) {
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    collector->addStatistic(
        {figures[i].id, this, figures[i].group, figures[i].name, figures[i].unit});
  }
}

void AbstractStatisticsProvider::unknownStatistic() { throw Bug("Unknown statistics ID"); }

void DefaultStatisticsCollector::addStatistic(const StatisticsEntry &entry) {
  entries_.push_back(entry);
}

void DefaultStatisticsCollector::removeStatistics(StatisticsProvider *provider) {
  if (entries_.remove_if(
          [provider](const StatisticsEntry &entry) { return entry.provider == provider; }) != 0) {
    // Advances only when something was erased. Otherwise the list nodes keep their addresses, so
    // entries found earlier stay valid.
    ++revision_;
  }
}

const StatisticsEntry *DefaultStatisticsCollector::findStatistic(const std::string &name) const {
  for (const StatisticsEntry &entry : entries_) {
    if (entry.name == name) {
      return &entry;
    }
  }
  return nullptr;
}
