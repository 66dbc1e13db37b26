// model-explore: reads an XML model file the way an upload does, compiles it, and explores its
// whole symbolic state space with the stages and the passed/waiting list of a reachability
// search, set up as the model checker sets them up. Prints the number of states explored (handed
// out by the list) and stored (passed and waiting at the end).
//
//   model-explore MODEL.xml [--order bfs|dfs|rdfs|target] [--seed N]
//                 [--representation dbm|compact|under|over] [--hashsize N]
//                 [--extrapolation auto|none|difference|local|lu] [--reduction 0-3]
//                 [--query FORMULA] [--discrete] [--inclusion off] [--max-states N] [--stats]
//                 [--old] [--reuse]
//
// --representation under remembers passed states as bits of a table of 2^N bits (--hashsize,
// 5 to 32, 27 by default) and may miss states; over keeps one convex hull per discrete part and
// may take in unreachable ones. A model with progress measures is explored with the sweep-line
// list of its representation (not under) unless KARVEL_DISABLE_SWEEPLINE is set. "stored" is the
// list's count of passed and waiting states, which the bit-state and sweep-line lists do not
// keep (0).
//
// --query counts the new states that satisfy a state formula ("satisfying N"); --discrete prints
// the discrete part of each explored state, in order; --inclusion off stores every distinct zone
// (only equal zones are refused); --max-states stops after N explored states ("stopped at
// max-states N"); --stats writes time, peak resident size, bytes per stored state and the most
// entries the store held at once to standard error.
//
// When a new state satisfies the query, the states explored before the first one are printed
// too ("explored before goal N"). --order target explores first the states that the distance
// analysis places nearest to the query (the KARVEL_DIST_* switches tune it) and needs --query.
//
// --reuse checks the kept list again after the search, as a reused reachability check does: every
// state the list stored goes through the expansion stage (which regenerates the states behind it
// that the reduction dropped) into a second search over the same list; the discrete part of every
// state that reaches the second search's query stage is printed, then "reached N" (and with
// --query "satisfying N" of that search).
//
// A model that declares a scalarset is explored with the symmetry reduction unless
// KARVEL_DISABLE_SYMMETRY is set.
//
//   model-explore MODEL.xml --liveness [--passed-list dbm|compact|under|over] [--passed-bits N]
//
// --liveness explores depth first as the liveness search does, with the passed list by
// representation (the compact one also with --representation compact; under keeps 2^N bits,
// N = 27 unless --passed-bits says otherwise), and prints the number of states added to the
// passed list ("added N"); --discrete then prints each added state's discrete part, in order,
// and --stats the bytes per passed state; --extrapolation, --reduction and --max-states (states
// pushed on the search stack) apply as well.
//
// Exit status: 0 after the counts; 1 for model errors (as model-compile prints them), a query
// that does not check, or a model this build cannot explore; 2 for an evaluation error of the
// model's code during the search, printed with its position; 3 for a bad command line, an
// unreadable document or an internal fault.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include "base/exceptions.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

#include "../exploration/explorer.h"
#include "../exploration/liveness_explorer.h"
#include "model_print.h"
#include "process_tables.h"

namespace {

using namespace exploration_test;
using model_print::printReports;

struct CommandLine {
  const char *file = nullptr;
  bool newSyntax = true;
  bool discrete = false;
  bool stats = false;
  ExploreOptions options;
  bool liveness = false;
  bool passedListGiven = false;
  bool passedBitsGiven = false;
  LivenessOptions livenessOptions;
};

[[noreturn]] void usage(const std::string &problem) {
  std::cerr << "model-explore: " << problem << "\n"
            << "usage: model-explore MODEL.xml [--order bfs|dfs|rdfs|target] [--seed N]\n"
               "         [--representation dbm|compact|under|over] [--hashsize N]\n"
               "         [--extrapolation auto|none|difference|local|lu]\n"
               "         [--reduction 0-3] [--query FORMULA] [--discrete] [--inclusion off]\n"
               "         [--max-states N] [--stats] [--old] [--reuse]\n"
               "       model-explore MODEL.xml --liveness [--passed-list dbm|compact|under|over]\n"
               "         [--passed-bits N] [--representation dbm|compact] [--extrapolation ...]\n"
               "         [--reduction 0-3] [--discrete] [--max-states N] [--stats] [--old]\n";
  std::exit(3);
}

long long number(const std::string &option, const char *text, long long lowest) {
  char *end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value < lowest) {
    usage(option + " needs a number of at least " + std::to_string(lowest));
  }
  return value;
}

/// `number`, at most `highest`.
long long numberUpTo(const std::string &option, const char *text, long long lowest,
                     long long highest) {
  const long long value = number(option, text, lowest);
  if (value > highest) {
    usage(option + " takes " + std::to_string(lowest) + " to " + std::to_string(highest));
  }
  return value;
}

