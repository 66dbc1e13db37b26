// The verification server: a child process of the graphical front end that answers its
// commands on standard input and output.
#include <cstdio>
#include <ctime>

#include "server/server.h"

int main() {
  // Static, so that its destructor (which drops the model checker) also runs when a library
  // ends the process with exit().
  static server::Server server(stdin, stdout);
  server::seedRandomSources(std::time(nullptr));
  return server.run();
}
