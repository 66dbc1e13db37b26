/*
 * Checks the model container: global declarations, templates, instances, processes, priorities,
 * error positions, the visitor walk and the text form. Tests build a model through the system's
 * add functions, which enter a symbol in a frame and store a record that the symbol's data points
 * to. Because of these pointers, many checks compare addresses, and a process must be looked up in
 * the system's own list, not through the instance it came from. Adding a duplicate name throws
 * after the new declaration has been stored, so state is inspected after the exception as well.
 */
#include "vexa/exceptions.h"
#include "vexa/fixtures/model_fixture.h"
#include "vexa/system.h"
#include "vexa/system_visitor.h"

#include <gtest/gtest.h>
#include <type_traits>

namespace {
using namespace vexa_test;

static_assert(!std::is_copy_constructible_v<TimedAutomataSystem>,
              "a parsed model owns records that symbols point into: it must not be copied");

// Each call creates a fresh frame without a parent, so templates built from separate calls do not
// share parameter symbols.
frame_t params(std::initializer_list<const char *> names) {
  frame_t f = frame_t::createFrame();
  for (const char *n : names) {
    f.addSymbol(n, intType());
  }
  return f;
}

// Turns the outcome of a call into text, so a missing exception shows up as a readable mismatch.
// Another exception type passes through. Whatever f changed before throwing remains for the caller
// to inspect.
template <typename F> std::string duplicateMessage(F f) {
  try {
    f();
  } catch (const TypeException &e) {
    return e.what();
  }
  return "no exception";
}

TEST(System, NewSystemHoldsOnlyTheGlobalClock) {
  TimedAutomataSystem system;
  declarations_t &globals = system.getGlobals();
  // The clock is created with the system and takes index 0, so the first global a test adds lands
  // at index 1.
  ASSERT_EQ(globals.variables.size(), 1u);
  EXPECT_EQ(globals.variables.front().uid.getName(), "t(0)");
  EXPECT_TRUE(globals.variables.front().uid.getType().is(CLOCK));
  EXPECT_EQ(globals.frame.getSize(), 1u);
  EXPECT_FALSE(globals.frame.hasParent());
  EXPECT_FALSE(system.hasErrors());
  EXPECT_FALSE(system.hasWarnings());
  EXPECT_FALSE(system.hasPriorityDeclaration());
  EXPECT_FALSE(system.hasStrictInvariants());
  EXPECT_FALSE(system.hasStopWatch());
  EXPECT_FALSE(system.hasStrictLowerBoundOnControllableEdges());
  EXPECT_FALSE(system.hasClockGuardOnUrgentEdge());
  EXPECT_FALSE(system.hasClockGuardOnBroadcastReceiver());
  EXPECT_FALSE(system.isScenarioTranslated());
  EXPECT_EQ(system.getProcPriority("P"), 0);
  EXPECT_TRUE(system.getTemplates().empty());
  EXPECT_TRUE(system.getProcesses().empty());
}

TEST(System, DuplicateGlobalsThrowAndKeepBothDeclarations) {
  TimedAutomataSystem system;
  declarations_t *g = &system.getGlobals();
  system.addVariable(g, intType(), "x", num(1));
  std::string message = duplicateMessage([&] { system.addVariable(g, intType(), "x", num(2)); });
  EXPECT_EQ(message, "$Duplicate_definition_of x");
  // The three entries are the clock and both declarations of x. The name resolves to the newer
  // one, at index 2.
  EXPECT_EQ(g->variables.size(), 3u);
  EXPECT_TRUE(g->variables.back().expr.empty()); // the initialiser was not set
  EXPECT_EQ(g->frame.getSize(), 3u);
  EXPECT_EQ(g->frame.getIndexOf("x"), 2);
}

TEST(System, FlagsAndPriorities) {
  TimedAutomataSystem system;
  // Zero is also what an unknown process reports, so setting it does not count as declaring a
  // priority; setting 1 does.
  system.setProcPriority("P", 0);
  EXPECT_FALSE(system.hasPriorityDeclaration());
  system.setProcPriority("P", 1);
  EXPECT_TRUE(system.hasPriorityDeclaration());
  EXPECT_EQ(system.getProcPriority("P"), 1);

  TimedAutomataSystem other;
  // An empty head stands for the default priority and prints as such. The entries that follow are
  // appended to the line opened here, so this call has to come first.
  other.beginChanPriority(expression_t());
  EXPECT_TRUE(other.hasPriorityDeclaration());
  Scope s;
  other.addChanPriority('<', s.id("a"));
  other.addChanPriority(',', s.id("b"));
  const chan_priority_t &line = other.getChanPriorities().front();
  EXPECT_TRUE(line.head.empty());
  ASSERT_EQ(line.tail.size(), 2u);
  EXPECT_EQ(line.tail.front().first, '<');
  EXPECT_EQ(line.toString(), "chan priority default < a, b");

  chan_priority_t named;
  named.head = s.id("a");
  // Each separator is stored with the channel that follows it, so the comma belongs to b and the
  // less-than sign to c.
  named.tail.emplace_back(',', s.id("b"));
  named.tail.emplace_back('<', s.id("c"));
  EXPECT_EQ(named.toString(), "chan priority a, b < c");

  // The three flags are raised separately, and the broadcast receiver flag, which is not recorded
  // here, must stay down.
  system.recordStrictInvariant();
  system.recordStopWatch();
  system.recordClockGuardOnUrgentEdge();
  EXPECT_TRUE(system.hasStrictInvariants());
  EXPECT_TRUE(system.hasStopWatch());
  EXPECT_TRUE(system.hasClockGuardOnUrgentEdge());
  EXPECT_FALSE(system.hasClockGuardOnBroadcastReceiver());
}

TEST(System, InstancesBindParametersInOrder) {
  TimedAutomataSystem system;
  template_t &t = system.addTemplate("P", params({"x", "y"}));
  // A template is also an instance of itself: templ points back to it and both of its parameters
  // are unbound.
  EXPECT_EQ(t.templ, &t);
  EXPECT_EQ(t.unbound, 2u);
  EXPECT_EQ(t.frame.getParent(), system.getGlobals().frame);
  EXPECT_EQ(t.frame.getIndexOf("y"), 1);
  EXPECT_TRUE(t.uid.getType().is(INSTANCE));

  // The new parameter z comes first, followed by the template's x and y. The single argument binds
  // x, the first template parameter, giving the mapping x = 3. unbound counts the parameters
  // introduced here, which is 1 for z.
  instance_t &inst = system.addInstance("Q", t, params({"z"}), {num(3)});
  ASSERT_EQ(inst.parameters.getSize(), 3u);
  EXPECT_EQ(inst.parameters[0].getName(), "z");
  EXPECT_EQ(inst.parameters[1].getName(), "x");
  EXPECT_EQ(inst.parameters[2].getName(), "y");
  EXPECT_EQ(inst.unbound, 1u);
  EXPECT_EQ(inst.arguments, 1u);
  EXPECT_EQ(inst.templ, &t);
  ASSERT_EQ(inst.mapping.size(), 1u);
  EXPECT_EQ(inst.mapping.begin()->first, t.parameters[0]);
  EXPECT_EQ(inst.mappingToString(), "x = 3\n");
  EXPECT_EQ(inst.writeParameters(), "int z, int x, int y");
  EXPECT_EQ(inst.writeArguments(), "3");

  system.addProcess(inst);
  // The system stores its own copy of the instance with a new symbol, whose data points at that
  // copy. Code that follows a process symbol therefore reaches this record, not inst. The open
  // parameter z makes it a process set.
  instance_t &process = system.getProcesses().back();
  EXPECT_EQ(process.uid.getType().getKind(), PROCESS_SET);
  EXPECT_EQ(process.uid.getData(), &process);
  EXPECT_NE(process.uid, inst.uid);
}

TEST(System, FullyBoundProcessHasAProcessType) {
  TimedAutomataSystem system;
  template_t &t = system.addTemplate("P", params({"x"}));
  system.addVariable(&t, intType(), "local", expression_t());
  instance_t &inst = system.addInstance("Q", t, frame_t::createFrame(), {num(1)});
  system.addProcess(inst);
  instance_t &process = system.getProcesses().back();
  type_t type = process.uid.getType();
  // With x bound nothing is left open, so the type is a single process. Its fields are the
  // parameter x and then the template's variable local.
  EXPECT_EQ(type.getKind(), PROCESS);
  ASSERT_EQ(type.size(), 2u);
  EXPECT_EQ(type.getLabel(0), "x");
  EXPECT_EQ(type.getLabel(1), "local");
  EXPECT_EQ(process.uid.getData(), &process);

  // The symbol is copied out first because removal destroys the record that process refers to.
  // Afterwards the symbol must be gone from the global frame as well as from the process list.
  symbol_t uid = process.uid;
  system.removeProcess(uid);
  EXPECT_TRUE(system.getProcesses().empty());
  EXPECT_EQ(system.getGlobals().frame.getIndexOf(uid), -1);
}

TEST(System, DynamicTemplatesInDeclarationOrder) {
  TimedAutomataSystem system;
  template_t &a = system.addDynamicTemplate("A", params({}));
  // Asking for the list before B exists makes sure that an earlier answer does not hide templates
  // added later.
  EXPECT_EQ(system.getDynamicTemplates().size(), 1u);
  template_t &b = system.addDynamicTemplate("B", params({"n"}));
  const std::vector<template_t *> &all = system.getDynamicTemplates();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], &a);
  EXPECT_EQ(all[1], &b);
  // The index counts from zero in order of declaration, matching the position in the list.
  EXPECT_EQ(b.dynamicIndex, 1);
  EXPECT_TRUE(b.dynamic);
  EXPECT_FALSE(b.isDefined);
  EXPECT_EQ(system.getDynamicTemplate("B"), &b);
  EXPECT_EQ(system.getDynamicTemplate("C"), nullptr);
}

