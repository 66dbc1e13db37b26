// System-level declarations and scenario elements: channel priorities, IO declarations and the
// synchronisation kind they settle, progress measures, Gantt charts, and the messages,
// conditions and updates of a scenario chart; and a model in which every kind of element is
// missing or ill-typed, which is reported and never read through.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vexa/builders/system_builder.h"
#include "vexa/parser/parser.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"
#include "vexa/typechecker/type_checker.h"

namespace {

using namespace VEXA;
using Lines = std::vector<std::string>;

/// A text model built and, after a clean build, checked.
struct Checked {
  std::string text;
  std::unique_ptr<TimedAutomataSystem> system = std::make_unique<TimedAutomataSystem>();
  std::unique_ptr<TypeChecker> checker;

  /// Errors as "message: quoted text", the text being what the report's range covers, or
  /// "<whole model>" for a report without a position.
  Lines errors() const {
    Lines out;
    for (const VEXA::error_t &e : system->getErrors()) {
      std::string covered = "<whole model>";
      if (e.endPosition != static_cast<std::uint32_t>(position_t::noEnd)) {
        // Positions count over every text parsed so far; the index entry maps them back.
        std::uint32_t from = e.start.offset + (e.startPosition - e.start.position);
        covered = text.substr(from, e.endPosition - e.startPosition);
      }
      out.push_back(e.message + ": " + covered);
    }
    return out;
  }
};

Checked check(const std::string &text) {
  Checked c;
  c.text = text;
  {
    SystemBuilder builder(c.system.get());
    parseTextModelBuffer(text.c_str(), &builder, true);
  }
  for (const VEXA::error_t &e : c.system->getErrors()) {
    ADD_FAILURE() << "build error " << e << " in\n" << text;
  }
  if (!c.system->hasErrors()) {
    c.checker = std::make_unique<TypeChecker>(c.system.get(), false);
    c.system->accept(*c.checker);
  }
  return c;
}

/// Globals and `declarations`, one process M whose edges are given, the system line, then
/// `tail`.
std::string model(const std::string &transitions, const std::string &tail,
                  const std::string &declarations = "") {
  return "clock x; int i; double d; const int K = 1; chan c, e, d2[3];\n" + declarations +
         "\nprocess M() { state A, B; init A;" +
         (transitions.empty() ? std::string() : " trans " + transitions + ";") + " }\nsystem M;\n" +
         tail;
}

TEST(ChannelPriorities, ChannelsWithConstantIndices) {
  struct Case {
    const char *line;
    Lines errors;
  };
  const Case cases[] = {
      {"chan priority c < d2[2];", {}},
      {"chan priority default < c, d2[K + 1];", {}},
      {"chan priority c < d2;", {}},
      {"chan priority c < d2[i];", {"$Must_be_computable_at_compile_time: i"}},
      {"chan priority c < i;", {"$Channel_expected: i"}},
      {"chan priority x, c;", {"$Channel_expected: x"}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.line);
    Checked c = check(model("", "", k.line));
    EXPECT_EQ(c.errors(), k.errors);
  }
}

TEST(IODeclarations, SettleTheSynchronisationKind) {
  struct Case {
    const char *name;
    const char *transitions;
    const char *io;
    Lines errors;
    std::int32_t mode;
  };
  const Case cases[] = {
      {"inputs after input/output edges",
       "A -> B { sync c!; }, B -> A { sync e?; }",
       "IO M { c?, e! }",
       {},
       1},
      {"CSP channels after input/output edges",
       "A -> B { sync c!; }",
       "IO M { c?, e }",
       {"$CSP_and_IO_synchronisations_cannot_be_mixed: <whole model>"},
       -1},
      {"inputs after CSP edges",
       "A -> B { sync c; }",
       "IO M { e? }",
       {"$CSP_and_IO_synchronisations_cannot_be_mixed: <whole model>"},
       -1},
      {"CSP channels after CSP edges", "A -> B { sync c; }", "IO M { e }", {}, 2},
      {"both kinds in an unsynchronised model",
       "",
       "IO M { c?, e }",
       {"$CSP_and_IO_synchronisations_cannot_be_mixed: <whole model>"},
       -1},
      {"inputs in an unsynchronised model", "", "IO M { c? }", {}, 1},
      {"CSP in an unsynchronised model", "", "IO M { c }", {}, 2},
      {"already mixed",
       "A -> B { sync c!; }, B -> A { sync e; }",
       "IO M { c? }",
       {"$CSP_and_IO_synchronisations_cannot_be_mixed: e",
        "$CSP_and_IO_synchronisations_cannot_be_mixed: <whole model>"},
       -1},
      {"channel indices",
       "",
       "IO M { d2[K]?, d2[i]! }",
       {"$Must_be_computable_at_compile_time: i"},
       1},
      {"a non-channel input", "", "IO M { i? }", {"$Channel_expected: i"}, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Checked c = check(model(k.transitions, k.io));
    EXPECT_EQ(c.errors(), k.errors);
    ASSERT_TRUE(c.checker);
    EXPECT_EQ(c.checker->getSyncMode(), k.mode);
    EXPECT_EQ(c.system->getSyncMode(), k.mode) << "the IO declaration carries it into the model";
  }
}

TEST(IODeclarations, ParametersAreConstantIntegers) {
  // The text form declares its parameters by name; the records also take expressions, which is
  // what is judged here.
  struct Case {
    const char *name;
    const char *global; ///< the parameter names this global, or else is `value`
    double value;
    Lines errors;
  };
  const Case cases[] = {
      {"an integer", nullptr, 2, {}},
      {"a constant", "K", 0, {}},
      {"a double", nullptr, 1.5, {"$Integer_expected"}},
      {"a variable", "i", 0, {"$Must_be_computable_at_compile_time"}},
      {"a clock", "x", 0, {"$Integer_expected"}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    TimedAutomataSystem system;
    const std::string text = model("", "");
    {
      SystemBuilder builder(&system);
      parseTextModelBuffer(text.c_str(), &builder, true);
    }
    ASSERT_FALSE(system.hasErrors());
    expression_t param;
    if (k.global != nullptr) {
      symbol_t symbol;
      ASSERT_TRUE(system.getGlobals().frame.resolve(k.global, symbol));
      param = expression_t::createIdentifier(symbol);
    } else if (k.value == static_cast<std::int32_t>(k.value)) {
      param = expression_t::createConstant(static_cast<std::int32_t>(k.value));
    } else {
      param = expression_t::createDouble(k.value);
    }
    iodecl_t *io = system.addIODecl();
    io->instanceName = "M";
    io->param.push_back(param);
    TypeChecker checker(&system);
    system.accept(checker);
    Lines errors;
    for (const VEXA::error_t &e : system.getErrors()) {
      errors.push_back(e.message);
    }
    EXPECT_EQ(errors, k.errors);
    EXPECT_EQ(checker.getSyncMode(), 0) << "no channels, no kind";
  }
}

TEST(ProgressAndGantt, ValuesAndConditions) {
  struct Case {
    const char *tail;
    Lines errors;
  };
  const Case cases[] = {
      {"progress { i; i > 0 : K; }", {}},
      {"progress { d; }", {"$Progress_measure_must_evaluate_to_a_value: d"}},
      {"progress { d > 1.0 : i; }", {}},
      {"progress { x : i; }", {"$Progress_guard_must_evaluate_to_a_boolean: x"}},
      {"gantt { G(k : int[0,2]) : x > 2 -> 1, for (j : int[0,1]) i == j -> j; }", {}},
      {"gantt { G : i > 0 -> d; }", {"$Integer_expected: d"}},
      {"gantt { G : d -> 1; }", {"$Boolean_expected: d"}},
      {"gantt { G : x > 1 || x < 0 -> i; }", {}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.tail);
    Checked c = check(model("", k.tail));
    EXPECT_EQ(c.errors(), k.errors);
  }
}

/// A scenario chart with the given message, condition and update labels.
std::string chart(const std::string &message, const std::string &condition,
                  const std::string &update) {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>int v; clock x; chan req;</declaration>
  <template><name>Client</name><location id="c0"><name>Idle</name></location><init ref="c0"/>
  </template>
  <lsc>
    <name>Chart</name><type>Universal</type><mode>invariant</mode>
    <instance id="i0"><name>Client</name></instance>
    <instance id="i1"><name>Server</name></instance>
    <message><source ref="i0"/><target ref="i1"/><lsclocation>0</lsclocation><label kind="message">)" +
         message + R"(</label></message>
    <condition><anchor instanceid="i0"/><lsclocation>1</lsclocation><temperature>cold</temperature><label kind="condition">)" +
         condition + R"(</label></condition>
    <update><anchor instanceid="i1"/><lsclocation>2</lsclocation><label kind="update">)" +
         update + R"(</label></update>
  </lsc>
  <system>Server = Client();
system Client, Server;</system>
</nta>)";
}