CommandLine parse(int argc, char **argv) {
  CommandLine line;
  ExploreOptions &o = line.options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        usage(arg + " needs a value");
      }
      return argv[++i];
    };
    if (arg == "--order") {
      const std::string v = value();
      if (v == "bfs") {
        o.order = SearchOrder::BreadthFirst;
      } else if (v == "dfs") {
        o.order = SearchOrder::DepthFirst;
      } else if (v == "rdfs") {
        o.order = SearchOrder::RandomDepthFirst;
      } else if (v == "target") {
        o.order = SearchOrder::TargetDistance;
      } else {
        usage("unknown order " + v);
      }
    } else if (arg == "--seed") {
      o.seed = static_cast<long>(number(arg, value().c_str(), -2147483648LL));
    } else if (arg == "--representation") {
      const std::string v = value();
      if (v != "dbm" && v != "compact" && v != "under" && v != "over") {
        usage("unknown representation " + v);
      }
      o.compact = v == "compact";
      o.approximation = v == "under"  ? Approximation::Under
                        : v == "over" ? Approximation::Over
                                      : Approximation::None;
    } else if (arg == "--hashsize") {
      o.hashBits = static_cast<std::int32_t>(numberUpTo(arg, value().c_str(), 5, 32));
    } else if (arg == "--extrapolation") {
      const std::string v = value();
      const char *const names[] = {"auto", "none", "difference", "local", "lu"};
      int found = -1;
      for (int k = 0; k < 5; ++k) {
        if (v == names[k]) {
          found = k;
        }
      }
      if (found < 0) {
        usage("unknown extrapolation " + v);
      }
      o.extrapolation = static_cast<Extrapolation>(found);
    } else if (arg == "--reduction") {
      o.reduction = static_cast<std::int32_t>(numberUpTo(arg, value().c_str(), 0, 3));
    } else if (arg == "--query") {
      o.query = value();
    } else if (arg == "--discrete") {
      line.discrete = true;
    } else if (arg == "--liveness") {
      line.liveness = true;
    } else if (arg == "--passed-list") {
      // Numbered as the representation option is.
      const std::string lists[] = {"dbm", "compact", "under", "over"};
      const std::string *list = std::find(std::begin(lists), std::end(lists), value());
      if (list == std::end(lists)) {
        usage("unknown passed list " + std::string(argv[i]));
      }
      line.passedListGiven = true;
      line.livenessOptions.representation =
          static_cast<PassedRepresentation>(list - std::begin(lists));
    } else if (arg == "--passed-bits") {
      const long long bits = number(arg, value().c_str(), 5);
      if (bits > 32) {
        usage("--passed-bits takes 5 to 32");
      }
      line.livenessOptions.passedBits = static_cast<std::int32_t>(bits);
      line.passedBitsGiven = true;
    } else if (arg == "--inclusion") {
      if (value() != "off") {
        usage("--inclusion takes only off");
      }
      o.inclusion = false;
    } else if (arg == "--max-states") {
      o.maxStates = static_cast<std::uint64_t>(number(arg, value().c_str(), 1));
    } else if (arg == "--stats") {
      line.stats = true;
    } else if (arg == "--old") {
      line.newSyntax = false;
    } else if (arg == "--reuse") {
      o.reuse = true;
    } else if (arg.rfind("--", 0) == 0 || line.file != nullptr) {
      usage("unexpected argument " + arg);
    } else {
      line.file = argv[i];
    }
  }
  if (line.file == nullptr) {
    usage("no model file");
  }
  if (o.order == SearchOrder::TargetDistance && o.query.empty()) {
    usage("--order target needs --query: it heads for the states that satisfy it");
  }
  if (line.liveness) {
    const ExploreOptions defaults;
    if (o.order != defaults.order || !o.query.empty() || o.inclusion != defaults.inclusion ||
        o.reuse != defaults.reuse) {
      usage("--liveness searches depth first, with inclusion, without a query and once");
    }
    LivenessOptions &live = line.livenessOptions;
    if (!line.passedListGiven && o.compact) {
      live.representation = PassedRepresentation::Compact;
    }
    live.extrapolation = o.extrapolation;
    live.reduction = o.reduction;
    live.maxStates = o.maxStates;
  } else if (line.passedListGiven || line.passedBitsGiven) {
    usage("--passed-list and --passed-bits need --liveness");
  }
  return line;
}

/// Peak resident size of the process in kilobytes.
long peakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

/// Bytes the state store holds per stored state: its records, vectors and zones, and its table.
double bytesPerStoredState(const CSS &store, std::int32_t stored) {
  if (stored <= 0) {
    return 0.0;
  }
  const double bytes = static_cast<double>(store.allocator().allocatedBytes()) +
                       static_cast<double>(store.table().bucketCount()) * sizeof(void *);
  return bytes / stored;
}

