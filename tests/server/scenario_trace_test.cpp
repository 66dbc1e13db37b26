// Traces of scenario checks through the real server binary. The check runs on a copy of the
// model with an observer added, but the front end knows only the uploaded model: each step of
// the trace must be a transition that the simulator offers ("getTransitions") from the state
// before it, leading to the state after it, and the checks after a scenario check must answer
// as on a server that never ran one.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tools/session_output.h"

namespace {

/// A model file, its path taken from the source tree.
std::string modelFile(const std::string &path) {
  return test_tools::fileText(std::string(KARVEL_SOURCE_DIR) + "/" + path);
}

std::string run(const std::string &input) {
  return test_tools::sessionOutput(KARVEL_SERVER_BINARY, input);
}

/// A trace part of a check reply: the state texts as the server writes them (each ending with
/// its "." line) and the edge line of every transition.
struct TraceText {
  std::string letter;
  int length = -1;
  int loop = 0;
  std::vector<std::string> states;
  /// The same states as the front end sends them back: each constraint's first clock on a line
  /// of its own.
  std::vector<std::string> requests;
  std::vector<std::string> edges;
  /// Of every state, its locations line and its values line: what a cycle must repeat.
  std::vector<std::string> discrete;
  std::string fault;
};

class Lines {
public:
  explicit Lines(const std::string &text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      lines_.push_back(line);
  }
  bool next(std::string &line) {
    if (at_ >= lines_.size())
      return false;
    line = lines_[at_++];
    return true;
  }
  /// Moves to the line after the last line equal to `line`; false when there is none.
  bool afterLast(const std::string &line) {
    for (std::size_t i = lines_.size(); i > 0; --i) {
      if (lines_[i - 1] == line) {
        at_ = i;
        return true;
      }
    }
    return false;
  }

private:
  std::vector<std::string> lines_;
  std::size_t at_ = 0;
};

/// Reads one state text into the trace; false when the lines do not have its shape.
bool readState(Lines &lines, TraceText &trace) {
  std::string locations, line, values;
  if (!lines.next(locations) || !lines.next(line) || line != ".")
    return false;
  std::string text = locations + "\n.\n";
  std::string request = text;
  for (;;) {
    if (!lines.next(line))
      return false;
    text += line + "\n";
    if (line == ".") {
      request += ".\n";
      break;
    }
    std::string dot;
    const std::size_t blank = line.find(' ');
    if (!lines.next(dot) || dot != "." || blank == std::string::npos)
      return false;
    text += ".\n";
    request += line.substr(0, blank) + "\n" + line.substr(blank + 1) + "\n.\n";
  }
  if (!lines.next(values) || !lines.next(line) || line != ".")
    return false;
  trace.states.push_back(text + values + "\n.\n");
  trace.requests.push_back(request + values + "\n.\n");
  trace.discrete.push_back(locations + "|" + values);
  return true;
}

/// The trace of the last check reply of `output`, a reply without feedback and result lines.
TraceText lastTrace(const std::string &output) {
  TraceText trace;
  Lines lines(output);
  std::string line;
  if (!lines.afterLast("ok") || !lines.next(trace.letter)) {
    trace.fault = "no check reply in:\n" + output;
    return trace;
  }
  // The trace begins with the only line of two numbers after the error record, if any.
  static const std::regex kHead("-?[0-9]+ -?[0-9]+ ?");
  do {
    if (!lines.next(line)) {
      trace.fault = "no trace in:\n" + output;
      return trace;
    }
  } while (!std::regex_match(line, kHead));
  std::istringstream head(line);
  head >> trace.length >> trace.loop;
  if (trace.length < 0)
    return trace;
  if (!readState(lines, trace)) {
    trace.fault = "no first state";
    return trace;
  }
  for (int k = 0; k < trace.length; ++k) {
    std::string edges, dot;
    if (!lines.next(edges) || !lines.next(dot) || dot != "." || !readState(lines, trace)) {
      trace.fault = "step " + std::to_string(k) + " is cut";
      return trace;
    }
    trace.edges.push_back(edges);
  }
  // The trace ends with an empty line and a "." line.
  if (!lines.next(line) || line != "" || !lines.next(line) || line != ".")
    trace.fault = "the trace does not end";
  return trace;
}

std::string upload(const std::string &model) { return "newXMLSystem3\n" + model + ".\n"; }
std::string check(const std::string &property) { return "modelCheck\n" + property + "\n.\n"; }

/// The replies in `output` to its last `count` requests, each from its "ok" line on.
std::vector<std::string> lastReplies(const std::string &output, std::size_t count) {
  std::vector<std::string> replies;
  std::size_t end = output.size();
  while (replies.size() < count && end > 1) {
    const std::size_t start = output.rfind("\nok\n", end - 2);
    if (start == std::string::npos)
      break;
    replies.insert(replies.begin(), output.substr(start + 1, end - start - 1));
    end = start + 1;
  }
  return replies;
}

/// Replays `trace` with the simulator on `model`: from every state, the transition of the next
/// step must be offered and lead to the next state. (The simulator shows as the source of a
/// transition the part of the state it is enabled from.) A cycle part must end where it began.
void expectReplays(const std::string &model, const std::string &settings, const TraceText &trace) {
  ASSERT_EQ(trace.fault, "");
  ASSERT_GE(trace.length, 1);
  const auto steps = static_cast<std::size_t>(trace.length);
  std::string input = settings + upload(model);
  for (std::size_t k = 0; k < steps; ++k)
    input += "getTransitions\n" + trace.requests[k];
  const std::vector<std::string> replies = lastReplies(run(input), steps);
  ASSERT_EQ(replies.size(), steps);
  for (std::size_t k = 0; k < steps; ++k) {
    const std::string item = "\n" + trace.edges[k] + "\n.\n" + trace.states[k + 1];
    EXPECT_NE(replies[k].find(item), std::string::npos)
        << "step " << k << " (" << trace.edges[k] << ") is no transition of the model from\n"
        << trace.states[k] << "to\n"
        << trace.states[k + 1];
  }
  if (trace.loop > 0) {
    EXPECT_EQ(trace.discrete.back(),
              trace.discrete[static_cast<std::size_t>(trace.length - trace.loop)])
        << "the cycle part is no cycle";
  }
}

struct Chart {
  const char *model;
  const char *property;
  const char *letter;
  /// The edge lines the trace begins with.
  std::vector<std::string> begins;
  /// The edge line of its last step, when that is known.
  std::string ends;
  /// The trace is exactly the steps it begins with.
  bool whole;
  /// Checks of the same model whose replies must not depend on the scenario check before them.
  std::vector<std::string> later;
};

const Chart kCharts[] = {
    // Every run starts with a; the chart wants b first.
    {"tests/server/fixtures/scenario_trace.xml",
     "sat: BA",
     "F",
     {"2 0 0 ; 1 0 ; "},
     "",
     false,
     {"P1.l1 --> P1.l0 && v == 2", "E<> P1.l1", "E<> P1.l1 && v == 1", "A[] v <= 1"}},
    {"tests/server/fixtures/scenario_trace.xml",
     "sat: AB_ex",
     "T",
     {"2 0 0 ; 1 0 ; ", "2 0 1 ; 1 1 ; "},
     "2 0 1 ; 1 1 ; ",
     true,
     {"E<> P1.l1", "P1.l1 --> P1.l0 && v == 2"}},
    // Worker(1), Worker(2), Dispatcher and Log are processes 0 to 3 here, 2, 3, 0 and 1 in the
    // copy. Worker(1) asks (the dispatcher selecting 1) and is started with the broadcast, which
    // Log hears too; then nothing makes worker 2 finish.
    {"tests/server/fixtures/scenario_trace_sets.xml",
     "sat: Late",
     "F",
     {"2 0 0 ; 2 0 1 ; ", "3 2 1 ; 0 1 ; 3 0 ; "},
     "3 2 1 ; 0 1 ; 3 0 ; ",
     true,
     {"E<> Dispatcher.Busy", "Worker(1).Waiting --> Worker(1).Working"}},
    // Some run shows it; the search may pass through other requests first, but the witness ends
    // with worker 1 finishing.
    {"tests/server/fixtures/scenario_trace_sets.xml",
     "sat: Served",
     "T",
     {},
     "2 0 2 ; 2 2 ; ",
     false,
     {"E<> Dispatcher.Busy && served == 1", "A[] served <= 3"}},
};

TEST(ScenarioTrace, ReplaysAsARunOfTheUploadedModel) {
  for (const Chart &chart : kCharts) {
    const std::string model = modelFile(chart.model);
    for (const int traceKind : {1, 2, 3}) {
      for (const int order : {0, 1}) {
        SCOPED_TRACE(std::string(chart.property) + ", trace " + std::to_string(traceKind) +
                     ", order " + std::to_string(order));
        const std::string settings = "setOptions\ntrace " + std::to_string(traceKind) + "\norder " +
                                     std::to_string(order) + "\n.\n";
        const TraceText trace = lastTrace(run(settings + upload(model) + check(chart.property)));
        ASSERT_EQ(trace.fault, "");
        EXPECT_EQ(trace.letter, chart.letter);
        ASSERT_GE(trace.edges.size(), chart.begins.size());
        for (std::size_t k = 0; k < chart.begins.size(); ++k)
          EXPECT_EQ(trace.edges[k], chart.begins[k]) << "step " << k;
        if (chart.whole) {
          EXPECT_EQ(trace.edges.size(), chart.begins.size());
        }
        if (!chart.ends.empty()) {
          EXPECT_EQ(trace.edges.back(), chart.ends);
        }
        expectReplays(model, settings, trace);
      }
    }
  }
}

// A scenario check from a start state: the checked copy numbers the workers otherwise and names
// their clocks after other process names, yet the trace starts at the state sent, as the trace of
// any check from it does, and replays as a run of the uploaded model from there. Worker(1) is idle
// with its clock 3 below Worker(2)'s, which waits (7 <= x <= 10) for the dispatcher.
TEST(ScenarioTrace, FromAStartStateStartsThere) {
  const std::string model = modelFile("tests/server/fixtures/scenario_trace_sets.xml");
  const std::string state = "0 1 0 0\n.\n1\n2 -6\n.\n0\n2 -14\n.\n2\n0 20\n.\n.\n1\n.\n";
  auto fromState = [&](const std::string &settings, const std::string &property) {
    return lastTrace(
        run(settings + upload(model) + "modelCheckFromState\n" + state + property + "\n.\n"));
  };
  struct Case {
    const char *property;
    const char *letter;
    bool traced;
  };
  // Served fails: the dispatcher's broadcast reaches the waiting Worker(2) too, a message the
  // chart does not have. Late's prechart happens, and nothing makes Worker(2) finish then.
  const Case cases[] = {{"sat: Late", "F", true}, {"sat: Served", "F", false}};
  for (const int traceKind : {1, 2}) {
    const std::string settings = "setOptions\ntrace " + std::to_string(traceKind) + "\n.\n";
    const TraceText start = fromState(settings, "E<> true");
    ASSERT_EQ(start.fault, "");
    ASSERT_EQ(start.length, 0);
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.property) + ", trace " + std::to_string(traceKind));
      const TraceText trace = fromState(settings, c.property);
      ASSERT_EQ(trace.fault, "");
      EXPECT_EQ(trace.letter, c.letter);
      ASSERT_EQ(trace.length >= 0, c.traced);
      if (!c.traced)
        continue;
      EXPECT_EQ(trace.states.front(), start.states.front());
      expectReplays(model, settings, trace);
    }
  }
}

