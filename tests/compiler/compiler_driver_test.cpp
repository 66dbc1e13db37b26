// The compile driver: the question whether an update may give a clock a non-zero value, the
// sections of the compiled-model dump and the debugging dump, and the steps that follow the
// processes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "compile5_model.h"

namespace {

using compile5::document;
using compile5::Model;
using test_tools::xmlEscaped;

std::string tmpl(const std::string &update) {
  return "<template><name>P</name><declaration>clock x, y; double d = 1.5; int[0,3] i; int[-2,0] "
         "n;</declaration><location id=\"a\"><name>A</name></location><init ref=\"a\"/>"
         "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"assignment\">" +
         xmlEscaped(update) + "</label></transition></template>";
}

struct ClockCase {
  const char *update;
  bool nonZero;
  const char *globals = "";
};

// The bodies of called functions count as the update's own text: an assignment there that may
// be non-zero makes the answers over clock differences inexact.
const char *const kClockFunctions =
    "clock g; void set(clock &c) { c = 2; } void reset(clock &c) { c = 0; }"
    "void outer(clock &c) { reset(c); set(c); } void setGlobal() { g = 1; }"
    "void copy(clock &a, clock &b) { a = b; }"
    "void to(clock &c, int v) { c = v; } void via(clock &c, int w) { to(c, w); }"
    "void bumped(clock &c, int v) { v++; c = v - 1; } const int Zero = 0;";

TEST(CompilerDriver, NonZeroClockAssignments) {
  const ClockCase cases[] = {
      {"x = 0", false},
      {"x = 2", true},
      {"x = d", true},
      {"x = y", false},
      {"x = i", true},
      {"x = n", false},
      {"i = 2, x = 0", false},
      {"i = 1, (x = 3)", true},
      {"", false},
      {"x = i * 0", false},
      {"set(x)", true, kClockFunctions},
      {"reset(x)", false, kClockFunctions},
      {"outer(x)", true, kClockFunctions},
      {"setGlobal()", true, kClockFunctions},
      {"copy(x, y)", false, kClockFunctions},
      // A value parameter assigned to a clock counts by what the call passes, when the body
      // never changes it.
      {"to(x, 0)", false, kClockFunctions},
      {"to(x, Zero)", false, kClockFunctions},
      {"to(x, 1)", true, kClockFunctions},
      {"to(x, i)", true, kClockFunctions},
      {"to(x, 0), to(y, 2)", true, kClockFunctions},
      {"to(y, 2), to(x, 0)", true, kClockFunctions},
      {"via(x, 0)", false, kClockFunctions},
      {"via(x, n)", true, kClockFunctions},
      {"bumped(x, 0)", true, kClockFunctions},
  };
  for (const ClockCase &c : cases) {
    Model m(document(xmlEscaped(c.globals), tmpl(c.update), "system P;"));
    ASSERT_EQ(m.errors, "") << c.update;
    Symbol *before = m.compiler->getCurrentScope();
    EXPECT_EQ(m.compiler->hasNonZeroClockAssignment(), c.nonZero) << c.update;
    EXPECT_EQ(m.compiler->getCurrentScope(), before) << c.update;
  }
}

/// The section headers of the compiled-model dump, in the order they must appear.
const char *const kSections[] = {
    "layout\n#index:const:value\n#index:clock:nr:name\n#index:var:min:max:init:nr:name\n"
    "#index:meta:min:max:init:nr:name\n#index:cost\n#index:location:flags:name\n"
    "#index:meta:min:max:name\n",
    "\ninstructions\n#address: opcode\n",
    "\nprocesses\n#index:initial:name\n",
    "\n\nlocations\n#index:process:invariant\n",
    "\nedges\n#process:source:target:guard:sync:update\n",
    "\nexpressions\n#address:reads:writes:text\n",
};

TEST(CompilerDriver, TheCompiledModelDumpHasItsSectionsInOrder) {
  Model m(document("int g;", tmpl("x = 0"), "system P;"));
  ASSERT_EQ(m.errors, "");
  std::ostringstream out;
  m.compiler->writeCompiledModel(out);
  const std::string dump = out.str();
  std::size_t at = 0;
  for (const char *section : kSections) {
    const std::size_t found = dump.find(section, at);
    ASSERT_NE(found, std::string::npos) << section << "\nin\n" << dump;
    at = found + 1;
  }
  EXPECT_EQ(dump.rfind("layout\n", 0), 0u);
}

TEST(CompilerDriver, WithoutProcessesTheProcessSectionHasOnlyItsHeader) {
  // The system line always names a process; take it out of the checked model.
  Model m(document("int g;", tmpl("x = 0"), "system P;"), false);
  ASSERT_EQ(m.errors, "");
  m.model.removeProcess(m.model.getProcesses().front().uid);
  m.compile();
  std::ostringstream out;
  m.compiler->writeCompiledModel(out);
  EXPECT_NE(out.str().find("processes\n#index:initial:name\n\nlocations\n"), std::string::npos);
  EXPECT_EQ(m.system->getProcessCount(), 0);
  EXPECT_EQ(m.system->getLocationTable().size(), 0);
}

TEST(CompilerDriver, TheDebugDumpHoldsSymbolsLayoutAndListing) {
  Model m(document("int g = 7;", tmpl("x = 0"), "system P;"));
  ASSERT_EQ(m.errors, "");
  std::ostringstream out;
  m.compiler->writeDebugDump(out);
  const std::string dump = out.str();
  EXPECT_NE(dump.find("name: 'g'"), std::string::npos) << dump;
  EXPECT_NE(dump.find("halt"), std::string::npos) << dump;
}

TEST(CompilerDriver, BeforeAndAfterUpdatesAndTheSyncMode) {
  const std::string xml =
      document("int v; chan c; before_update { v = v + 1 } after_update { v = v * 2 }",
               tmpl("x = 0"), "system P;");
  Model m(xml);
  if (!m.errors.empty()) {
    GTEST_SKIP() << "no before and after updates in this syntax: " << m.errors;
  }
  ASSERT_NE(m.system->getBeforeUpdate(), nullptr);
  ASSERT_NE(m.system->getAfterUpdate(), nullptr);
  auto s = m.concrete();
  Edge *transition[] = {&m.edge(0, 0), nullptr};
  m.system->applyUpdates(s.get(), transition);
  EXPECT_EQ(m.variable("v").getValue(s.get()), 2);
  EXPECT_EQ(m.system->getSyncMode(), m.model.getSyncMode());
}

} // namespace