TEST(ScenarioElements, MessagesConditionsAndUpdates) {
  struct Case {
    const char *message;
    const char *condition;
    const char *update;
    Lines errors;
    Lines warnings;
  };
  const Case cases[] = {
      {"req", "x &gt; 2", "v = 1", {}, {}},
      {"v", "v == 0", "v = 1", {"$Channel_expected"}, {}},
      {"req", "v = 2", "v = 1", {"$Condition_must_be_side-effect_free"}, {}},
      {"req",
       "x &gt; 1 || x &lt; 0",
       "v = 1",
       {"$Expression_of_type (constraint) $cannot_be_used_as_a_condition"},
       {}},
      {"req", "v == 0", "v + 1", {}, {"$Expression_does_not_have_any_effect"}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.message) + " / " + k.condition + " / " + k.update);
    TimedAutomataSystem system;
    ASSERT_EQ(parseXMLBuffer(chart(k.message, k.condition, k.update).c_str(), &system, true), 0);
    Lines errors, warnings;
    for (const VEXA::error_t &e : system.getErrors()) {
      errors.push_back(e.message);
    }
    for (const VEXA::error_t &e : system.getWarnings()) {
      warnings.push_back(e.message);
    }
    EXPECT_EQ(errors, k.errors);
    EXPECT_EQ(warnings, k.warnings);
  }
}

