// The real server under a limit of its address space: a search that needs more memory than the
// limit leaves is answered with the memory reply, gives back what it held, and the server goes
// on checking; so are a trace or a liveness search that run out of memory on the way, random runs
// that spawn processes until memory runs out, and a reply too large to be held (a check's or a
// simulation step's), which never goes out cut short; a request body too large to be held is read
// to its end and answered once. A long session of checks keeps its resident size. Release build
// only: the sanitizer's allocator reserves address space far beyond any limit that would still
// let the server start, and keeps freed memory in quarantine.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "tools/reply_frames.h"
#include "tools/server_child.h"

namespace {

using karvel::test::ServerChild;
using namespace std::chrono_literals;

/// Each state of this model holds 8192 integers (32 KiB): a search takes memory fast, and the
/// counter's range lets it go on far beyond any limit below.
std::string counterModel() {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>int[0,1000000] i; int[0,3] pad[8192];</declaration>
  <template><name>P</name><location id="a"><name>A</name></location><init ref="a"/>
    <transition><source ref="a"/><target ref="a"/>
      <label kind="guard">i &lt; 1000000</label><label kind="assignment">i = i + 1</label>
    </transition>
  </template>
  <system>system P;</system>
</nta>
)";
}

constexpr long kStateKilobytes = 32;
/// What the limit leaves the server beyond what it takes with the model loaded.
constexpr long kHeadroomKilobytes = 256 * 1024;

/// Sends `request` and returns what the server answers before it waits for input again.
std::string ask(ServerChild &server, const std::string &request) {
  const std::size_t before = server.output().size();
  if (!server.send(request, 60s) || server.settle(120s) != ServerChild::State::Waiting)
    return "(no answer)";
  return server.output().substr(before);
}

std::string check(const std::string &property) { return "modelCheck\n" + property + "\n.\n"; }

/// The tests run the server under address-space caps and read its resident size: neither means
/// anything under the sanitizer's allocator (it reserves far more than it uses and keeps freed
/// memory in quarantine), and without /proc/PID/syscall nobody can tell when the server waits.
class ServerMemory : public ::testing::Test {
protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator runs under no address-space limit and keeps freed "
                    "memory";
#endif
    if (!ServerChild(KARVEL_SERVER_BINARY).waitingObservable())
      GTEST_SKIP() << "/proc/PID/syscall cannot be read: no telling when the server waits";
  }
};

TEST_F(ServerMemory, AnExhaustedSearchIsAnsweredAndGivesItsMemoryBack) {
  const std::string upload = "newXMLSystem3\n" + counterModel() + ".\n";
  long loadedKilobytes = 0;
  {
    // What the server takes with the model loaded, measured without a limit.
    ServerChild probe(KARVEL_SERVER_BINARY);
    ASSERT_EQ(probe.settle(20s), ServerChild::State::Waiting);
    ASSERT_EQ(ask(probe, upload).substr(0, 7), "ok\n.\n1\n");
    loadedKilobytes = probe.statusKilobytes("VmSize");
    ASSERT_GT(loadedKilobytes, 0);
  }
  ServerChild server(KARVEL_SERVER_BINARY,
                     static_cast<std::size_t>(loadedKilobytes + kHeadroomKilobytes) * 1024);
  ASSERT_EQ(server.settle(20s), ServerChild::State::Waiting);
  ASSERT_EQ(server.output(), "ok\n.\n") << server.diagnostics();
  ASSERT_EQ(ask(server, upload).substr(0, 7), "ok\n.\n1\n");
  const long residentBefore = server.statusKilobytes("VmRSS");

  const std::string exhausted = "error\n$memory_exhausted\n.\n";
  EXPECT_EQ(ask(server, check("A[] i >= 0")), exhausted);
  // Given back at once, not when the next check starts: an idle server holds no dead search.
  const long residentAfter = server.statusKilobytes("VmRSS");
  EXPECT_LT(residentAfter, residentBefore + kHeadroomKilobytes / 4)
      << "before " << residentBefore << " kB, after " << residentAfter << " kB";

  // A search that needs half of the headroom fits again, and the large one fails the same way.
  const long halfway = kHeadroomKilobytes / 2 / kStateKilobytes;
  EXPECT_EQ(ask(server, check("E<> i == " + std::to_string(halfway))).substr(0, 5), "ok\nT\n");
  EXPECT_EQ(ask(server, check("A[] i >= 0")), exhausted);
  EXPECT_EQ(ask(server, check("E<> i == 5")).substr(0, 5), "ok\nT\n");
  EXPECT_EQ(ask(server, "version\n"), karvel::test::kVersionReply);
  ASSERT_EQ(server.finish(20s), ServerChild::State::Exited);
  EXPECT_EQ(server.exitStatus(), 0) << server.diagnostics();
}

