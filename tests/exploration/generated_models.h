#pragma once
// The benchmark models that bench/exploration_models.sh writes (Fischer's protocol and CSMA/CD
// for any number of processes), as XML text for the tests and benchmarks of the exploration
// engine. Needs KARVEL_SOURCE_DIR, the source tree, which the test and benchmark targets define.

#include <cstdio>
#include <memory>
#include <string>

#include "model_loader.h"

namespace exploration_test {

/// The standard output of the shell command `command` ("" when it cannot run).
inline std::string commandOutput(const std::string &command) {
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
  std::string text;
  if (!pipe) {
    return text;
  }
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
    text.append(buffer, n);
  }
  return text;
}

/// The XML that bench/exploration_models.sh writes for `arguments` ("fischer 4", "csmacd 6"), or
/// "" when the script cannot run.
inline std::string generatedModel(const std::string &arguments) {
  return commandOutput("sh " + std::string(KARVEL_SOURCE_DIR) + "/bench/exploration_models.sh " +
                       arguments);
}

/// A generated model ("fischer 4"), a fixture of the exploration tests ("fixtures/broadcast") or
/// an example ("mutex"), compiled.
inline LoadedModel loadNamedModel(const std::string &name) {
  if (name.find(' ') != std::string::npos) {
    return compileModelText(generatedModel(name), name);
  }
  const std::string folder = name.rfind("fixtures/", 0) == 0 ? "/tests/exploration/" : "/examples/";
  return loadModel(std::string(KARVEL_SOURCE_DIR) + folder + name + ".xml");
}

} // namespace exploration_test
