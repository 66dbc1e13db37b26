// Upload of a generated model: the XML reader, the text parser and the system builder over one
// document of many templates, as the server reads a model; time and peak memory.
#include "vexa/builders/system_builder.h"
#include "vexa/system.h"
#include "vexa/xml/xml_reader.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>

namespace {

using namespace VEXA;

// `templates` templates of 20 locations and 40 edges each, every location with an invariant and
// every edge with a guard and an update.
std::string generateModel(int templates) {
  constexpr int kLocations = 20;
  constexpr int kEdges = 40;
  std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n"
                    "<declaration>const int K = 10;\nint shared;</declaration>\n";
  std::string system = "system ";
  for (int t = 0; t < templates; ++t) {
    const std::string name = "T" + std::to_string(t);
    doc += "<template><name>" + name + "</name><declaration>clock x;\nint[0,5] v;</declaration>\n";
    for (int l = 0; l < kLocations; ++l) {
      const std::string id = "id" + std::to_string(t * kLocations + l);
      doc += "<location id=\"" + id + "\" x=\"" + std::to_string(l * 40) + "\" y=\"0\"><name>L" +
             std::to_string(l) + "</name><label kind=\"invariant\">x &lt;= K</label></location>\n";
    }
    doc += "<init ref=\"id" + std::to_string(t * kLocations) + "\"/>\n";
    for (int e = 0; e < kEdges; ++e) {
      const int from = t * kLocations + e % kLocations;
      const int to = t * kLocations + (e * 7 + 3) % kLocations;
      doc += "<transition><source ref=\"id" + std::to_string(from) + "\"/><target ref=\"id" +
             std::to_string(to) + "\"/><label kind=\"guard\">x &gt;= " + std::to_string(e % 5) +
             " &amp;&amp; v &lt; 5</label><label kind=\"assignment\">x = 0, v = (v + 1) % 5, "
             "shared = shared + 1</label><nail x=\"10\" y=\"20\"/></transition>\n";
    }
    doc += "</template>\n";
    system += (t ? ", " : "") + name;
  }
  doc += "<system>" + system + ";</system>\n</nta>\n";
  return doc;
}

long peakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// One whole upload per iteration: XML reading, label parsing and model building.
void BM_UploadGeneratedModel(benchmark::State &state) {
  const std::string doc = generateModel(static_cast<int>(state.range(0)));
  std::size_t errors = 0;
  for (auto _ : state) {
    TimedAutomataSystem system;
    SystemBuilder builder(&system);
    benchmark::DoNotOptimize(parseXMLModelBuffer(doc.c_str(), &builder, true));
    errors += system.getErrors().size();
  }
  if (errors != 0)
    state.SkipWithError("the generated model has errors");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
  state.counters["document_MiB"] = static_cast<double>(doc.size()) / (1 << 20);
  state.counters["peak_RSS_MiB"] = static_cast<double>(peakResidentKiB()) / 1024;
}
BENCHMARK(BM_UploadGeneratedModel)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