/// The depth-first liveness exploration: prints the states added to the passed list.
void exploreLiveness(const CommandLine &line, LoadedModel &model,
                     std::chrono::steady_clock::time_point started) {
  LivenessExplorer explorer(model, line.livenessOptions);
  System &system = *model.system;
  const LivenessResult result = explorer.run([&](SymbolicState &state) {
    if (line.discrete) {
      system.printState(state, std::cout, nullptr);
    }
  });
  std::cout << "added " << result.added << "\n";
  if (result.limited) {
    std::cout << "stopped at max-states " << line.livenessOptions.maxStates << "\n";
  }
  if (line.stats) {
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    const std::uint64_t entries = explorer.passedEntries(result);
    std::cerr << "time " << seconds.count() << " s\n"
              << "peak resident " << peakResidentKilobytes() << " kB\n"
              << "bytes per passed state "
              << (entries > 0 ? explorer.passedBytes() / static_cast<double>(entries) : 0.0)
              << "\n";
  }
}

int explore(const CommandLine &line, LoadedModel &model, const std::string &document) {
  const auto started = std::chrono::steady_clock::now();
  srand48(line.options.seed);
  try {
    if (line.liveness) {
      exploreLiveness(line, model, started);
      return 0;
    }
    Explorer explorer(model, line.options);
    System &system = *model.system;
    const ExploreResult result = explorer.run([&](SymbolicState &state) {
      if (line.discrete) {
        system.printState(state, std::cout, nullptr);
      }
    });
    std::cout << "explored " << result.explored << "\n"
              << "stored " << result.stored << "\n";
    if (!line.options.query.empty()) {
      std::cout << "satisfying " << result.satisfying << "\n";
    }
    if (result.reached) {
      std::cout << "explored before goal " << result.beforeGoal << "\n";
    }
    if (result.limited) {
      std::cout << "stopped at max-states " << line.options.maxStates << "\n";
    }
    if (line.options.reuse) {
      std::uint64_t reached = 0;
      explorer.watchQueryStage([&](SymbolicState &state) {
        ++reached;
        system.printState(state, std::cout, nullptr);
      });
      const ExploreResult again = explorer.rerun();
      std::cout << "reached " << reached << "\n";
      if (!line.options.query.empty()) {
        std::cout << "satisfying " << again.satisfying << "\n";
      }
    }
    if (line.stats) {
      const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
      std::cerr << "time " << seconds.count() << " s\n"
                << "peak resident " << peakResidentKilobytes() << " kB\n"
                << "bytes per stored state " << bytesPerStoredState(explorer.store(), result.stored)
                << "\n"
                << "peak stored entries " << result.peakStored << "\n";
    }
  } catch (const CannotEvaluateExpression &e) {
    model.parsed->addError(static_cast<std::uint32_t>(e.getPosition().start),
                           static_cast<std::uint32_t>(e.getPosition().end), e.what(),
                           e.getContext());
    printReports("error", model.parsed->getErrors(), document);
    return 2;
  } catch (const InitialStateUndefinedException &) {
    std::cout << "error: $The_initial_state_is_undefined\n";
    return 1;
  } catch (const ExploreRefusal &e) {
    std::cout << "error: " << e.what() << "\n";
    return 1;
  } catch (const KarvelException &e) {
    std::cout << "error: " << e.what() << "\n";
    return 1;
  } catch (const std::bad_alloc &) {
    std::cout << "error: $memory_exhausted\n";
    return 1;
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  const CommandLine line = parse(argc, argv);
  std::ifstream in(line.file, std::ios::binary);
  if (!in) {
    std::cerr << "model-explore: cannot open " << line.file << "\n";
    return 3;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const std::string document = text.str();

  model_tools::ProcessTables tables;
  LoadedModel model;
  model.parsed = std::make_unique<VEXA::TimedAutomataSystem>();
  try {
    if (VEXA::parseXMLBuffer(document.c_str(), model.parsed.get(), line.newSyntax) != 0) {
      std::cerr << "model-explore: " << line.file << " is no XML document\n";
      return 3;
    }
  } catch (const std::exception &e) {
    std::cerr << "model-explore: " << e.what() << "\n";
    return 3;
  }
  if (model.parsed->hasErrors()) {
    printReports("error", model.parsed->getErrors(), document);
    printReports("warning", model.parsed->getWarnings(), document);
    return 1;
  }
  try {
    compileLoadedModel(model);
    return explore(line, model, document);
  } catch (const CompileError &e) {
    model.parsed->addError(static_cast<std::uint32_t>(e.getPosition().start),
                           static_cast<std::uint32_t>(e.getPosition().end), e.what());
    printReports("error", model.parsed->getErrors(), document);
    return 1;
  } catch (const std::exception &e) {
    std::cerr << "model-explore: " << e.what() << "\n";
    return 3;
  }
}
