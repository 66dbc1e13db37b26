// "concreteGetSuccessor" round trips per second: the request is read, the transition fired, the
// windows of every enabled transition measured on the symbolic stages and the chart segments
// written.
//
// BM_ConcreteGetSuccessor: the train-gate example widened to 2 to 16 trains with a Gantt chart of
// one row per train. The request is a state in which every train approaches, so that each
// train's edges are listed with their windows.
//
// BM_ConcreteListing: a model of many processes with a clock each
// (tests/server/many_process_model.h: 71 processes and 50 or 500 rules, so 121 or 571 processes
// and 57 or 507 clocks). Round trips that take no transition and so list the state given, for
// its initial state (a person in a committed location: one move) and for the state after that
// move (every rule waiting for its clock while time stands all but still, so none of them can
// move), and the round trip that takes the move from the initial state. A listing should cost
// what the moves of the state need, not a zone successor per edge of the network.
//
// BM_ConcreteBroadcastListing: a broadcast to 8 to 16 receivers, each with a clock of its own
// and a two-sided guard (x >= 1 && x <= 6), listed from a state where the receivers' clocks
// stand at staggered values, so that every receiver's window has ends of its own. A listing
// should cost what its windows are, not a combination per subset of receivers.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/server/many_process_model.h"
#include "checker/model_checker.h"
#include "model/concrete_state.h"
#include "server/concrete_simulation.h"
#include "server/concrete_state_text.h"
#include "server/server.h"
#include "server/wire.h"

namespace {

std::string trainGate(int trains) {
  std::ifstream file(KARVEL_SOURCE_DIR "/examples/train-gate.xml");
  std::stringstream buffer;
  buffer << file.rdbuf();
  std::string text = buffer.str();
  const std::string constant = "const int N = 4;";
  const std::size_t at = text.find(constant);
  if (at == std::string::npos)
    return {};
  text.replace(at, constant.size(), "const int N = " + std::to_string(trains) + ";");
  const std::string system = "<system>system Train, Gate;";
  const std::size_t where = text.find(system);
  if (where == std::string::npos)
    return {};
  text.insert(where + system.size(),
              "\ngantt {\n  T(i : id_t) : Train(i).x &lt;= 15 -&gt; 1 + i;\n}");
  return text;
}

/// A stream preloaded with `text`, read again from the start by every round trip.
struct Stream {
  std::FILE *file = std::tmpfile();
  explicit Stream(const std::string &text) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
  }
  ~Stream() { std::fclose(file); }
  /// Everything in the stream.
  std::string text() {
    std::fflush(file);
    std::rewind(file);
    std::string out;
    char buffer[4096];
    for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
      out.append(buffer, n);
    return out;
  }
};

/// A server that has read the upload of a model, and the streams it talks through.
struct LoadedServer {
  Stream upload;
  Stream sink{""};
  server::Server server{upload.file, sink.file};

  explicit LoadedServer(const std::string &model) : upload("newXMLSystem3\n" + model + "\n.\n") {}
  /// The checker of the model; null, with the benchmark skipped, when the model was refused.
  ModelChecker *checker(benchmark::State &st) {
    if (server.run() != 0 || server.currentSystem() == nullptr) {
      st.SkipWithError("the model was not accepted");
      return nullptr;
    }
    return &server.ensureModelChecker();
  }
};

/// Measures round trips of the "concreteGetSuccessor" `request` (its text after the command
/// line), answered by `checker`'s model.
void roundTrips(benchmark::State &st, ModelChecker &checker, const std::string &request) {
  Stream in(request);
  Stream out("");
  server::Wire wire(in.file, out.file);
  long long replies = 0;
  for (auto _ : st) {
    std::rewind(in.file);
    std::rewind(out.file);
    server::concreteGetSuccessor(wire, checker.getFilterConfiguration(), *checker.getSystem(),
                                 *checker.getCompiler());
    ++replies;
  }
  // A refused request would measure the error path.
  if (out.text().rfind("ok\n", 0) != 0)
    st.SkipWithError("the request was refused");
  st.counters["round trips/s"] =
      benchmark::Counter(static_cast<double>(replies), benchmark::Counter::kIsRate);
}

void BM_ConcreteGetSuccessor(benchmark::State &st) {
  const int trains = static_cast<int>(st.range(0));
  const std::string model = trainGate(trains);
  if (model.empty()) {
    st.SkipWithError("the train-gate example could not be widened");
    return;
  }
  LoadedServer loaded(model);
  ModelChecker *checker = loaded.checker(st);
  if (checker == nullptr)
    return;

  // Every train approaching (location 1, x <= 20) with its own clock value; the gate is free
  // and the queue empty, so the request fires nothing and lists every train's edges.
  std::string request = "0 " + std::to_string(trains + 1) + " ";
  for (int t = 0; t < trains; ++t)
    request += "1 ";
  request += "0 ";
  const int values = (trains + 2) + (trains + 1); // list[N + 1], len; the clocks
  request += std::to_string(values) + " ";
  for (int v = 0; v < trains + 2; ++v)
    request += "0 ";
  request += "0 ";
  for (int t = 0; t < trains; ++t)
    request += std::to_string(t % 20) + ".5 ";
  roundTrips(st, *checker, request + "\n0\n.\n");
}
BENCHMARK(BM_ConcreteGetSuccessor)->Arg(2)->Arg(16)->Unit(benchmark::kMicrosecond);