// A run-time error of the model met by a scenario check is shown as for any other property: the
// trace leads to the state whose successor failed, and replays.
TEST(ScenarioTrace, ErrorTraceLeadsToTheFailingState) {
  const std::string model = modelFile("tests/server/fixtures/scenario_trace_error.xml");
  const std::string settings = "setOptions\ntrace 1\n.\n";
  const TraceText scenario = lastTrace(run(settings + upload(model) + check("sat: Reverse")));
  const TraceText plain = lastTrace(run(settings + upload(model) + check("E<> P1.l0 && x > 5")));
  ASSERT_EQ(scenario.fault, "");
  ASSERT_EQ(plain.fault, "");
  EXPECT_EQ(scenario.letter, "E");
  EXPECT_EQ(plain.letter, "E");
  EXPECT_EQ(scenario.edges, plain.edges);
  EXPECT_EQ(scenario.states, plain.states);
  expectReplays(model, settings, scenario);
}

// A scenario check leaves the loaded model compiled again in the checker that the next command
// uses; that checker, with a kept pipeline or not, answers as a new server would.
TEST(ScenarioTrace, LaterChecksAnswerAsOnAFreshServer) {
  for (const Chart &chart : kCharts) {
    const std::string model = modelFile(chart.model);
    for (const char *options : {"trace 1\nreuse 1\n", "trace 1\nreuse 0\n", "trace 0\nreuse 1\n",
                                "trace 2\norder 1\nreuse 1\n"}) {
      SCOPED_TRACE(std::string(chart.property) + " with " + options);
      const std::string head = "setOptions\n" + std::string(options) + ".\n" + upload(model);
      std::string later;
      for (const std::string &property : chart.later)
        later += check(property) + check(property);
      const std::string fresh = run(head);
      const std::string alone = run(head + later);
      const std::string scenario = run(head + check(chart.property));
      const std::string after = run(head + check(chart.property) + later);
      ASSERT_EQ(after.compare(0, scenario.size(), scenario), 0);
      ASSERT_EQ(alone.compare(0, fresh.size(), fresh), 0);
      EXPECT_EQ(after.substr(scenario.size()), alone.substr(fresh.size()));
    }
  }
}

} // namespace