/// One process that counts `i` up to `steps`, one time unit a step, writing into an array as it
/// goes: every step is a state of its own, so a trace to the end, or a liveness search along
/// the count, holds one state per step.
std::string countingModel(int steps) {
  const std::string n = std::to_string(steps);
  return R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>int[0,)" +
         n + R"(] i; int a[10]; clock x;</declaration>
  <template><name>P</name>
    <location id="a"><name>A</name><label kind="invariant">x &lt;= 1</label></location>
    <location id="b"><name>B</name></location>
    <init ref="a"/>
    <transition><source ref="a"/><target ref="a"/>
      <label kind="guard">i &lt; )" +
         n + R"( &amp;&amp; x == 1</label>
      <label kind="assignment">a[i % 10] = (i / 10) % 30000 + 1, i = i + 1, x = 0</label>
    </transition>
    <transition><source ref="a"/><target ref="b"/><label kind="guard">i == )" +
         n + R"(</label></transition>
  </template>
  <system>system P;</system>
</nta>
)";
}

/// Empty when `reply` equals `expected`; else where they part, for a failure message that does
/// not print replies of megabytes.
std::string difference(const std::string &reply, const std::string &expected) {
  if (reply == expected)
    return std::string();
  std::size_t at = 0;
  while (at < reply.size() && at < expected.size() && reply[at] == expected[at])
    ++at;
  const std::size_t from = at < 40 ? 0 : at - 40;
  return "a reply of " + std::to_string(reply.size()) + " bytes instead of " +
         std::to_string(expected.size()) + ", apart from byte " + std::to_string(at) + ": got \"" +
         reply.substr(from, 80) + "\", wanted \"" + expected.substr(from, 80) + "\"";
}

std::string upload(const std::string &model) { return "newXMLSystem3\n" + model + ".\n"; }

/// Whether `reply` to an upload took the model: "ok", its records (warnings at most), "." and 1.
bool uploaded(const std::string &reply) {
  const std::size_t end = reply.find("\n.\n");
  return reply.rfind("ok\n", 0) == 0 && end != std::string::npos &&
         reply.compare(end + 3, 2, "1\n") == 0;
}
std::string options(const std::string &lines) { return "setOptions\n" + lines + "\n.\n"; }

/// The address space the server takes with `model` loaded, measured without a limit.
long loadedKilobytes(const std::string &model) {
  ServerChild probe(KARVEL_SERVER_BINARY);
  if (probe.settle(20s) != ServerChild::State::Waiting || !uploaded(ask(probe, upload(model))))
    return -1;
  return probe.statusKilobytes("VmSize");
}

/// A request, and whether the server must run out of memory on it (else it must answer as a
/// fresh server without a limit answers it).
struct Step {
  std::string request;
  bool exhausts;
};

