#pragma once
// The server's side of a property check: the job that carries the property to the model checker
// and turns the ticks of the search into "progress" lines for the front end.

#include <cstdint>

#include "checker/job.h"
#include "checker/property.h"

struct StatisticsEntry;

namespace server {

class Wire;

/// One property check as the server runs it. Every explored state ticks it; about once per
/// second of search it samples the machine's figures and writes a progress line on `wire`.
/// Lives for one check command, held by a counted reference.
class Job : public AbstractJob {
public:
  /// A job for `property` whose progress lines go to `wire` (borrowed; it must outlive the job).
  /// The figures and counters start at zero.
  Job(const property_t &property, Wire &wire);

  /// Forgets the cached "Load" statistic, so that the next line looks it up again.
  void reset() override;
  /// One explored state. Reads the clock only every `sampleThreshold` + 1 ticks, a stretch that
  /// grows geometrically from the first ticks on, and reads the figures and writes a line only
  /// when a whole second has passed since the last line.
  void tick() override;
  /// Ends the check with a `ProtocolError` whose message is `text` itself (never a format), cut
  /// at 255 characters.
  [[noreturn]] void error(const char *text) override;

  /// Writes one progress line from the figures last sampled into the job and sends it at once,
  /// ahead of the reply that the server holds back while the check runs. The first line of a
  /// job, the first after `reset` and the first after the statistic's provider has left (its
  /// search was rebuilt or ended) show load 0 and look the statistic up for the next line.
  void writeProgressLine();
  /// Samples the machine's memory and the process's figures into the job, then writes a line.
  void sampleAndWriteProgressLine();

  std::int64_t getTotalTicks() const { return totalTicks_; }
  std::int64_t getSampleThreshold() const { return sampleThreshold_; }

  /// The threshold after a clock sample: `current` doubled (at least 1), but no more ticks than
  /// pass in `kSampleIntervalMs` at the pace of the last stretch (`ticks` in `elapsedMs`
  /// milliseconds; 0 gives no pace). Never beyond `kMaxSampleThreshold`.
  static std::int64_t nextSampleThreshold(std::int64_t ticks, std::uint64_t elapsedMs,
                                          std::int64_t current);

  /// Longest stretch between two clock samples once the pace of the search is known: a line is
  /// at most about this late after its second has passed.
  static constexpr std::int64_t kSampleIntervalMs = 50;
  /// Largest number of ticks between two samples. Far above any rate a search reaches, and low
  /// enough that doubling it can never overflow.
  static constexpr std::int64_t kMaxSampleThreshold = std::int64_t{1} << 40;

private:
  /// The slow path of `tick`: reads the clock, writes a line when a second has passed, and sets
  /// the next stretch.
  void sampleClock();

  Wire &wire_;
  /// The registered statistic named "Load", once looked up; null before and when there is none.
  const StatisticsEntry *loadStatistic_ = nullptr;
  /// The collector's revision when `loadStatistic_` was found; another value means the entry
  /// may be gone with its provider.
  std::uint64_t loadRevision_ = 0;
  std::int64_t ticksSinceSample_ = 0;
  std::int64_t sampleThreshold_ = 0;
  std::int64_t totalTicks_ = 0;
  /// Wall-clock milliseconds of the last clock sample; 0 before the first.
  std::uint64_t lastSampleMs_ = 0;
};

/// Answers "getSystemInfo": "ok", the line "total-with-swap total swap-total" (kB), ".". Sets
/// `progress` when the figures could be read (their sum is not 0); never clears it.
void writeSystemInfo(Wire &wire, bool &progress);

} // namespace server
