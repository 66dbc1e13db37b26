#include "server/result_writer.h"

#include <algorithm>
#include <new>
#include <sstream>

#include "checker/job.h"
#include "checker/model_checker.h"
#include "checker/options.h"
#include "checker/path.h"
#include "checker/property.h"
#include "checker/trace.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/transition.h"
#include "server/protocol_error.h"
#include "server/wire.h"
#include "smc/plots.h"
#include "vexa/system.h"

namespace server {

namespace {

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

void writeInterval(std::ostream &os, double lower, double upper) {
  os << "R [" << lower << ',' << upper << "]\\\n";
}

/// The histogram plots of an estimate: with `confidence` the two plots of per-bucket confidence
/// limits as well.
void writeHistogramPlots(std::ostream &os, const Histogram &h, bool confidence, double alpha,
                         double epsilon) {
  writeDensityPlot(h, os, alpha, epsilon);
  if (confidence)
    writeDensityConfidencePlot(h, os, alpha, epsilon);
  writeProbabilityPlot(h, os, alpha, epsilon);
  if (confidence)
    writeProbabilityConfidencePlot(h, os, alpha, epsilon);
  writeCumulativePlot(h, os, alpha, epsilon);
  writeCumulativeConfidencePlot(h, os, alpha, epsilon);
  writeFrequencyPlot(h, os, alpha, epsilon);
}

void writeComparison(std::ostream &os, const AbstractJob &job) {
  if (job.comparison.count != 0)
    job.comparison.writePlot(os, 1.0);
}

/// Gives a state back to its pool when the writer is done with it, also when it fails.
struct RecycleOnExit {
  SymbolicState *state;
  ~RecycleOnExit() {
    if (state != nullptr)
      state->recycle();
  }
};

} // namespace

char statusLetter(std::int32_t status) {
  switch (status) {
  case AbstractJob::SATISFIED:
    return 'T';
  case AbstractJob::NOT_SATISFIED:
    return 'F';
  case AbstractJob::MAYBE_SATISFIED:
    return 'M';
  case AbstractJob::MAYBE_NOT_SATISFIED:
    return 'N';
  case AbstractJob::ERROR:
    return 'E';
  default:
    throw Bug("Internal error");
  }
}

void writeResultBlock(std::ostream &os, const AbstractJob &job, double alpha, double epsilon) {
  const std::int32_t type = job.type;
  const Histogram &h = job.histogram;
  if (type == PROP_SIMULATE || type == PROP_SIMULATE_PRED) {
    const SimulationResult &s = job.simulation;
    if (s.filtered)
      writeInterval(os, clopperPearsonLower(s.acceptingRuns, s.runsTried, alpha),
                    clopperPearsonUpper(s.acceptingRuns, s.runsTried, alpha));
    s.writePlot(os, job);
  } else if (h.present() && type == PROP_PR_BOX) {
    writeInterval(os, clamp01(job.lowerBound), clamp01(job.upperBound));
  } else if (h.present() && type == PROP_PR_DIAMOND) {
    writeInterval(os, clamp01(job.lowerBound), clamp01(job.upperBound));
    writeHistogramPlots(os, h, true, alpha, epsilon);
    writeComparison(os, job);
  } else if (h.present() && type == PROP_MITL) {
    writeInterval(os, clamp01(job.lowerBound), clamp01(job.upperBound));
    writeHistogramPlots(os, h, false, alpha, epsilon);
    writeComparison(os, job);
  } else if (h.present() && type == PROP_EXPECTED) {
    if (h.runs - h.runsWithoutValue == 1)
      os << "R ~ " << job.estimate << "\\\n";
    else
      os << "R " << job.estimate << " \xC2\xB1 " << meanHalfWidth(h, alpha) << "\\\n";
    writeHistogramPlots(os, h, false, alpha, epsilon);
    writeComparison(os, job);
  } else {
    if (job.estimate >= 0 && (type == PROP_PR_BOX || type == PROP_PR_DIAMOND))
      writeInterval(os, clamp01(job.lowerBound), clamp01(job.upperBound));
    writeComparison(os, job);
  }
}

std::string resultBlock(const AbstractJob &job, double alpha, double epsilon) {
  std::ostringstream os; // the general format with 6 significant digits
  writeResultBlock(os, job, alpha, epsilon);
  // A string stream that cannot grow stops taking text without a word; a block cut short must
  // not pass for the whole.
  if (!os)
    throw std::bad_alloc();
  return std::move(os).str();
}

void writeTrace(Wire &wire, ModelChecker &checker, AbstractJob &job, bool withGoal) {
  // A scenario check leaves its trace over the loaded model, compiled again for the replay.
  if (!job.prefixTrace || !checker.getSystem()) {
    wire.write("-1 0 \n");
    return;
  }
  TraceRef trace = concatTraces(job.prefixTrace, job.loopTrace);
  const std::int32_t loopLength = job.loopTrace ? job.loopTrace->length() : 0;
  // Meta variables and function frames are shared by all states: the search left them as its
  // last step had them, and the replay must start where the search started.
  checker.getSystem()->restoreSharedValues();
  RecycleOnExit start{checker.initialSearchState(job)};
  ExpressionRef goal;
  if (withGoal && job.type >= PROP_AG && job.type <= PROP_AF)
    goal = job.getExpression(0);
  PathRef last;
  try {
    last = generatePath(checker.getFilterConfiguration(), *checker.getSystem(), *start.state, trace,
                        goal);
  } catch (const CannotEvaluateExpression &) {
    // The replay met a fault of the model's code that the search did not: shared values can
    // take other courses along one path than over the whole search. The answer stands; only its
    // trace cannot be written.
    wire.write("-1 0 \n");
    return;
  } catch (const TraceNotReplayable &) {
    // No path of the model follows the trace: the search's abstraction let through a step that
    // no run takes. The answer is written; the trace is refused below, and the server goes on.
    last = PathRef();
  }

  WireStream os(wire, false);
  os << trace->length() << ' ' << loopLength << '\n';
  os.flush();
  if (!last)
    throw ProtocolError("$Cannot_generate_trace");

  const Path *element = Path::linkForward(last.get());
  element->state->writeState(os, true);
  for (element = element->next; element != nullptr; element = element->next) {
    Edge::writeTransition(os, element->transition.edges());
    os << "\n.\n";
    element->state->writeState(os, true);
  }
  os.flush();
  wire.write("\n.\n");
}

namespace {

/// Writes the reply of the checked job from "ok" on.
void writeReply(const ResultContext &context, AbstractJob &job, std::string_view propertyText);

void checkAndWrite(const ResultContext &context, AbstractJob &job, std::string_view propertyText) {
  const bool progress = context.options.progress && context.reportProgress;
  if (progress)
    context.reportProgress(job);
  context.checker.check(&job);
  job.reset();
  if (progress)
    context.reportProgress(job);

  // A shortest trace whose reply does not fit in the memory left leaves the answer of its first
  // search: that reply is made again, in the room the searches and the longer reply leave, when
  // the part already made is still held back.
  Wire &wire = context.wire;
  const std::size_t replyStart = wire.stagedSize();
  try {
    writeReply(context, job, propertyText);
  } catch (const std::bad_alloc &) {
    if (!wire.staging() || !job.prefixTrace || !context.checker.fallBackOnKeptGoal(job))
      throw;
    wire.dropStagedFrom(replyStart);
    writeReply(context, job, propertyText);
  }
}

void writeReply(const ResultContext &context, AbstractJob &job, std::string_view propertyText) {
  Wire &wire = context.wire;
  const char letter = statusLetter(job.status);
  wire.write("ok\n");
  wire.write(std::string_view(&letter, 1));
  wire.write("\n");

  bool errorRecordWritten = false;
  if (job.status == AbstractJob::ERROR && context.model.hasErrors() && context.writeErrorRecord) {
    context.writeErrorRecord(context.model.getErrors().back(), propertyText);
    errorRecordWritten = true;
  }

  const std::string feedback = context.checker.getFeedback();
  if (!feedback.empty()) {
    wire.write("M ");
    wire.writeDotDoubled(feedback);
    wire.write("\\\n");
  }
  WireStream block(wire, true); // the general format with 6 significant digits
  writeResultBlock(block, job, context.options.alpha, context.options.epsilon);
  block.flush();
  wire.write(".\n");

  writeTrace(wire, context.checker, job, !errorRecordWritten);
}

} // namespace

void writeResult(const ResultContext &context, AbstractJob &job, std::string_view propertyText) {
  // The errors and warnings a check leaves on the model belong to its own reply, whatever way
  // the command ends (a refused trace, a failure of the check, exhausted memory): left behind,
  // the next property would be refused with the stale error, or its "E" reply would show it.
  struct ClearNotes {
    VEXA::TimedAutomataSystem &model;
    ~ClearNotes() {
      model.clearErrors();
      model.clearWarnings();
    }
  } clear{context.model};
  checkAndWrite(context, job, propertyText);
}

} // namespace server
