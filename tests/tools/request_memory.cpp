// Sends one concrete or check request to the server again and again and prints the server's
// resident memory (VmRSS of /proc/PID/status) as it goes, to show whether memory stays flat over
// many requests. Not a test: the figures depend on the machine.
//
//   request-memory SERVER MODEL REQUEST COUNT STEP
//
// MODEL is uploaded with newXMLSystem3. REQUEST is a file holding one whole request (the command
// line and its body); every "{i}" in it becomes the number of the request (1, 2, ...), so that
// each request may carry a value of its own. After every STEP requests the tool waits until the
// server has answered them and prints "requests kB seconds".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/server_child.h"
#include "tools/session_output.h"

namespace {

std::string numbered(const std::string &request, long number) {
  std::string text = request;
  const std::string value = std::to_string(number);
  for (std::size_t at = text.find("{i}"); at != std::string::npos; at = text.find("{i}", at))
    text.replace(at, 3, value);
  return text;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: request-memory SERVER MODEL REQUEST COUNT STEP\n");
    return 2;
  }
  const std::string model = test_tools::fileText(argv[2]);
  const std::string request = test_tools::fileText(argv[3]);
  const long count = std::atol(argv[4]);
  const long step = std::atol(argv[5]);
  if (model.empty() || request.empty() || count <= 0 || step <= 0) {
    std::fprintf(stderr, "request-memory: a model, a request and positive counts are needed\n");
    return 2;
  }
  karvel::test::ServerChild server(argv[1]);
  using std::chrono::seconds;
  if (!server.started() || !server.send("newXMLSystem3\n" + model + "\n.\n", seconds(60)) ||
      server.settle(seconds(60)) != karvel::test::ServerChild::State::Waiting) {
    std::fprintf(stderr, "request-memory: the server did not take the model\n");
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  for (long k = 1; k <= count; ++k) {
    if (!server.send(numbered(request, k), seconds(60))) {
      std::fprintf(stderr, "request-memory: the server ended at request %ld\n", k);
      return 1;
    }
    if (k % step == 0 || k == count) {
      if (server.settle(seconds(600)) != karvel::test::ServerChild::State::Waiting) {
        std::fprintf(stderr, "request-memory: the server did not answer request %ld\n", k);
        return 1;
      }
      server.forgetOutput();
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("%ld %ld %.2f\n", k, server.statusKilobytes("VmRSS"), elapsed);
      std::fflush(stdout);
    }
  }
  return server.finish(seconds(60)) == karvel::test::ServerChild::State::Exited ? 0 : 1;
}