TEST(System, ErrorsResolveTheirPositions) {
  TimedAutomataSystem system;
  // Without a recorded position an error cannot be mapped to a line, so adding one throws.
  // Positions have to be registered before errors.
  EXPECT_THROW(system.addError(0, 1, "$x"), std::logic_error);
  system.addPosition(0, 0, 1, "P");
  system.addPosition(20, 20, 3, "P");
  system.addError(27, 31, "$syntax_error", "ctx");
  system.addWarning(0, position_t::noEnd, "$w");
  ASSERT_TRUE(system.hasErrors());
  const VEXA::error_t &e = system.getErrors().front();
  EXPECT_EQ(e.toString(), "$syntax_error in P at line 3 column 7 to line 3 column 11");
  EXPECT_EQ(e.context, "ctx");
  EXPECT_EQ(system.getWarnings().front().context, "");
  EXPECT_EQ(system.getWarnings().front().end.line, 3u);
  system.clearErrors();
  system.clearWarnings();
  EXPECT_FALSE(system.hasErrors());
  EXPECT_FALSE(system.hasWarnings());
}

TEST(Template, LocationsBranchpointsAndEdges) {
  TimedAutomataSystem system;
  template_t &t = system.addTemplate("P", params({}));
  system.addVariable(&t, intType(), "x", expression_t());
  // Locations and branchpoints are numbered separately, so the first of each gets 0.
  location_t &a = t.addLocation("A", expression_t(), expression_t());
  branchpoint_t &bp = t.addBranchpoint("B");
  EXPECT_EQ(a.locNr, 0);
  EXPECT_EQ(bp.bpNr, 0);
  EXPECT_EQ(a.uid.getData(), &a);

  // Either end of an edge may be a location or a branchpoint. The matching pointer is set from the
  // symbol and the other stays null, so code reading src has to expect null.
  edge_t &first = t.addEdge(bp.uid, a.uid, true, "act");
  EXPECT_EQ(first.nr, 0);
  EXPECT_EQ(first.src, nullptr);
  EXPECT_EQ(first.srcb, &bp);
  EXPECT_EQ(first.dst, &a);
  EXPECT_EQ(first.dstb, nullptr);
  EXPECT_TRUE(first.control);
  EXPECT_EQ(first.actname, "act");
  EXPECT_EQ(t.addEdge(a.uid, a.uid, false, "").nr, 1);

  std::string message =
      duplicateMessage([&] { t.addLocation("x", expression_t(), expression_t()); });
  EXPECT_EQ(message, "$Duplicate_definition_of x");
  EXPECT_EQ(t.locations.size(), 2u);
  symbol_t found;
  ASSERT_TRUE(t.frame.resolve("x", found));
  EXPECT_TRUE(found.getType().is(LOCATION));
  // Branchpoints share the name space of locations, so A is a duplicate here too, and the
  // branchpoint is still kept as the second one.
  EXPECT_EQ(duplicateMessage([&] { t.addBranchpoint("A"); }), "$Duplicate_definition_of A");
  EXPECT_EQ(t.branchpoints.size(), 2u);
}