/// Runs `steps` on a server limited to `headroomKilobytes` beyond `loaded` and on a fresh,
/// unlimited one for each answered step, and compares; the session ends with a command answered
/// and exit status 0.
void expectAnswers(const std::string &model, long loaded, long headroomKilobytes,
                   const std::vector<Step> &steps) {
  const std::string exhausted = "error\n$memory_exhausted\n.\n";
  ServerChild server(KARVEL_SERVER_BINARY,
                     static_cast<std::size_t>(loaded + headroomKilobytes) * 1024);
  ASSERT_EQ(server.settle(20s), ServerChild::State::Waiting);
  ASSERT_TRUE(uploaded(ask(server, upload(model)))) << server.diagnostics();
  const long residentUploaded = server.statusKilobytes("VmRSS");
  std::string settings;
  for (const Step &step : steps) {
    const std::string reply = ask(server, step.request);
    if (step.request.rfind("setOptions\n", 0) == 0) {
      EXPECT_EQ(reply, "ok\n.\n");
      settings += step.request;
      continue;
    }
    const std::string what = "headroom " + std::to_string(headroomKilobytes / 1024) +
                             " MiB, request " + step.request.substr(0, 40);
    if (step.exhausts) {
      EXPECT_EQ(reply, exhausted) << what;
      // The states of the failed search, their zones and federations went back to the heap,
      // not only to the free lists where they would wait for the next search.
      const long resident = server.statusKilobytes("VmRSS");
      EXPECT_LT(resident, residentUploaded + 4 * 1024)
          << what << ": " << residentUploaded << " kB after the upload, " << resident
          << " kB now";
      continue;
    }
    ServerChild fresh(KARVEL_SERVER_BINARY);
    ASSERT_EQ(fresh.settle(20s), ServerChild::State::Waiting);
    ask(fresh, upload(model));
    ask(fresh, settings);
    const std::string expected = ask(fresh, step.request);
    ASSERT_EQ(expected.substr(0, 3), "ok\n") << what;
    EXPECT_EQ(difference(reply, expected), "") << what;
  }
  EXPECT_EQ(ask(server, "version\n"), karvel::test::kVersionReply);
  ASSERT_EQ(server.finish(20s), ServerChild::State::Exited);
  EXPECT_EQ(server.exitStatus(), 0) << server.diagnostics();
}

// A trace runs out of memory in the search, while the path is rebuilt or while its text is made,
// depending on the limit; the liveness searches run out while their stack is deep. Each is
// answered with the memory reply alone, and checks that fit are answered afterwards as a fresh
// server answers them: nothing of the failed check stays behind.
TEST_F(ServerMemory, TracesAndLivenessSearchesThatRunOutOfMemoryAreAnswered) {
  // A trace to the end of the count takes about 50 MiB beyond the loaded server, a liveness
  // search along it about 56 MiB; the small checks below take at most 19 MiB.
  const std::string model = countingModel(100000);
  const long loaded = loadedKilobytes(model);
  ASSERT_GT(loaded, 0);
  const std::vector<Step> traces = {
      {options("trace 1"), false},     {check("E<> i == 100000"), true},
      {check("E<> i == 5000"), false}, {check("E<> i == 100000"), true},
      {options("trace 2"), false},     {check("E<> i == 100000"), true},
      {check("E<> i == 5000"), false},
  };
  for (const long headroom : {24L * 1024, 31L * 1024, 38L * 1024})
    expectAnswers(model, loaded, headroom, traces);

  const std::vector<Step> liveness = {
      {check("E[] i < 100000"), true},  {check("E[] i < 1000"), false},
      {check("A<> i == 100000"), true}, {check("A<> i == 1000"), false},
      {options("trace 1"), false},      {check("A<> i == 100000"), true},
      {check("E<> i == 5000"), false},
  };
  expectAnswers(model, loaded, 30L * 1024, liveness);
}

/// A clock that spawns an instance of W every time unit for ever, counting the spawns in `k`; W holds `members` and does nothing: every instance stays, so a run takes more memory at
/// every spawn, for the compile of the instance and for the state growing by its variables.
std::string spawningModel(const std::string &members) {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>dynamic W(); int[0,2000000000] k;</declaration>
  <template><name>W</name><declaration>)" +
         members + R"(</declaration>
    <location id="s"><name>S</name></location><init ref="s"/>
  </template>
  <template><name>Tm</name><declaration>clock z;</declaration>
    <location id="a"><name>A</name><label kind="invariant">z &lt;= 1</label></location>
    <init ref="a"/>
    <transition><source ref="a"/><target ref="a"/><label kind="guard">z &gt;= 1</label>
      <label kind="assignment">z = 0, k++, spawn W()</label></transition>
  </template>
  <system>M = Tm(); system M;</system>
</nta>
)";
}

