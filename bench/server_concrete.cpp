// "concreteGetSuccessor" round trips per second: the request is read, the transition fired, the
// windows of every enabled transition measured on the symbolic stages and the chart segments
// written, on the train-gate example widened to 2 to 16 trains with a Gantt chart of one row per
// train. The request is a state in which every train approaches, so that each train's edges
// are listed with their windows.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "checker/model_checker.h"
#include "server/concrete_simulation.h"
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
  explicit Stream(const std::string &text) { std::fwrite(text.data(), 1, text.size(), file); }
  ~Stream() { std::fclose(file); }
};

void BM_ConcreteGetSuccessor(benchmark::State &st) {
  const int trains = static_cast<int>(st.range(0));
  const std::string model = trainGate(trains);
  if (model.empty()) {
    st.SkipWithError("the train-gate example could not be widened");
    return;
  }
  Stream upload("newXMLSystem3\n" + model + "\n.\n");
  std::rewind(upload.file);
  Stream sink("");
  server::Server server(upload.file, sink.file);
  if (server.run() != 0 || server.currentSystem() == nullptr) {
    st.SkipWithError("the widened model was not accepted");
    return;
  }
  ModelChecker &checker = server.ensureModelChecker();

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
  request += "\n0\n.\n";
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
  std::fflush(out.file);
  std::rewind(out.file);
  char head[4] = {};
  if (std::fread(head, 1, 3, out.file) != 3 || std::string(head) != "ok\n")
    st.SkipWithError("the request was refused");
  st.counters["round trips/s"] =
      benchmark::Counter(static_cast<double>(replies), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConcreteGetSuccessor)->Arg(2)->Arg(16)->Unit(benchmark::kMicrosecond);

} // namespace