TEST(Template, InvariantModeOnlyForScenarios) {
  TimedAutomataSystem system;
  template_t &ta = system.addTemplate("T", params({}), true, "", "invariant");
  template_t &lsc = system.addTemplate("S", params({}), false, "existential", "invariant");
  template_t &other = system.addTemplate("R", params({}), false, "universal", "iterative");
  // The mode text alone is not enough: T asks for invariant but is not a scenario, and R is a
  // scenario with another mode.
  EXPECT_FALSE(ta.isInvariant());
  EXPECT_TRUE(lsc.isInvariant());
  EXPECT_FALSE(other.isInvariant());
  EXPECT_TRUE(lsc.uid.getType().is(LSC_INSTANCE));
}

TEST(Declarations, AddFunctionReportsRedeclaration) {
  TimedAutomataSystem system;
  declarations_t &g = system.getGlobals();
  type_t fn = type_t::createFunction(intType(), {}, {});
  function_t *first = nullptr;
  function_t *second = nullptr;
  EXPECT_TRUE(g.addFunction(fn, "f", first));
  // The result reports the clash, yet a second function is still created and handed back, and the
  // symbol found under f points to it.
  EXPECT_FALSE(g.addFunction(fn, "f", second));
  EXPECT_NE(first, second);
  EXPECT_EQ(g.functions.size(), 2u);
  symbol_t found;
  ASSERT_TRUE(g.frame.resolve("f", found));
  EXPECT_EQ(found.getData(), second);
}