// Random runs that spawn until memory runs out: in the compile of an instance, or while the
// run's state grows by its variables (most of all where an instance holds an array, which grows
// the state's values by hundreds of bytes at every spawn). Every statistical query kind is
// answered with the memory reply alone, whatever the limit, and runs that fit are answered as a
// fresh server answers them.
TEST_F(ServerMemory, RunsThatSpawnUntilMemoryRunsOutAreAnswered) {
  const std::vector<Step> steps = {
      {check("E[<=1000000000; 1] (max: k)"), true},        {check("E[<=50; 2] (max: k)"), false},
      {check("simulate 1 [<=1000000000] { k }"), true},    {check("Pr[<=1000000000] (<> k < 0)"), true},
      {check("simulate 2 [<=20] { k }"), false},
  };
  for (const char *members : {"", "int a[100];", "int a[100]; double d[20]; clock c;"}) {
    SCOPED_TRACE(std::string("W holds ") + members);
    const std::string model = spawningModel(members);
    const long loaded = loadedKilobytes(model);
    ASSERT_GT(loaded, 0);
    for (const long headroom : {8L * 1024, 24L * 1024, 64L * 1024})
      expectAnswers(model, loaded, headroom, steps);
  }
}

/// One process that counts `c` up once every time unit, for ever.
std::string tickingModel() {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>clock x;</declaration>
  <template><name>P</name><declaration>int c;</declaration>
    <location id="a"><name>A</name><label kind="invariant">x &lt;= 1</label></location>
    <init ref="a"/>
    <transition><source ref="a"/><target ref="a"/>
      <label kind="guard">x == 1</label><label kind="assignment">c = c + 1, x = 0</label>
    </transition>
  </template>
  <system>system P;</system>
</nta>
)";
}

// Trajectories make a reply of megabytes. Under limits from "not even the runs fit" to "all of
// it fits" the reply is either the memory reply or the whole reply an unlimited server gives
// (the runs of this model do not depend on chance), never a block cut short; the server goes
// on either way.
TEST_F(ServerMemory, AStatisticalReplyIsWholeOrTheMemoryReply) {
  const std::string model = tickingModel();
  const std::string query = check("simulate 4000 [<=100] { P.c }");
  const long loaded = loadedKilobytes(model);
  ASSERT_GT(loaded, 0);
  std::string whole;
  {
    ServerChild fresh(KARVEL_SERVER_BINARY);
    ASSERT_EQ(fresh.settle(20s), ServerChild::State::Waiting);
    ask(fresh, upload(model));
    whole = ask(fresh, query);
  }
  ASSERT_EQ(whole.substr(0, 5), "ok\nT\n");
  ASSERT_GT(whole.size(), std::size_t{4} << 20);

  int exhausted = 0;
  int answered = 0;
  for (long headroom = 8 * 1024; headroom <= 28 * 1024; headroom += 2 * 1024) {
    ServerChild server(KARVEL_SERVER_BINARY, static_cast<std::size_t>(loaded + headroom) * 1024);
    ASSERT_EQ(server.settle(20s), ServerChild::State::Waiting);
    ASSERT_EQ(ask(server, upload(model)).substr(0, 7), "ok\n.\n1\n");
    const std::string reply = ask(server, query);
    if (reply == "error\n$memory_exhausted\n.\n") {
      ++exhausted;
    } else {
      ++answered;
      EXPECT_EQ(difference(reply, whole), "") << "headroom " << headroom / 1024 << " MiB";
    }
    EXPECT_EQ(ask(server, check("E<> P.c == 3")).substr(0, 5), "ok\nT\n");
    ASSERT_EQ(server.finish(20s), ServerChild::State::Exited);
    EXPECT_EQ(server.exitStatus(), 0) << server.diagnostics();
  }
  // The limits span both outcomes, so the step from one to the other lies among them.
  EXPECT_GT(exhausted, 0);
  EXPECT_GT(answered, 0);
}

/// `processes` processes of one template, each with one edge away from its initial location:
/// every state text holds all their locations, so the listing of the initial state's
/// transitions (one per process, with its source and successor state) grows with the square of
/// the count.
std::string manyProcessesModel(int processes) {
  const std::string last = std::to_string(processes - 1);
  return R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>clock x; int[0,)" +
         last + R"(] v;</declaration>
  <template><name>P</name><parameter>const int[0,)" +
         last + R"(] id</parameter>
    <location id="a"><name>A</name></location><location id="b"><name>B</name></location>
    <init ref="a"/>
    <transition><source ref="a"/><target ref="b"/>
      <label kind="guard">x &gt;= 1</label><label kind="assignment">v = id</label>
    </transition>
  </template>
  <system>system P;</system>
</nta>
)";
}

