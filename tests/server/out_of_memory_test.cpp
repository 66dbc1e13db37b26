// The real server under a limit of its address space: a search that needs more memory than the
// limit leaves is answered with the memory reply, gives back what it held, and the server goes
// on checking. Release build only: the sanitizer's allocator reserves address space far beyond
// any limit that would still let the server start.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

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

TEST(ServerMemory, AnExhaustedSearchIsAnsweredAndGivesItsMemoryBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator does not run under an address-space limit";
#endif
  if (!ServerChild(KARVEL_SERVER_BINARY).waitingObservable())
    GTEST_SKIP() << "/proc/PID/syscall cannot be read: no telling when the server waits";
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

// A request body that does not fit in memory is read to its end all the same and answered with
// the memory reply alone; none of its lines is taken for a command (the lines "quit" would end
// the server, "version" would be answered), and the model loaded before stays.
TEST(ServerMemory, ABodyThatExhaustsMemoryIsReadToItsEnd) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator does not run under an address-space limit";
#endif
  if (!ServerChild(KARVEL_SERVER_BINARY).waitingObservable())
    GTEST_SKIP() << "/proc/PID/syscall cannot be read: no telling when the server waits";
  const std::string upload = "newXMLSystem3\n" + counterModel() + ".\n";
  long loadedKilobytes = 0;
  {
    ServerChild probe(KARVEL_SERVER_BINARY);
    ASSERT_EQ(probe.settle(20s), ServerChild::State::Waiting);
    ASSERT_EQ(ask(probe, upload).substr(0, 7), "ok\n.\n1\n");
    loadedKilobytes = probe.statusKilobytes("VmSize");
    ASSERT_GT(loadedKilobytes, 0);
  }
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
  ServerChild server(KARVEL_SERVER_BINARY,
                     static_cast<std::size_t>(loadedKilobytes + kHeadroom) * 1024);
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