/// Every kind of element absent or ill-typed in one model: empty labels, a synchronisation on a
/// non-channel, an edge into a branch point, an empty priority list, IO and progress lines over
/// the wrong types, and a chart whose labels are empty. Each is reported where it applies and
/// nothing absent is read.
TEST(BadInput, EveryElementMissingOrIllTyped) {
  const std::string text = "clock x; int i; double d; broadcast chan bc;\n"
                           "process M(int &r) { state A { x <= 2 }, B { }; branch Q; init A;\n"
                           "  trans A -> Q { guard ; sync bc?; }, Q -> B [1], Q -> A [d],\n"
                           "        B -> A { sync i; assign ; }; }\n"
                           "N = M(i + 1);\n"
                           "system N;\n"
                           "IO N { }\n"
                           "progress { i : ; }\n"
                           "gantt { G : -> ; }\n";
  TimedAutomataSystem system;
  {
    SystemBuilder builder(&system);
    parseTextModelBuffer(text.c_str(), &builder, true);
  }
  // The syntax errors cut the system-level lines short: records with nothing in them stand in.
  declarations_t &globals = system.getGlobals();
  system.beginChanPriority(expression_t());
  system.addChanPriority('<', expression_t());
  iodecl_t *io = system.addIODecl();
  io->param.push_back(expression_t());
  io->inputs.push_back(expression_t());
  system.addProgressMeasure(&globals, expression_t(), expression_t());
  gantt_t gantt;
  gantt.name = "G";
  gantt.parameters = frame_t::createFrame();
  gantt.mapping.emplace_back();
  gantt.mapping.back().parameters = frame_t::createFrame();
  system.addGantt(&globals, gantt);
  // Whatever the builder refused, the checker must cope with what is left.
  TypeChecker checker(&system, true);
  system.accept(checker);
  Lines errors;
  for (const VEXA::error_t &e : system.getErrors()) {
    if (e.message.rfind("$syntax_error", 0) != 0) {
      errors.push_back(e.message);
    }
  }
  EXPECT_EQ(errors, (Lines{"$Expression_of_type (double) $cannot_be_used_as_a_probability",
                           "$Channel_expected", "$CSP_and_IO_synchronisations_cannot_be_mixed",
                           "$Incompatible_argument",
                           // The model was mixed before its IO declaration came.
                           "$CSP_and_IO_synchronisations_cannot_be_mixed",
                           "$Progress_measure_must_evaluate_to_a_value", "$Boolean_expected",
                           "$Integer_expected"}));
  EXPECT_EQ(checker.getSyncMode(), -1);

  // The chart with every label left empty.
  std::string empty = chart("", "", "");
  TimedAutomataSystem scenario;
  ASSERT_EQ(parseXMLBuffer(empty.c_str(), &scenario, true), 0);
}

TEST(ExampleModels, CheckWithoutErrors) {
  const std::filesystem::path folder = std::filesystem::path(KARVEL_SOURCE_DIR) / "examples";
  if (!std::filesystem::is_directory(folder)) {
    GTEST_SKIP() << "no example models";
  }
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".xml") {
      continue;
    }
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream document;
    document << in.rdbuf();
    TimedAutomataSystem system;
    ASSERT_EQ(parseXMLBuffer(document.str().c_str(), &system, true), 0);
    for (const VEXA::error_t &e : system.getErrors()) {
      ADD_FAILURE() << e;
    }
  }
}

} // namespace