/// The request text of a written concrete state: the numbers without the running flags and the
/// delay bound.
std::string requestOf(const std::string &written) {
  std::istringstream in(written);
  std::vector<std::string> tokens;
  for (std::string token; in >> token;)
    tokens.push_back(token);
  const std::size_t slots = std::stoul(tokens.at(0));
  const std::size_t values = std::stoul(tokens.at(slots + 1));
  std::string request = "0";
  for (std::size_t k = 0; k <= slots + 1; ++k)
    request += " " + tokens.at(k);
  for (std::size_t k = 0; k < values; ++k)
    request += " " + tokens.at(slots + 2 + 2 * k);
  return request + "\n";
}

enum Request { kInitial, kSuccessor, kStep };

void BM_ConcreteListing(benchmark::State &st) {
  const int rules = static_cast<int>(st.range(0));
  const auto which = static_cast<Request>(st.range(1));
  LoadedServer loaded(server_test::manyProcessModel(rules));
  ModelChecker *checker = loaded.checker(st);
  if (checker == nullptr)
    return;

  std::string initial;
  server::writeConcreteState(initial, *server::initialConcreteState(*checker->getSystem()));
  const std::string move = "1\n0 0 0\n.\n";
  std::string request = requestOf(initial) + (which == kStep ? move : "0\n.\n");
  if (which == kSuccessor) {
    // The state the person's move leads to, as the server writes it.
    Stream in(requestOf(initial) + move);
    Stream out("");
    server::Wire wire(in.file, out.file);
    server::concreteGetSuccessor(wire, checker->getFilterConfiguration(), *checker->getSystem(),
                                 *checker->getCompiler());
    const std::string reply = out.text();
    const std::size_t end = reply.find(" ok\n");
    if (reply.rfind("ok\n", 0) != 0 || end == std::string::npos) {
      st.SkipWithError("the move was refused");
      return;
    }
    request = requestOf(reply.substr(3, end - 3)) + "0\n.\n";
  }
  roundTrips(st, *checker, request);
}
BENCHMARK(BM_ConcreteListing)
    ->ArgNames({"rules", "state"})
    ->ArgsProduct({{50, 500}, {kInitial, kSuccessor, kStep}})
    ->Unit(benchmark::kMillisecond);

/// A sender S whose move b! waits for y >= 2 and `receivers` processes P(k), each with a clock
/// x, that receive b where 1 <= x <= 6.
std::string broadcastModel(int receivers) {
  std::string text = R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>clock y; broadcast chan b;</declaration>
<template><name>P</name><parameter>const int k</parameter><declaration>clock x;</declaration>
<location id="a"><name>A</name><label kind="invariant">x &lt;= 10</label></location>
<location id="b"><name>B</name></location><init ref="a"/>
<transition><source ref="a"/><target ref="b"/><label kind="guard">x &gt;= 1 &amp;&amp; x &lt;= 6</label><label kind="synchronisation">b?</label></transition>
<transition><source ref="b"/><target ref="a"/><label kind="assignment">x = 0</label></transition>
</template>
<template><name>S</name>
<location id="s"><name>S0</name><label kind="invariant">y &lt;= 4</label></location>
<location id="s1"><name>S1</name></location><init ref="s"/>
<transition><source ref="s"/><target ref="s1"/><label kind="guard">y &gt;= 2</label><label kind="synchronisation">b!</label></transition>
</template>
<system>)";
  std::string names = "system S";
  for (int k = 0; k < receivers; ++k) {
    text += "P" + std::to_string(k) + " = P(" + std::to_string(k) + ");\n";
    names += ", P" + std::to_string(k);
  }
  return text + names + ";</system></nta>";
}

void BM_ConcreteBroadcastListing(benchmark::State &st) {
  const int receivers = static_cast<int>(st.range(0));
  LoadedServer loaded(broadcastModel(receivers));
  ModelChecker *checker = loaded.checker(st);
  if (checker == nullptr)
    return;
  // Every process in its initial location; y = 2, receiver k's clock at (k mod 7) * 0.75.
  std::string request = "0 " + std::to_string(receivers + 1);
  for (int p = 0; p <= receivers; ++p)
    request += " 0";
  request += " " + std::to_string(receivers + 2) + " 0 2";
  for (int k = 0; k < receivers; ++k)
    request += " " + std::to_string((k % 7) * 0.75);
  roundTrips(st, *checker, request + "\n0\n.\n");
}
BENCHMARK(BM_ConcreteBroadcastListing)->DenseRange(8, 16, 2)->Unit(benchmark::kMicrosecond);

} // namespace
