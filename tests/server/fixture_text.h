#pragma once
// The models the server tests upload, read from this folder's fixtures.

#include <fstream>
#include <sstream>
#include <string>

#include "source_dirs.h"

namespace server::test {

/// The whole text of fixtures/`name` (a path relative to that folder); empty when it cannot be
/// read.
inline std::string fixtureText(const std::string &name) {
  std::ifstream file(std::string(KARVEL_TEST_DIR) + "/fixtures/" + name, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

} // namespace server::test
