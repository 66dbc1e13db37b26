// Reading the texts of a "concreteGetSuccessor" request: a concrete state that holds N spawned
// processes (each with a parameter, a variable and a clock; their instances compiled by an
// untimed first read and reused by every timed one), and a transition text of N components that
// name N distinct processes beyond the state's slots, refused once it has been read whole.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "checker/model_checker.h"
#include "model/concrete_state.h"
#include "server/concrete_state_text.h"
#include "server/protocol_error.h"
#include "server/server.h"
#include "server/wire.h"

namespace {

const char *kModel = R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>dynamic P(int[0,9] a); int[0,9] n;</declaration>
<template><name>P</name><parameter>int[0,9] a</parameter><declaration>int[0,9] v; clock c;</declaration>
<location id="a"><name>A</name><label kind="invariant">c &lt;= 5</label></location><init ref="a"/>
<transition><source ref="a"/><target ref="a"/><label kind="guard">c &gt;= 1</label>
<label kind="assignment">v = a, c = 0</label></transition>
</template>
<template><name>M</name><location id="a"><name>A</name></location><init ref="a"/>
<transition><source ref="a"/><target ref="a"/><label kind="assignment">spawn P(n)</label></transition>
</template><system>system M;</system></nta>
)";

/// A stream preloaded with `text`, ready to be read from the start.
struct Stream {
  std::FILE *file = std::tmpfile();
  explicit Stream(const std::string &text) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
  }
  ~Stream() { std::fclose(file); }
};

/// A server with the model loaded; null checker when it was refused.
struct Loaded {
  Stream upload{std::string("newXMLSystem3\n") + kModel + ".\n"};
  Stream sink{""};
  server::Server server{upload.file, sink.file};
  ModelChecker *checker = nullptr;
  Loaded() {
    if (server.run() == 0 && server.currentSystem() != nullptr)
      checker = &server.ensureModelChecker();
  }
};

/// A state of M and `processes` spawned P, each at its own clock value, then `transition`.
std::string request(int processes, const std::string &transition) {
  std::string text = "0 " + std::to_string(1 + processes) + " 0";
  for (int p = 0; p < processes; ++p)
    text += " 0";
  // n, each P's a and v, t(0), each P's c.
  text += " " + std::to_string(1 + 2 * processes + 1 + processes) + " 0";
  for (int p = 0; p < processes; ++p)
    text += " " + std::to_string(p % 10) + " 0";
  text += " 0";
  for (int p = 0; p < processes; ++p)
    text += " " + std::to_string(p % 5) + ".25";
  return text + "\n" + transition + ".\n";
}

/// Reads `text` into the loaded system once per iteration; `check` judges the last answer: the
/// refusal text, or empty when the request is taken.
template <typename Check>
void readRequests(benchmark::State &st, const std::string &text, Check check) {
  Loaded loaded;
  if (loaded.checker == nullptr) {
    st.SkipWithError("the model was not accepted");
    return;
  }
  Stream in(text);
  Stream out("");
  server::Wire wire(in.file, out.file);
  std::string answer;
  auto readOnce = [&] {
    std::rewind(in.file);
    try {
      server::ConcreteRequest read = server::readConcreteRequest(wire, *loaded.checker->getSystem(),
                                                                 *loaded.checker->getCompiler());
      benchmark::DoNotOptimize(read.state.get());
      answer.clear();
    } catch (const ProtocolError &e) {
      answer = e.what();
    }
  };
  // The first read compiles the instances the text needs; the timed ones reuse them.
  readOnce();
  for (auto _ : st)
    readOnce();
  if (!check(answer))
    st.SkipWithError(("unexpected answer: " + answer).c_str());
}

void BM_ReadSpawnedState(benchmark::State &st) {
  const int processes = static_cast<int>(st.range(0));
  readRequests(st, request(processes, "0\n"), [](const std::string &a) { return a.empty(); });
  st.SetItemsProcessed(st.iterations() * processes);
}
BENCHMARK(BM_ReadSpawnedState)
    ->Arg(16)
    ->Arg(256)
    ->Arg(4096)
    ->Arg(16384)
    ->Unit(benchmark::kMicrosecond);

void BM_ReadManyComponents(benchmark::State &st) {
  const int components = static_cast<int>(st.range(0));
  std::string transition = std::to_string(components);
  for (int k = 0; k < components; ++k)
    transition += " " + std::to_string(2 + k) + " 0 0";
  readRequests(st, request(1, transition + "\n"),
               [](const std::string &a) { return a == "Invalid process number"; });
  st.SetItemsProcessed(st.iterations() * components);
}
BENCHMARK(BM_ReadManyComponents)
    ->Arg(40000)
    ->Arg(160000)
    ->Arg(320000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

} // namespace