// Records the order of the visitor calls.
class Recorder : public SystemVisitor {
public:
  std::vector<std::string> calls;
  // Name of the template whose contents the walk should leave out; visitTemplateBefore answers
  // false for it.
  std::string skip;
  void visitSystemBefore(TimedAutomataSystem *) override { calls.push_back("before"); }
  void visitSystemAfter(TimedAutomataSystem *) override { calls.push_back("after"); }
  void visitVariable(variable_t &v) override { calls.push_back("var " + v.uid.getName()); }
  bool visitTemplateBefore(template_t &t) override {
    calls.push_back("template " + t.uid.getName());
    return t.uid.getName() != skip;
  }
  void visitTemplateAfter(template_t &t) override { calls.push_back("end " + t.uid.getName()); }
  void visitLocation(location_t &l) override { calls.push_back("loc " + l.uid.getName()); }
  void visitEdge(edge_t &e) override { calls.push_back("edge " + std::to_string(e.nr)); }
  void visitInstance(instance_t &i) override { calls.push_back("inst " + i.uid.getName()); }
  void visitProcess(instance_t &i) override { calls.push_back("proc " + i.uid.getName()); }
  void visitFunction(function_t &f) override { calls.push_back("fun " + f.uid.getName()); }
  void visitTypeDef(symbol_t s) override { calls.push_back("typedef " + s.getName()); }
  void visitProgressMeasure(progress_t &) override { calls.push_back("progress"); }
};