// A listing of transitions makes a reply of megabytes, held whole before it goes out. Under
// limits from "the listing's first states do not fit" to "all of it fits", every reply of the
// simulation commands and of the upload before them is either the memory reply or the whole
// reply an unlimited server gives after the same requests; never the start of a reply followed
// by the memory reply, which a reply written as it is made gives where the listing has just room
// to start. The server goes on either way and ends with status 0.
TEST_F(ServerMemory, SimulationRepliesAreWholeOrTheMemoryReply) {
  constexpr int kProcesses = 1200;
  const std::string model = manyProcessesModel(kProcesses);
  std::string locations;
  for (int p = 0; p < kProcesses; ++p)
    locations += "0 ";
  const std::string requests[] = {
      upload(model),
      "getTransitions\n" + locations + "\n.\n.\n0\n.\n",
      "getInitialState\n",
      "concreteGetInitial\n",
      // Every process may move at x = 1: the successor lists the moves of all the others.
      "concreteGetSuccessor\n0 " + std::to_string(kProcesses) + ' ' + locations +
          "3 0 0 1\n1 0 0 0\n.\n",
  };
  std::vector<std::string> whole;
  {
    ServerChild fresh(KARVEL_SERVER_BINARY);
    ASSERT_EQ(fresh.settle(20s), ServerChild::State::Waiting);
    for (const std::string &request : requests) {
      whole.push_back(ask(fresh, request));
      ASSERT_EQ(whole.back().substr(0, 3), "ok\n") << request.substr(0, 30);
    }
  }
  ASSERT_GT(whole[1].size(), std::size_t{5} << 20);
  const long loaded = loadedKilobytes(model);
  ASSERT_GT(loaded, 0);

  const std::string exhausted = "error\n$memory_exhausted\n.\n";
  // How often the listing was answered with the memory reply, and how often whole.
  int listingsExhausted = 0;
  int listingsWhole = 0;
  // Fine steps where the listing has just room to start (a reply written as it is made would
  // run out part of the way through), then coarse ones up to room for the whole reply.
  std::vector<long> headrooms;
  for (long kilobytes = 0; kilobytes <= 768; kilobytes += 192)
    headrooms.push_back(kilobytes);
  for (long kilobytes = 3 * 1024; kilobytes <= 9 * 1024; kilobytes += 3 * 1024)
    headrooms.push_back(kilobytes);
  for (const long headroom : headrooms) {
    const std::string what = "headroom " + std::to_string(headroom) + " kB";
    ServerChild server(KARVEL_SERVER_BINARY, static_cast<std::size_t>(loaded + headroom) * 1024);
    ASSERT_EQ(server.settle(20s), ServerChild::State::Waiting) << what;
    for (std::size_t r = 0; r < std::size(requests); ++r) {
      const std::string reply = ask(server, requests[r]);
      if (reply == exhausted) {
        listingsExhausted += r == 1 ? 1 : 0;
        // The tightest limits leave no room for the first upload: there is no model to go on
        // with.
        if (r == 0)
          break;
        continue;
      }
      listingsWhole += r == 1 ? 1 : 0;
      EXPECT_EQ(difference(reply, whole[r]), "")
          << what << ", request " << requests[r].substr(0, 30);
    }
    EXPECT_EQ(ask(server, "version\n"), karvel::test::kVersionReply) << what;
    ASSERT_EQ(server.finish(20s), ServerChild::State::Exited) << what;
    EXPECT_EQ(server.exitStatus(), 0) << what << ": " << server.diagnostics();
  }
  // The limits span both outcomes of the listing, so the step from one to the other lies among
  // them.
  EXPECT_GT(listingsExhausted, 0);
  EXPECT_GT(listingsWhole, 0);
}

