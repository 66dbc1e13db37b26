#include "server/server.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "base/exceptions.h"
#include "base/random_generator.h"
#include "checker/user_fault.h"
#include "model/exceptions.h"
#include "server/fixture_text.h"
#include "server/protocol_error.h"
#include "server/stream_fixture.h"
#include "server/symbolic_simulation.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace server {
namespace {

TEST(ProtocolError, FormatsAndCutsAt255Characters) {
  EXPECT_STREQ(ProtocolError("%s: Unknown command", "frob").what(), "frob: Unknown command");
  const std::string longWord(400, 'w');
  const std::string message = ProtocolError("%s: Unknown command", longWord.c_str()).what();
  EXPECT_EQ(message, std::string(255, 'w'));
}

TEST(InputError, CopiesAndCutsAt255Characters) {
  EXPECT_STREQ(InputError("$syntax_error").what(), "$syntax_error");
  const std::string longText(300, 'x');
  EXPECT_EQ(std::string(InputError(longText.c_str()).what()), std::string(255, 'x'));
  // The format characters of a plain text are not interpreted.
  EXPECT_STREQ(InputError("100%s sure").what(), "100%s sure");
}

struct FailureCase {
  const char *name;
  std::exception_ptr failure;
  std::string reply;
  bool goesOn;
};

TEST(WriteFailureReply, FailureTable) {
  const FailureCase cases[] = {
      {"protocol", std::make_exception_ptr(ProtocolError("No system received.")),
       "error\nNo system received...\n", true},
      {"input", std::make_exception_ptr(InputError("$syntax_error at 1.2")),
       "error\n$syntax_error at 1..2.\n", true},
      {"memory", std::make_exception_ptr(std::bad_alloc()), "error\n$memory_exhausted\n.\n", true},
      {"user fault",
       std::make_exception_ptr(UserFault(std::string("Representation not supported."))),
       "error\nRepresentation not supported...\n", true},
      {"runtime", std::make_exception_ptr(std::runtime_error("Bug: state 3.")),
       "error\nBug: state 3...\n", false},
      {"logic", std::make_exception_ptr(std::logic_error("broken")), "error\nbroken.\n", false},
      // Faults of the checked model keep the server going too; an internal impossibility still
      // ends it.
      {"model fault", std::make_exception_ptr(SystemException("$Invalid_bound_value")),
       "error\n$Invalid_bound_value.\n", true},
      {"model code", std::make_exception_ptr(CannotEvaluateExpression("Division by zero", 3, 8)),
       "error\nDivision by zero.\n", true},
      {"bug", std::make_exception_ptr(Bug("Internal error")), "error\nInternal error.\n", false},
      {"foreign", std::make_exception_ptr(42), "error\nUnexpected failure.\n", false},
  };
  for (const FailureCase &c : cases) {
    test::Streams streams("");
    Wire wire(streams.in, streams.out);
    EXPECT_EQ(writeFailureReply(wire, c.failure), c.goesOn) << c.name;
    EXPECT_EQ(streams.output(), c.reply) << c.name;
  }
}

TEST(Server, StartsWithWorkingStatisticalValues) {
  test::Streams streams("");
  Server server(streams.in, streams.out);
  const Options &o = server.options().record;
  EXPECT_DOUBLE_EQ(o.deltaMinus, 0.01);
  EXPECT_DOUBLE_EQ(o.dt, 0.01);
  EXPECT_DOUBLE_EQ(o.u1, 1.1);
  EXPECT_EQ(o.resolution, 4000);
  EXPECT_EQ(o.representation, 1);
  EXPECT_FALSE(o.reuse);
  EXPECT_EQ(server.options().zoneFormat, 1);
}

TEST(Server, OptionsChangeOnlyThroughCompleteLines) {
  // Lines applied before a refused one keep their values; the rest of the request is read
  // away unapplied, and the request gets the one error reply.
  test::Streams streams("setOptions\norder 1\nreduction 9\ntrace 2\n.\nversion\nquit\n");
  Server server(streams.in, streams.out);
  EXPECT_EQ(server.run(), 0);
  EXPECT_EQ(server.options().record.order, 1);
  EXPECT_EQ(server.options().record.traceKind, 0);
  EXPECT_EQ(streams.output(), "ok\n.\n"
                              "error\nInvalid reduction.\n"
                              "ok\nKARVEL version 4..1..19 (rev.. 5649), September 2014 -- "
                              "server...\n");
}

// An initial state that the invariants exclude, met by "getInitialState" (the upload tests the
// state too, so only a checker built by other means meets it), is an error reply: the command
// loop goes on with the model it has.
TEST(InitialSymbolicState, AnUndefinedInitialStateIsAProtocolError) {
  test::Streams streams("");
  Server server(streams.in, streams.out); // installs the stages that a checker is built from
  const char *const document =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>int n = 0;</declaration>"
      "<template><name>P</name><location id=\"a\"><name>A</name><label kind=\"invariant\">"
      "n == 1</label></location><init ref=\"a\"/></template><system>system P;</system></nta>";
  VEXA::TimedAutomataSystem model;
  ASSERT_EQ(VEXA::parseXMLBuffer(document, &model, true), 0);
  ASSERT_FALSE(model.hasErrors());
  base::ObjectRef<ModelChecker> checker(new ModelChecker(&model, server.options().record));
  checker->initialise();
  ASSERT_NE(checker->getSystem(), nullptr);
  try {
    initialSymbolicState(*checker->getSystem())->recycle();
    ADD_FAILURE() << "an initial state was given";
  } catch (const ProtocolError &e) {
    EXPECT_STREQ(e.what(), "$The_initial_state_is_not_defined");
  }
}

// A property's text is placed in the model's positions while its errors can be reported, and
// leaves no position behind once it is answered: a session of many checks (held, refused, failed
// with an error record, run out of memory or not) keeps the model as it was uploaded.
TEST(Server, ChecksLeaveNoPositionsInTheModel) {
  const std::string upload =
      "newXMLSystem3\n<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>clock x;\n"
      "int[0,3] n;\nint a[2];</declaration><template><name>P</name><location id=\"a\"><name>A"
      "</name><label kind=\"invariant\">x &lt;= 1</label></location><init ref=\"a\"/>"
      "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"guard\">x == 1 &amp;&amp; "
      "n &lt; 3</label><label kind=\"assignment\">n = n + 1, x = 0</label></transition>"
      "</template><system>system P;</system></nta>\n.\n";
  const std::string checks = "modelCheck\nE<> n == 3\n.\n"
                             "modelCheck\nA[] n < 2\n.\n"
                             "modelCheck\nE<> n ==\n.\n"
                             "modelCheck\nE<> undeclared\n.\n"
                             "modelCheck\nA[] a[n] == 0\n.\n"
                             "modelCheck\nn == 1 --> n == 2\n.\n"
                             "modelCheck\nsup: n\n.\n"
                             "modelCheck\nsimulate 2 [<=5] { n }\n.\n";
  std::size_t uploaded = 0;
  {
    test::Streams streams(upload);
    Server server(streams.in, streams.out);
    EXPECT_EQ(server.run(), 0);
    ASSERT_NE(server.currentSystem(), nullptr) << streams.output();
    uploaded = server.currentSystem()->getPositionCount();
  }
  test::Streams streams(upload + checks + checks);
  Server server(streams.in, streams.out);
  EXPECT_EQ(server.run(), 0);
  ASSERT_NE(server.currentSystem(), nullptr);
  EXPECT_EQ(server.currentSystem()->getPositionCount(), uploaded) << streams.output();
  // The checks were answered, refused or failed as such, not cut short by the clean-up.
  const std::string output = streams.output();
  EXPECT_NE(output.find("ok\nT\n"), std::string::npos) << output;
  EXPECT_NE(output.find("error\n$syntax_error"), std::string::npos) << output;
  EXPECT_NE(output.find("ok\nE\n"), std::string::npos) << output;
}

/// How many progress lines `output` holds.
std::size_t progressLines(const std::string &output) {
  std::size_t count = 0;
  for (std::size_t at = output.find("progress\n"); at != std::string::npos;
       at = output.find("progress\n", at + 1))
    ++count;
  return count;
}

// A check writes a progress line before and after its run, and its search writes one at its
// second state (the first sample measures against no earlier line): three lines at least for any
// search of two states or more, counted without a clock. That holds wherever "getSystemInfo"
// stands: before the upload, after it (as a front end sends it), or after a first check has
// built the checker and kept its search.
TEST(Server, ChecksReportFromTheirSearchWhereverSystemInfoCame) {
  const std::string upload = "newXMLSystem3\n" + test::fixtureText("counting_clock.xml") + ".\n";
  const std::string info = "getSystemInfo\n";
  const std::string reuse = "setOptions\nreuse 1\n.\n";
  const std::string first = "modelCheck\nE<> n == 2\n.\n";
  {
    test::Streams streams(info);
    Server server(streams.in, streams.out);
    server.run();
    if (!server.options().record.progress)
      GTEST_SKIP() << "the machine's memory figures cannot be read";
  }
  struct Order {
    const char *name;
    std::string before; // what comes before the counted check
  };
  const Order orders[] = {
      {"info first", info + upload},
      {"info after the upload", upload + info},
      // The first check runs silent and keeps its search for the next one.
      {"info after a kept search", reuse + upload + first + info},
  };
  const char *const checks[] = {"E<> n == 3",        "A[] n < 3", "A<> n == 3",
                                "n == 1 --> n == 3", "sup: n",    "Pr[<=10] (<> n == 3)"};
  for (const Order &order : orders) {
    for (const char *check : checks) {
      test::Streams streams(order.before + "modelCheck\n" + check + "\n.\nquit\n");
      Server server(streams.in, streams.out);
      EXPECT_EQ(server.run(), 0);
      const std::string output = streams.output();
      EXPECT_GE(progressLines(output), 3u) << order.name << ", " << check << ":\n" << output;
      EXPECT_NE(output.find("ok\n", output.rfind("progress\n")), std::string::npos)
          << order.name << ", " << check;
    }
  }
}

TEST(SeedRandomSources, EveryGeneratorStartsFromTheGivenTime) {
  seedRandomSources(1765500000);
  EXPECT_EQ(base::RandomGenerator::seedBase(), 1765500000u);
  const long first = lrand48();
  seedRandomSources(1765500000);
  EXPECT_EQ(lrand48(), first);
}

} // namespace
} // namespace server