TEST(SystemVisitor, WalksInModelOrder) {
  TimedAutomataSystem system;
  declarations_t *g = &system.getGlobals();
  system.addVariable(g, type_t::createTypeDef("T", intType()), "T", expression_t());
  // Index 0 is the global clock, so 1 is the symbol just added for T. With its data cleared it has
  // no variable record, and the walk is expected to report a type definition.
  g->frame.getSymbol(1).setData(nullptr);
  // An array of records must still be reported as an ordinary variable, with no separate call for
  // the field.
  type_t records = type_t::createArray(type_t::createRecord({intType()}, {"f"}), intType());
  system.addVariable(g, records, "rs", expression_t());
  function_t *f = nullptr;
  g->addFunction(type_t::createFunction(intType(), {}, {}), "f", f);

  template_t &p = system.addTemplate("P", params({"n"}));
  system.addVariable(&p, intType(), "local", expression_t());
  location_t &a = p.addLocation("A", expression_t(), expression_t());
  p.addEdge(a.uid, a.uid, false, "");
  template_t &q = system.addTemplate("Q", params({}));
  q.addLocation("B", expression_t(), expression_t());
  system.addInstance("I", p, frame_t::createFrame(), {num(1)});
  system.addProcess(system.addInstance("J", p, frame_t::createFrame(), {num(2)}));
  system.addProgressMeasure(g, expression_t(), num(1));

  Recorder r;
  r.skip = "Q";
  system.accept(r);
  const std::vector<std::string> expected = {
      "before",    "var t(0)", "typedef T", "var rs", "fun f",      "template P",
      "var local", "loc A",    "edge 0",    "end P",  "template Q", "inst P",
      "inst Q",    "inst I",   "inst J",    "proc J", "progress",   "after"};
  EXPECT_EQ(r.calls, expected);
}

TEST(ModelText, EdgesVariablesAndFunctions) {
  Scope s;
  TimedAutomataSystem system;
  template_t &t = system.addTemplate("P", params({}));
  location_t &a = t.addLocation("A", bin(LE, s.id("x"), num(5)), expression_t());
  location_t &b = t.addLocation("B", expression_t(), expression_t());
  edge_t &e = t.addEdge(a.uid, b.uid, false, "");
  e.guard = bin(GT, s.id("x"), num(2));
  e.sync = expression_t::createSync(s.id("a"), SYNC_BANG);
  e.assign = bin(ASSIGN, s.id("x"), num(0));
  // The empty invariant of B leaves nothing after the comma. Guard, synchronisation and assignment
  // follow on an indented line, separated by commas.
  EXPECT_EQ(e.toString(), "EDGE (LOCATION (A, x <= 5) LOCATION (B, ))\n\tx > 2, a!, x = 0");

  // A range from -32767 to 32767 prints as plain int, without its bounds.
  type_t plain = type_t::createRange(intType(), num(-32767), num(32767));
  // The index type runs from 0 to 5 - 1, and the text shows the element count 5 instead of the
  // upper bound.
  type_t five = type_t::createArray(
      plain, type_t::createRange(intType(), num(0), bin(MINUS, num(5), num(1))));
  variable_t *arr = system.addVariable(&t, five, "a", expression_t());
  EXPECT_EQ(arr->toString(), "int a[5]");
  variable_t *init = system.addVariable(&t, plain, "n", num(3));
  EXPECT_EQ(init->toString(), "int n = 3");

  type_t fn = type_t::createFunction(plain, {plain, type_t::createPrimitive(BOOL)}, {"a", "b"});
  function_t *f = nullptr;
  t.addFunction(fn, "f", f);
  // Adding the function creates a record through f, and the body is attached afterwards; the text
  // then joins the signature with the block's own output.
  f->body = std::make_unique<BlockStatement>(frame_t::createFrame());
  f->body->push(std::make_unique<ReturnStatement>(s.id("a")));
  EXPECT_EQ(f->toString(), "int f(int a, bool b)\n{\n    return a;\n}");

  type_t constInt = type_t::createPrefix(CONSTANT, plain);
  // K is added last but printed first, since the text groups declarations by constants, variables
  // and functions and not by order of creation.
  system.addVariable(&t, constInt, "K", num(4));
  EXPECT_EQ(t.toString(), "// constants\nconst int K = 4;\n\n\n"
                          "// variables\nint a[5];\nint n = 3;\n\n"
                          "// functions\nint f(int a, bool b)\n{\n    return a;\n}\n\n");
  // The global clock does not appear in the text, so an otherwise empty system prints just the
  // constants heading.
  EXPECT_EQ(system.getGlobals().toString(true), "// constants\n\n\n\n");
}

} // namespace
