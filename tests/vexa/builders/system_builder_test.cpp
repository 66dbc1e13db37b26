/*
 * Checks what a whole model becomes once it is parsed: templates with locations and edges,
 * instances, the system line, and the priority, IO, progress and gantt declarations. One test
 * compares a printed dump of a complete model, and the others look at single parts and at the
 * errors for faulty ones. Scenario charts are built in two steps, with direct callbacks for the
 * elements and parsed text for their labels, so their fixture keeps a template open between calls.
 * Many tests end by checking that one scope is left, because an element that failed must not leave
 * its own scope behind.
 */
#include "built_model.h"

#include <gtest/gtest.h>

#include <sstream>

namespace VEXA::testing {
namespace {

/// The parsed model as text: declarations, each template with its locations and edges, the
/// instances and the system line with priorities.
std::string dump(TimedAutomataSystem &system) {
  std::ostringstream out;
  // The flag differs from the one passed for templates below; the expected text in the next test
  // depends on both.
  out << "GLOBAL\n" << system.getGlobals().toString(true);
  for (template_t &t : system.getTemplates()) {
    // The parameters go into the header line, before the template's own declarations.
    out << "TEMPLATE " << t.uid.getName() << "(" << t.writeParameters() << ")\n";
    out << t.toString(false);
    for (const location_t &l : t.locations)
      out << l.toString() << (l.uid == t.init ? " init" : "") << "\n";
    for (const edge_t &e : t.edges)
      out << e.toString() << "\n";
  }
  out << "SYSTEM";
  // The priority is looked up by process name and printed after a colon, as in Q:1.
  for (instance_t &p : system.getProcesses())
    out << " " << p.uid.getName() << ":" << system.getProcPriority(p.uid.getName());
  out << "\n";
  for (const chan_priority_t &c : system.getChanPriorities())
    out << c.toString() << "\n";
  return out.str();
}

TEST(SystemBuilderModel, WholeTextModelDump) {
  // The model has a parameterised template reached through an instance, P1, and one without
  // parameters named directly on the system line.
  const std::string text = "const int N = 2;\n"
                           "int x;\n"
                           "chan a, b;\n"
                           "chan priority a < b;\n"
                           "int inc(int v) { return v + 1; }\n"
                           "process P(const int id) {\n"
                           "  clock c;\n"
                           "  state A { c <= 5 }, B;\n"
                           "  commit B;\n"
                           "  init A;\n"
                           "  trans A -> B { guard c > 1; sync a!; assign x = inc(id); },\n"
                           "        B -> A { };\n"
                           "}\n"
                           "process Q() { state S; init S; trans S -> S { sync a?; }; }\n"
                           "P1 = P(1);\n"
                           "system P1 < Q;\n";
  Built b = buildModel(text);
  ASSERT_EQ(b.result, 0);
  ASSERT_TRUE(b.errors().empty()) << b.errors()[0];
  // The text is compared exactly, blank lines included, so a change in how declarations, locations
  // or edges print shows up here. The empty edge B -> A prints as 1, , 1: a true guard, no
  // synchronisation and a true assignment. Since < raises the priority, P1 gets 0 and Q gets 1.
  EXPECT_EQ(dump(*b.system), "GLOBAL\n"
                             "// constants\n"
                             "const int N = 2;\n"
                             "\n"
                             "\n"
                             "// variables\n"
                             "int x;\n"
                             "chan a;\n"
                             "chan b;\n"
                             "\n"
                             "// functions\n"
                             "int inc(int v)\n"
                             "{\n"
                             "    return v + 1;\n"
                             "}\n"
                             "\n"
                             "TEMPLATE P(const int id)\n"
                             "// constants\n"
                             "\n"
                             "\n"
                             "// variables\n"
                             "clock c;\n"
                             "\n"
                             "LOCATION (A, c <= 5) init\n"
                             "LOCATION (B, )\n"
                             "EDGE (LOCATION (A, c <= 5) LOCATION (B, ))\n"
                             "\tc > 1, a!, x = inc(id)\n"
                             "EDGE (LOCATION (B, ) LOCATION (A, c <= 5))\n"
                             "\t1, , 1\n"
                             "TEMPLATE Q()\n"
                             "\n"
                             "\n"
                             "\n"
                             "LOCATION (S, ) init\n"
                             "EDGE (LOCATION (S, ) LOCATION (S, ))\n"
                             "\t1, a?, 1\n"
                             "SYSTEM P1:0 Q:1\n"
                             "chan priority a < b\n");
  // The dump prints B as (B, ) with no sign of its commit mark, so the mark is checked on the
  // symbol's type.
  symbol_t b_;
  ASSERT_TRUE(b.templ("P").frame.resolve("B", b_));
  EXPECT_EQ(b_.getType().getKind(), COMMITTED);
}

TEST(SystemBuilderEdges, DefaultsEndsAndFailedEdges) {
  // Of the five transitions, the first starts at a variable and the last ends at an unknown name.
  // The three between them cover a branchpoint as the target, as the source, and as both.
  const std::string text = "int v;\n"
                           "process P() {\n"
                           "  state A, B;\n"
                           "  branch X, Y;\n"
                           "  init A;\n"
                           "  trans v -> B { guard v > 1; },\n"
                           "        A -> X { }, X -> B { }, X -> Y { }, A -> nowhere { };\n"
                           "}\n"
                           "system P;\n";
  Built b = buildModel(text);
  EXPECT_EQ(b.errors(),
            (std::vector<std::string>{"$No_such_location_or_branchpoint_(source)",
                                      "$No_such_location_or_branchpoint_(destination)"}));
  // The error covers the two ends and the arrow, not the braces with the labels.
  EXPECT_EQ(rangeText(text, b.error("$No_such_location_or_branchpoint_(source)")), "v -> B");
  template_t &p = b.templ("P");
  ASSERT_EQ(p.edges.size(), 3u) << "no edge for the failed transitions";
  for (const edge_t &e : p.edges) {
    // The first transition failed but carried the guard v > 1. A true guard here shows that this
    // label was dropped and did not move on to the next edge.
    EXPECT_TRUE(e.guard.isTrue());
    EXPECT_TRUE(e.assign.isTrue());
    EXPECT_TRUE(e.prob.isTrue());
    EXPECT_TRUE(e.sync.empty());
  }
  // The edges are A -> X, X -> B and X -> Y in that order. The pointers ending in b are set for an
  // end that is a branchpoint.
  EXPECT_NE(p.edges[0].dstb, nullptr);
  EXPECT_NE(p.edges[1].srcb, nullptr);
  EXPECT_NE(p.edges[2].srcb, nullptr);
  EXPECT_NE(p.edges[2].dstb, nullptr);
  // The refused transitions had labels and braces too, and these must not leave a scope or an
  // expression behind.
  EXPECT_EQ(b.builder->scopeDepth(), 1u);
  EXPECT_EQ(b.builder->expressionDepth(), 0u);
}

TEST(SystemBuilderEdges, SelectsAndLabels) {
  Built b = buildModel("int x; chan c; int w;\n"
                       "process P() {\n"
                       "  state A; init A;\n"
                       "  trans A -> A { select i : int[0,3], x : int[0,1]; guard i > 0;"
                       " sync c!; assign w = i; },\n"
                       "        A -> A { select k : chan; },\n"
                       "        A -> A [ 4 ];\n"
                       "}\n"
                       "system P;\n");
  EXPECT_EQ(b.errors(), (std::vector<std::string>{"$Scalar_set_or_integer_expected"}));
  // The select x hides the global x. That is a warning, and the symbol is still made, as the
  // select count of 2 below shows.
  EXPECT_EQ(b.warnings(), (std::vector<std::string>{"x $shadows_a_variable"}));
  template_t &p = b.templ("P");
  // The edge with the bad select is kept; it merely has no select symbol.
  ASSERT_EQ(p.edges.size(), 3u);
  const edge_t &first = p.edges[0];
  ASSERT_EQ(first.select.getSize(), 2u);
  type_t i = first.select[0].getType();
  // The select variable is a constant whose range lies beneath: getKind gives the outer kind,
  // while is looks through it.
  EXPECT_EQ(i.getKind(), CONSTANT);
  EXPECT_TRUE(i.is(RANGE));
  EXPECT_EQ(first.guard[0].getSymbol(), first.select[0]) << "labels see the select symbols";
  EXPECT_EQ(first.sync.getKind(), SYNC);
  EXPECT_EQ(first.sync.getSync(), SYNC_BANG);
  EXPECT_EQ(first.assign.toString(), "w = i");
  EXPECT_EQ(p.edges[1].select.getSize(), 0u);
  // The number in brackets becomes the edge's weight, here without a label block.
  EXPECT_EQ(p.edges[2].prob.getValue(), 4);
}

TEST(SystemBuilderLocations, MarksAndInitialLocation) {
  struct Case {
    const char *body;
    std::vector<std::string> errors;
  };
  // Both orders of the two marks are tried and give the same single error. The location errors
  // come from names that do exist, a branchpoint and an integer variable, but are not locations.
  const Case cases[] = {
      {"state A; commit A; urgent A; init A;",
       {"$States_cannot_be_committed_and_urgent_at_the_same_time"}},
      {"state A; urgent A; commit A; init A;",
       {"$States_cannot_be_committed_and_urgent_at_the_same_time"}},
      {"state A; branch X; init X;", {"$Location_expected"}},
      {"state A; commit v; init A;", {"$Location_expected"}},
      {"state A, A; init A;", {"$Duplicate_definition_of A"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body);
    // The global v is there for the commit v case, so that the name resolves and is refused for
    // what it is.
    Built b = buildModel(std::string("int v;\nprocess P() { ") + c.body + " }\nsystem P;");
    EXPECT_EQ(b.errors(), c.errors);
  }
  // Built again outside the table to see which mark survives the conflict.
  Built b = buildModel("process P() { state A; commit A; urgent A; init A; }\nsystem P;");
  symbol_t a;
  ASSERT_TRUE(b.templ("P").frame.resolve("A", a));
  EXPECT_EQ(a.getType().getKind(), COMMITTED) << "the first mark stays";
  // The conflict does not stop A from being the initial location.
  EXPECT_EQ(b.templ("P").init, a);
}

TEST(SystemBuilderTemplates, DuplicatesScenarioNamesAndDynamicDefinitions) {
  Built dup = buildModel("process P() { state A; init A; }\n"
                         "process P() { state B; init B; }\nsystem P;");
  EXPECT_EQ(dup.errors(), (std::vector<std::string>{"$Duplicate_definition_of P"}));
  // The second P is reported but stays in the list of templates.
  EXPECT_EQ(dup.system->getTemplates().size(), 2u);

  Built lsc;
  // The name has to be entered before the text is parsed, since the parse decides whether a
  // template is a TA. P comes from the same text and keeps the normal setting.
  lsc.builder->lscTemplateNames.push_back("L");
  lsc.result = parseTextModelBuffer("process L() { }\nprocess P() { state A; init A; }\nsystem P;",
                                    lsc.builder.get(), true);
  EXPECT_FALSE(lsc.templ("L").isTA);
  EXPECT_TRUE(lsc.templ("P").isTA);

  Built same = buildModel("dynamic D(int a, bool b);\n"
                          "process D(int a, bool b) { state A; init A; }\n"
                          "process M() { state S; init S; }\nsystem M;");
  EXPECT_TRUE(same.errors().empty()) << same.errors()[0];
  // The definition has the same parameters as the dynamic declaration, so it completes that
  // declaration instead of clashing with its name.
  EXPECT_TRUE(same.system->getDynamicTemplate("D")->isDefined);

  // D differs in the type of its second parameter, int[0,1] against bool, and E in the number of
  // parameters. Both give the same message.
  Built differ = buildModel("dynamic D(int a, bool b);\n"
                            "process D(int a, int[0,1] c) { state A; init A; }\n"
                            "dynamic E(int a);\n"
                            "process E() { state A; init A; }\n"
                            "process M() { state S; init S; }\nsystem M;");
  EXPECT_EQ(differ.errors(),
            (std::vector<std::string>{"Inconsistent parameters", "Inconsistent parameters"}));
}

TEST(SystemBuilderInstances, PartialInstantiationAndArgumentCounts) {
  // Q binds both parameters of P, a to its own c and b to 2, and so has one parameter left. R
  // gives the one argument Q needs, S gives one too many and T one too few.
  const std::string text = "process P(int a, int b) { state A; init A; }\n"
                           "Q(int c) = P(c, 2);\n"
                           "R = Q(1);\n"
                           "S = Q(1, 2);\n"
                           "T = Q();\n"
                           "U = nothing(1);\n"
                           "system R;\n";
  Built b = buildModel(text);
  // The errors come in the order of the lines for S, T and U.
  EXPECT_EQ(b.errors(), (std::vector<std::string>{"$Too_many_arguments", "$Too_few_arguments",
                                                  "$Not_a_template"}));
  declarations_t &g = b.system->getGlobals();
  symbol_t q, r, s;
  ASSERT_TRUE(g.frame.resolve("Q", q));
  EXPECT_EQ(q.getType().size(), 1u) << "one parameter left unbound";
  ASSERT_TRUE(g.frame.resolve("R", r));
  // The name S itself stays undeclared, so later text cannot refer to a half-made instance.
  EXPECT_FALSE(g.frame.resolve("S", s)) << "no instance for the wrong count";
  // Three of the instantiations failed after opening their own scope and reading arguments, and
  // both stacks must still be back to their resting state.
  EXPECT_EQ(b.builder->scopeDepth(), 1u);
  EXPECT_EQ(b.builder->expressionDepth(), 0u);
}

TEST(SystemBuilderInstances, RestrictedParametersFollowTheArguments) {
  // The size of a restricts N in P. Q binds N to C, and C is defined by D, so the restriction
  // passes on to both constants.
  Built b = buildModel("const int D = 3;\n"
                       "const int C = D;\n"
                       "process P(const int N) { int a[N]; state A; init A; }\n"
                       "Q = P(C);\n"
                       "system Q;\n");
  ASSERT_TRUE(b.errors().empty()) << b.errors()[0];
  instance_t *q = nullptr;
  symbol_t symbol;
  ASSERT_TRUE(b.system->getGlobals().frame.resolve("Q", symbol));
  // The symbol's data pointer is untyped, so this cast is right only because Q names an instance.
  q = static_cast<instance_t *>(symbol.getData());
  // Q names a process now; the process record keeps the instance's restricted set.
  std::vector<std::string> names;
  for (const symbol_t &s : q->restricted)
    names.push_back(s.getName());
  EXPECT_EQ(names, (std::vector<std::string>{"D", "C"}));
}

TEST(SystemBuilderSystemLine, PrioritiesAndRejectedNames) {
  const char *templates = "int v;\n"
                          "process A() { state S; init S; }\n"
                          "process B() { state S; init S; }\n"
                          "process C() { state S; init S; }\n";
  // A comma keeps the current priority and < raises it by one: A and B get 0 and C gets 1.
  Built b = buildModel(std::string(templates) + "system A, B < C;");
  ASSERT_TRUE(b.errors().empty()) << b.errors()[0];
  EXPECT_EQ(b.system->getProcPriority("A"), 0);
  EXPECT_EQ(b.system->getProcPriority("B"), 0);
  EXPECT_EQ(b.system->getProcPriority("C"), 1);
  std::vector<std::string> order;
  for (instance_t &p : b.system->getProcesses())
    order.push_back(p.uid.getName());
  // The processes stay in the order in which the system line names them.
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C"}));

  struct Case {
    const char *line;
    const char *error;
  };
  // The good name A comes first in each line, so the process count can show what the bad name
  // after it did.
  const Case cases[] = {
      {"system A, A;", "$Not_a_template: A"},
      {"system A, v;", "$Not_a_template: v"},
      {"system A, Z;", "$No_such_process: Z"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    Built bad = buildModel(std::string(templates) + c.line);
    EXPECT_EQ(bad.errors(), std::vector<std::string>{c.error});
    // The A before the bad name is kept, and a second A does not add a second process.
    EXPECT_EQ(bad.system->getProcesses().size(), 1u);
  }
}

TEST(SystemBuilderSystemLine, ChannelPrioritiesAndDynamicParameters) {
  Built b = buildModel("chan a, b, c;\n"
                       "chan priority default < a, b;\n"
                       "chan priority a < default;\n"
                       "dynamic D(clock x);\n"
                       "dynamic E(int &r, bool f);\n"
                       "dynamic D(int y);\n"
                       "process M() { state S; init S; }\nsystem M;");
  // The second D is a duplicate even though its parameters differ from those of the first.
  EXPECT_EQ(b.errors(),
            (std::vector<std::string>{"Parameters to a dynamic template must be either booleans "
                                      "or integers and cannot be references",
                                      "$Duplicate_definition_of D"}));
  const std::list<chan_priority_t> &lines = b.system->getChanPriorities();
  // The two priority lines stay two records and are not merged.
  ASSERT_EQ(lines.size(), 2u);
  // The word default is stored as an empty expression, here at the head of the line and in the
  // second line at the end of the tail.
  EXPECT_TRUE(lines.front().head.empty());
  ASSERT_EQ(lines.front().tail.size(), 2u);
  // A tail entry pairs an expression with the separator in front of it, so default < a, b gives an
  // a with < and a b with a comma.
  EXPECT_EQ(lines.front().tail.front().first, '<');
  EXPECT_EQ(lines.front().tail.back().first, ',');
  EXPECT_TRUE(lines.back().tail.back().second.empty());
  EXPECT_EQ(lines.back().tail.back().first, '<');
}

TEST(SystemBuilderSystemLine, ProgressGanttAndIODeclarations) {
  Built b = buildModel("int x; int y; chan c, d, e;\n"
                       "process M() { state S; init S; }\n"
                       "system M;\n"
                       "IO M { c?, d!, e }\n"
                       "IO M { e! }\n"
                       "progress { x; y > 0 : x; }\n"
                       "gantt { G(i : int[0,2]) : x > i -> 1, for (j : int[0,1]) y == j -> j; }\n");
  ASSERT_TRUE(b.errors().empty()) << b.errors()[0];
  declarations_t &g = b.system->getGlobals();

  ASSERT_EQ(g.iodecl.size(), 2u) << "two declarations, two records";
  // The mark after a channel picks its list: c? is an input, d! is an output and the bare e goes
  // into csp.
  const iodecl_t &io = g.iodecl.front();
  EXPECT_EQ(io.instanceName, "M");
  ASSERT_EQ(io.inputs.size(), 1u);
  EXPECT_EQ(io.inputs.front().toString(), "c");
  ASSERT_EQ(io.outputs.size(), 1u);
  EXPECT_EQ(io.outputs.front().toString(), "d");
  ASSERT_EQ(io.csp.size(), 1u);
  EXPECT_EQ(io.csp.front().toString(), "e");
  // The second declaration for M keeps its e! to itself; it is not added to the first record's
  // outputs.
  EXPECT_EQ(g.iodecl.back().outputs.size(), 1u);

  ASSERT_EQ(g.progress.size(), 2u);
  // The entry x; has no guard, which is stored as an empty expression. In the second entry the
  // part before the colon is the guard and the part after it the measure.
  EXPECT_TRUE(g.progress.front().guard.empty());
  EXPECT_EQ(g.progress.back().guard.toString(), "y > 0");
  EXPECT_EQ(g.progress.back().measure.toString(), "x");

  ASSERT_EQ(g.gantt.size(), 1u);
  const gantt_t &chart = g.gantt.front();
  EXPECT_EQ(chart.name, "G");
  ASSERT_EQ(chart.parameters.getSize(), 1u);
  EXPECT_EQ(chart.parameters[0].getName(), "i");
  ASSERT_EQ(chart.mapping.size(), 2u);
  // The i belongs to the chart as a whole, so the first bar, which has no for, has no parameters
  // of its own.
  EXPECT_EQ(chart.mapping.front().parameters.getSize(), 0u);
  EXPECT_EQ(chart.mapping.front().predicate.toString(), "x > i");
  EXPECT_EQ(chart.mapping.back().parameters.getSize(), 1u);
  EXPECT_EQ(chart.mapping.back().parameters[0].getName(), "j");
  // The j after the arrow resolves to the parameter of its own bar, so that scope was still open
  // when the value was read.
  EXPECT_EQ(chart.mapping.back().mapping.getSymbol(), chart.mapping.back().parameters[0]);
  EXPECT_EQ(b.builder->scopeDepth(), 1u);
}

TEST(SystemBuilderSystemLine, IODeclarationParametersStayWithTheirDeclaration) {
  Built b = buildModel("chan c[2];\n"
                       "process M() { state S; init S; }\n"
                       "system M;\n"
                       "IO M(int k) { c[0]? }\n");
  ASSERT_TRUE(b.errors().empty()) << b.errors()[0];
  const iodecl_t &io = b.system->getGlobals().iodecl.front();
  ASSERT_EQ(io.param.size(), 1u);
  EXPECT_EQ(io.param[0].toString(), "k");
  // The parameter does not wait for the next declaration that takes parameters.
  parseTextModelPart("int f() { return 1; }", b.builder.get(), true, S_DECLARATION, "");
  // If k were still waiting, it would become a parameter of f and the type would have two entries.
  function_t &f = b.function(b.system->getGlobals(), "f");
  EXPECT_EQ(f.uid.getType().size(), 1u) << "only the return type";
}

/// Scenario charts: the element callbacks come from the XML reader, the labels are parsed.
class ScenarioChart : public ::testing::Test {
protected:
  // Builds a plain model first, so T, U and the global x exist for the charts to use. A failed
  // assertion here makes gtest skip the test body.
  void SetUp() override {
    built = buildModel("int x;\n"
                       "process T(int a, int b) { state A; init A; }\n"
                       "process U() { state A; init A; }\n"
                       "system U;\n");
    ASSERT_TRUE(built.errors().empty()) << built.errors()[0];
    // Entered before procBegin, which opens the template of that name.
    builder().lscTemplateNames.push_back("Chart");
    // The template is left open on purpose: the lines, messages, conditions and updates of a test
    // go into it. A test that wants the global scope back has to call procEnd itself.
    builder().procBegin("Chart", false, "existential", "permissive");
  }
  QueryTakingBuilder &builder() { return *built.builder; }
  // The callback comes first because it creates the line; parsing the text then gives that line
  // its name and arguments.
  void line(const char *name) {
    builder().procInstanceLine();
    parseTextModelPart(name, &builder(), true, S_INSTANCELINE, "");
  }
  // The text belongs to the element added last, so this must follow its callback directly.
  void label(SyntaxPart part, const char *text) {
    parseTextModelPart(text, &builder(), true, part, "");
  }
  template_t &chart() { return built.templ("Chart"); }

  // gtest makes a new fixture object for each test, so the charts do not share a builder.
  Built built;
};

TEST_F(ScenarioChart, InstanceLinesAreNamedWithTheirArguments) {
  // T needs two arguments, so the third line is the one with the wrong number. The unknown
  // template in the fourth line gives no error by itself.
  line("T(1,x)");
  line("U");
  line("T");
  line("nothing(1)");
  EXPECT_EQ(built.errors(),
            (std::vector<std::string>{"$Wrong_number_of_arguments_in_instance_line_name"}));
  symbol_t named;
  // The symbol is named by the full text with its arguments, and messages must use that same
  // spelling.
  ASSERT_TRUE(chart().frame.resolve("T(1,x)", named));
  EXPECT_EQ(named.getType().getKind(), INSTANCE_LINE);
  // Three more lines were added after this one, so the pointer in the symbol must stay right while
  // the list of instances grows.
  EXPECT_EQ(named.getData(), &chart().instances[0]);
  EXPECT_TRUE(chart().instances[3].uid.empty()) << "an unknown template names no line";

  builder().procMessage("T(1,x)", "U", 1, false);
  label(S_MESSAGE, "x");
  ASSERT_EQ(chart().messages.size(), 1u);
  EXPECT_EQ(chart().messages[0].label.getKind(), SYNC);
  // The fourth line got no name, so a message cannot start from it.
  builder().procMessage("nothing(1)", "U", 2, false);
  EXPECT_TRUE(built.hasError("$No_such_instance_line_(source)"));
  // T(1,x) exists but T(2,x) does not: the arguments are part of the name that is looked up.
  builder().procMessage("U", "T(2,x)", 2, false);
  EXPECT_TRUE(built.hasError("$No_such_instance_line_(destination)"));
  // This label follows a refused message. Were it not dropped, it would replace the label of the
  // one good message.
  label(S_MESSAGE, "x + 1");
  EXPECT_EQ(chart().messages.size(), 1u);
  EXPECT_EQ(chart().messages[0].label[0].toString(), "x") << "a dropped label changes nothing";
  EXPECT_EQ(builder().expressionDepth(), 0u);
}

TEST_F(ScenarioChart, ConditionsAndUpdates) {
  line("U");
  builder().hasPrechart(true);
  // The condition is asked for as hot inside the prechart. It is made cold with a warning, not
  // refused.
  builder().procCondition({"U"}, 1, true, true);
  EXPECT_EQ(built.warnings(),
            (std::vector<std::string>{"$In_the_prechart_all_conditions_are_cold"}));
  ASSERT_EQ(chart().conditions.size(), 1u);
  EXPECT_FALSE(chart().conditions[0].isHot);
  // Until its text is parsed, a condition has the label true.
  EXPECT_TRUE(chart().conditions[0].label.isTrue());
  label(S_CONDITION, "x > 0");
  EXPECT_EQ(chart().conditions[0].label.toString(), "x > 0");

  builder().procCondition({"U"}, 2, false, true);
  // The same request outside the prechart stays hot and adds no warning.
  EXPECT_TRUE(chart().conditions[1].isHot);

  // One unknown anchor refuses the whole condition, although U exists.
  builder().procCondition({"U", "W"}, 3, false, false);
  EXPECT_EQ(built.errors(), (std::vector<std::string>{"$No_such_instance_line_(anchor)"}));
  label(S_CONDITION, "x < 0");
  EXPECT_EQ(chart().conditions.size(), 2u);
  // The label x < 0 belonged to the refused condition and must not land on the one before it.
  EXPECT_TRUE(chart().conditions[1].label.isTrue());

  builder().procLscUpdate("U", 4, false);
  EXPECT_TRUE(chart().updates[0].label.isTrue());
  label(S_UPDATE, "x = 2");
  EXPECT_EQ(chart().updates[0].label.toString(), "x = 2");
  builder().procLscUpdate("U", 5, false);
  EXPECT_TRUE(chart().updates[1].label.isTrue()) << "an update without label keeps 1";
  // Closes the template opened in SetUp, after which the global scope alone is left.
  builder().procEnd();
  EXPECT_EQ(builder().scopeDepth(), 1u);
}

} // namespace
} // namespace VEXA::testing

namespace VEXA::testing {
namespace {

TEST(SystemBuilderModel, OldSyntaxModel) {
  Built b;
  // The last argument of the call is false and selects the old syntax: constants without a type or
  // an equals sign, parameters separated by semicolons, and := for assignment.
  b.result = parseTextModelBuffer("const N 2;\n"
                                  "int x;\n"
                                  "process P(int a; const k) {\n"
                                  "  state A { x < N };\n"
                                  "  init A;\n"
                                  "  trans A -> A { guard x < k, a > 0; assign x := x + 1; };\n"
                                  "}\n"
                                  "Q := P(x, 1);\n"
                                  "system Q;",
                                  b.builder.get(), false);
  ASSERT_EQ(b.result, 0);
  ASSERT_TRUE(b.errors().empty()) << b.errors()[0];
  // A constant written without a type still gets its value as an initialiser.
  EXPECT_EQ(b.global("N").expr.getValue(), 2);
  template_t &p = b.templ("P");
  ASSERT_EQ(p.parameters.getSize(), 2u);
  EXPECT_EQ(p.parameters[0].getType().getKind(), REF) << "old variable parameters are references";
  EXPECT_EQ(p.locations.front().invariant.toString(), "x < N");
  ASSERT_EQ(p.edges.size(), 1u);
  // The comma between two guards in the old syntax is read as a conjunction, and prints as one.
  EXPECT_EQ(p.edges.front().guard.toString(), "x < k && a > 0");
  // The old := becomes the ordinary assignment, so it prints with a plain equals sign.
  EXPECT_EQ(p.edges.front().assign.toString(), "x = x + 1");
  ASSERT_EQ(b.system->getProcesses().size(), 1u);
  // The process keeps its arguments in parameter order: the global x for the reference a, and 1
  // for k.
  EXPECT_EQ(b.system->getProcesses().front().writeArguments(), "x, 1");
}

} // namespace
} // namespace VEXA::testing
