#include "server/job.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "base/host_figures.h"
#include "exploration/statistics.h"
#include "server/protocol_error.h"
#include "server/wire.h"

namespace server {

Job::Job(const property_t &property, Wire &wire) : AbstractJob(property), wire_(wire) {
  memoryFigures = base::MemInfo{};
  processFigures = base::ProcessStat{};
}

void Job::reset() { loadStatistic_ = nullptr; }

void Job::tick() {
  ++totalTicks_;
  if (ticksSinceSample_ <= sampleThreshold_) {
    ++ticksSinceSample_;
    return;
  }
  sampleClock();
}

void Job::sampleClock() {
  const std::uint64_t now = base::timeOfDayMs();
  const std::uint64_t last = static_cast<std::uint64_t>(lastReportTime);
  // A whole second since the last line; a clock that went backwards counts as none passed.
  if (now > last && now - last >= 1000) {
    sampleAndWriteProgressLine();
    lastReportTime = static_cast<std::int64_t>(processFigures.timeOfDayMs);
  }
  const std::uint64_t elapsed = lastSampleMs_ != 0 && now > lastSampleMs_ ? now - lastSampleMs_ : 0;
  sampleThreshold_ = nextSampleThreshold(ticksSinceSample_, elapsed, sampleThreshold_);
  lastSampleMs_ = now;
  ticksSinceSample_ = 1;
}

std::int64_t Job::nextSampleThreshold(std::int64_t ticks, std::uint64_t elapsedMs,
                                      std::int64_t current) {
  // Growing from 1 even at the start, a search reads the clock a few dozen times before its
  // stretches reach a noticeable length, however fast it runs.
  const std::int64_t grown = current <= 0                         ? 1
                             : current >= kMaxSampleThreshold / 2 ? kMaxSampleThreshold
                                                                  : current * 2;
  if (elapsedMs == 0) {
    return grown;
  }
  // A search that slows down is sampled at its new pace at once, so its next line is not late.
  const double paced = static_cast<double>(ticks) * static_cast<double>(kSampleIntervalMs) /
                       static_cast<double>(elapsedMs);
  return paced < static_cast<double>(grown) ? static_cast<std::int64_t>(paced) : grown;
}

void Job::error(const char *text) { throw ProtocolError("%s", text != nullptr ? text : ""); }

void Job::writeProgressLine() {
  std::int32_t load = 0;
  const auto *collector = dynamic_cast<DefaultStatisticsCollector *>(statistics.get());
  if (loadStatistic_ != nullptr &&
      (collector == nullptr || collector->revision() != loadRevision_)) {
    // Its provider may have left: the pipeline of a first search is rebuilt for a second one
    // within the same check, and the entry went with it.
    loadStatistic_ = nullptr;
  }
  if (loadStatistic_ == nullptr) {
    // The lists register the statistic when the search starts; a line before that, or right
    // after a reset, shows 0 and looks it up for the next line.
    if (collector != nullptr) {
      loadStatistic_ = collector->findStatistic("Load");
      loadRevision_ = collector->revision();
    }
  } else if (loadStatistic_->provider != nullptr) {
    load = loadStatistic_->provider->getStatistic(loadStatistic_->id);
  }
  char line[320];
  std::snprintf(line, sizeof line, "progress\n%d %llu %llu %llu %llu %llu %llu %llu %llu %llu .\n",
                load, static_cast<unsigned long long>(processFigures.virtualKB),
                static_cast<unsigned long long>(processFigures.residentKB),
                static_cast<unsigned long long>(memoryFigures.cached),
                static_cast<unsigned long long>(memoryFigures.free),
                static_cast<unsigned long long>(processFigures.swappedKB),
                static_cast<unsigned long long>(memoryFigures.swapFree),
                static_cast<unsigned long long>(processFigures.userMs),
                static_cast<unsigned long long>(processFigures.systemMs),
                static_cast<unsigned long long>(processFigures.timeOfDayMs));
  // The reply of the running check is held back until it is whole; its progress lines are not.
  wire_.writeNow(line);
}

void Job::sampleAndWriteProgressLine() {
  base::readMemInfo(memoryFigures);
  base::readProcessStat(processFigures);
  writeProgressLine();
}

void writeSystemInfo(Wire &wire, bool &progress) {
  base::MemInfo info{};
  base::readMemInfo(info);
  if (info.totalWithSwap != 0)
    progress = true;
  char line[96];
  std::snprintf(line, sizeof line, "ok\n%llu %llu %llu\n.\n",
                static_cast<unsigned long long>(info.totalWithSwap),
                static_cast<unsigned long long>(info.total),
                static_cast<unsigned long long>(info.swapTotal));
  wire.write(line);
}

} // namespace server
