#pragma once
// The result reply of a property check: the status letter, the feedback line, the block of
// result lines and plot records, and the diagnostic trace rebuilt as a path of states.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "vexa/position.h"

class AbstractJob;
class ModelChecker;
struct Options;
namespace VEXA {
class TimedAutomataSystem;
}

namespace server {

class Wire;

/// The letter of a finished job's status: 2 "T", 3 "F", 4 "M", 5 "N", 6 "E". Any other status
/// means the check did not finish and is `Bug` "Internal error".
char statusLetter(std::int32_t status);

/// The result block of a finished job before escaping: the result line (an interval, or an
/// expected value with its confidence half-width) when the property type has one, then the plot
/// records, every line ending with a backslash. Empty when there is nothing to show. `alpha` is
/// the confidence parameter of the intervals and plots, `epsilon` only appears in the plots.
/// std::bad_alloc when the block cannot be held whole.
std::string resultBlock(const AbstractJob &job, double alpha, double epsilon);
/// `resultBlock` written to `os` as it is made.
void writeResultBlock(std::ostream &os, const AbstractJob &job, double alpha, double epsilon);

/// Writes the trace part of the reply: "-1 0 " when the job holds no trace, else the lengths of
/// the whole trace and of its cycle part, then the path rebuilt from the state the search
/// started from (the job's start state applied to the initial state when it has one): every
/// state, each transition's edge line closed by a "." line, and a final "." line. For the
/// reachability, safety and liveness types a goal selects the end (unless `withGoal` is false).
/// `ProtocolError` "$Cannot_generate_trace" after the length line when no path is rebuilt.
void writeTrace(Wire &wire, ModelChecker &checker, AbstractJob &job, bool withGoal);

/// What the result writer needs of the server around the check.
struct ResultContext {
  Wire &wire;
  ModelChecker &checker;
  /// The loaded model: its last error is reported with status 6, and its error and warning lists
  /// are cleared when the command ends, however it ends.
  VEXA::TimedAutomataSystem &model;
  /// The server's option record (alpha, epsilon, progress).
  const Options &options;
  /// Samples the job's figures and writes a progress line; called before and after the check
  /// when the options ask for progress.
  std::function<void(AbstractJob &)> reportProgress;
  /// Writes one error record, quoting `propertyText` for its context.
  std::function<void(const VEXA::error_t &, std::string_view propertyText)> writeErrorRecord;
};

/// Runs the check of `job` on the context's checker and writes the reply from "ok" on, with the
/// progress lines around the check. An exception of the check leaves before anything of the
/// reply is written; std::bad_alloc may leave part of it on the wire, which the caller holds
/// back (`Wire::Staging`) and drops. A trace that cannot be rebuilt leaves after the trace's
/// length line. A shortest trace that runs out of memory after its first search had a goal
/// (`ModelChecker::fallBackOnKeptGoal`) is answered with that goal's trace, the part of the
/// reply made before dropped when it is held back. Every way out empties the model's error and
/// warning lists.
void writeResult(const ResultContext &context, AbstractJob &job, std::string_view propertyText);

} // namespace server
