#pragma once
// Runs a server binary on a whole session, as a front end that writes its requests at once, and
// reads the files such sessions upload.

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace test_tools {

/// The whole content of the file at `path`; empty when it cannot be read.
inline std::string fileText(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

/// The standard output of `binary` fed `input` on its standard input (its diagnostics dropped),
/// followed, when `withStatus`, by a line "exit N" with its exit status. "no scratch file" when
/// the session cannot be written.
inline std::string sessionOutput(const std::string &binary, const std::string &input,
                                 bool withStatus = false) {
  char path[] = "/tmp/karvel_session_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    return "no scratch file";
  }
  close(fd);
  {
    std::ofstream file(path, std::ios::binary);
    file << input;
  }
  const std::string command =
      "'" + binary + "' < " + path + " 2>/dev/null" + (withStatus ? "; echo \"exit $?\"" : "");
  std::string output;
  if (std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose); pipe) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
      output.append(buffer, n);
    }
  }
  std::remove(path);
  return output;
}

} // namespace test_tools