// A front end runs checks all day long: what one check leaves behind must not add up. After a
// warm-up, hundreds more rounds of held, refused, leads-to, sup and statistical checks leave the
// resident size where it was (it grew by about 2 MB over these rounds while every property left
// its code and its positions behind).
TEST_F(ServerMemory, ASessionOfChecksKeepsItsResidentSize) {
  std::string model = tickingModel();
  model.replace(model.find("int c;"), 6, "int[0,1000] c;");
  model.replace(model.find("x == 1"), 6, "x == 1 &amp;&amp; c &lt; 1000");
  const std::string round = check("E<> P.c == 20") + check("P.c == 3 --> P.c == 20") +
                            check("sup: P.c") + check("E<> P.c ==") + check("E<> nothing") +
                            check("simulate 2 [<=20] { P.c }") + check("Pr[<=20] (<> P.c == 5)") +
                            check("E[<=10; 5] (max: P.c)");
  ServerChild server(KARVEL_SERVER_BINARY);
  ASSERT_EQ(server.settle(20s), ServerChild::State::Waiting);
  ASSERT_EQ(ask(server, upload(model)).substr(0, 7), "ok\n.\n1\n");
  const std::string first = ask(server, round);
  auto count = [&](std::string_view what) {
    int n = 0;
    for (std::size_t at = first.find(what); at != std::string::npos; at = first.find(what, at + 1))
      ++n;
    return n;
  };
  ASSERT_EQ(count("ok\nT\n"), 6) << first.substr(0, 2000);
  ASSERT_EQ(count("error\n"), 2) << first.substr(0, 2000);
  auto rounds = [&](int count) {
    std::string requests;
    for (int i = 0; i < 20; ++i)
      requests += round;
    for (int i = 0; i < count; i += 20)
      ASSERT_NE(ask(server, requests), "(no answer)");
  };
  rounds(100);
  const long warm = server.statusKilobytes("VmRSS");
  rounds(400);
  const long later = server.statusKilobytes("VmRSS");
  EXPECT_LT(later - warm, 512) << "after the warm-up " << warm << " kB, 400 rounds later " << later
                               << " kB";
  EXPECT_EQ(ask(server, "version\n"), karvel::test::kVersionReply);
  ASSERT_EQ(server.finish(20s), ServerChild::State::Exited);
  EXPECT_EQ(server.exitStatus(), 0) << server.diagnostics();
}

// A request body that does not fit in memory is read to its end all the same and answered with
// the memory reply alone; none of its lines is taken for a command (the lines "quit" would end
// the server, "version" would be answered), and the model loaded before stays.
TEST_F(ServerMemory, ABodyThatExhaustsMemoryIsReadToItsEnd) {
  const std::string upload = "newXMLSystem3\n" + counterModel() + ".\n";
  const long loaded = loadedKilobytes(counterModel());
  ASSERT_GT(loaded, 0);
  // A body of twice the headroom cannot be held: its text alone would take all of it.
  constexpr long kHeadroom = 64 * 1024;
  std::string values;
  for (int value = 0; value < 1 + 8192; ++value)
    values += "0 ";
  std::string lines;
  while (lines.size() < static_cast<std::size_t>(2 * kHeadroom) * 1024)
    lines += "version\nquit\nnewXMLSystem3\n";
  const struct {
    const char *label;
    std::string request;
  } cases[] = {
      {"upload", "newXMLSystem3\n<?xml version=\"1.0\"?>\n<nta><declaration>/*\n" + lines +
                     "*/</declaration><system>system P;</system></nta>\n.\n"},
      {"property", "modelCheck\nE<> i == 5 //\n" + lines + ".\n"},
      {"property after a state",
       "modelCheckFromState\n0 \n.\n.\n" + values + "\n.\nE<> i == 5 //\n" + lines + ".\n"},
  };
  ServerChild server(KARVEL_SERVER_BINARY, static_cast<std::size_t>(loaded + kHeadroom) * 1024);
  ASSERT_EQ(server.settle(20s), ServerChild::State::Waiting);
  ASSERT_EQ(ask(server, upload).substr(0, 7), "ok\n.\n1\n");
  for (const auto &c : cases) {
    EXPECT_EQ(ask(server, c.request), "error\n$memory_exhausted\n.\n") << c.label;
    EXPECT_EQ(ask(server, "version\n"), karvel::test::kVersionReply) << c.label;
    // The model of the upload before answers.
    EXPECT_EQ(ask(server, check("E<> i == 5")).substr(0, 5), "ok\nT\n") << c.label;
  }
  ASSERT_EQ(server.finish(20s), ServerChild::State::Exited);
  EXPECT_EQ(server.exitStatus(), 0) << server.diagnostics();
}

} // namespace
