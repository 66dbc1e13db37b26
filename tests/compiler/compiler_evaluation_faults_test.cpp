// System-level declarations whose compile-time values cannot be evaluated: channel-priority
// items, IO channels and parameters, Gantt parameter and select bounds. Each is a compile error
// at exactly the text that failed, never a crash.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "compile5_model.h"
#include "compiler/program.h"
#include "vexa/xml/xml_reader.h"

namespace {

using compile5::Model;

/// The model text that the error's range covers, read back from the document.
std::string textAt(Model &m, const std::string &document, const CompileError &e) {
  m.model.addError(static_cast<std::uint32_t>(e.getPosition().start),
                   static_cast<std::uint32_t>(e.getPosition().end), e.what());
  const VEXA::error_t &report = m.model.getErrors().back();
  const std::string text = VEXA::getTextAtXPath(document.c_str(), report.start.path);
  const std::size_t from = report.startPosition - report.start.position + report.start.offset;
  if (from > text.size()) {
    return "(outside " + report.start.path + ")";
  }
  return text.substr(from, report.endPosition - report.startPosition);
}

struct Case {
  const char *name;
  const char *declarations; ///< after "chan a; chan d[3]; const int z = 0;"
  const char *system;       ///< after "system P;"
  const char *failing;      ///< the text the error must cover
  /// Changes the checked model before the compile: what the model text cannot say.
  std::function<void(VEXA::TimedAutomataSystem &)> edit;
};

/// Compiles the model of `c`, which must fail with a compile error at `c.failing` and, when
/// `message` is given, with that message.
void expectRefusedAt(const Case &c, const std::string &message = std::string()) {
  SCOPED_TRACE(c.name);
  const std::string document = compile5::document(
      test_tools::xmlEscaped(std::string("chan a; chan d[3]; const int z = 0; ") + c.declarations),
      "<template><name>P</name><location id=\"a\"><name>A</name></location>"
      "<init ref=\"a\"/></template>",
      test_tools::xmlEscaped(std::string("system P;\n") + c.system));
  Model m(document, false);
  ASSERT_EQ(m.errors, ""); // the checker lets it through: the compiler must refuse it
  if (c.edit) {
    c.edit(m.model);
  }
  try {
    m.compile();
    ADD_FAILURE() << "compiled";
  } catch (const CompileError &e) {
    EXPECT_EQ(textAt(m, document, e), c.failing) << e.what();
    if (!message.empty()) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

TEST(EvaluationFaults, AreCompileErrorsAtTheFailingText) {
  const Case cases[] = {
      {"a priority item past the end of its array", "chan priority a < d[3];", "", "d[3]", {}},
      {"a priority item before the start of its array",
       "chan priority d[-1] < a;",
       "",
       "d[-1]",
       {}},
      {"an IO channel past the end of its array", "", "IO P { d[3]? }", "d[3]", {}},
      // The grammar gives an IO declaration parameter declarations, never values: a value that
      // fails is put in by hand, the checked measure 1/z moving into the parameter list.
      {"an IO parameter dividing by zero", "", "IO P { a? }\nprogress { 1/z; }", "1/z",
       [](VEXA::TimedAutomataSystem &model) {
         VEXA::declarations_t &globals = model.getGlobals();
         globals.iodecl.front().param.push_back(globals.progress.front().measure);
       }},
      {"a Gantt parameter bound dividing by zero",
       "",
       "gantt { G(i : int[0,1/z]) : true -> i; }",
       "1/z",
       {}},
      {"a Gantt select bound dividing by zero",
       "",
       "gantt { G : for (j : int[0,1/z]) true -> j; }",
       "1/z",
       {}},
  };
  for (const Case &c : cases) {
    expectRefusedAt(c);
  }
}

// A value whose evaluation runs out of steps is refused at the declaration that asked for it,
// not at the loop, which may sit in a function that many declarations call.
TEST(EvaluationFaults, AnEvaluationThatDoesNotEndIsRefusedAtItsDeclaration) {
  const Case cases[] = {
      {"an initialiser calling a function that loops for ever",
       "int f() { while (true) { } return 0; } int v = f();",
       "",
       "f()",
       {}},
      {"a constant calling a function that counts through too many values",
       "int g() { for (i : int[0,2000000000]) { } return 1; } const int N = g();",
       "",
       "g()",
       {}},
  };
  for (const Case &c : cases) {
    expectRefusedAt(c, bytecode::failure::doesNotEnd(Program::kStepBudget));
  }
}

} // namespace
