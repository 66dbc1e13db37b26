#pragma once
// The models the server tests upload, read from this folder's fixtures.

#include <string>

#include "source_dirs.h"
#include "tools/session_output.h"

namespace server::test {

/// The whole text of fixtures/`name` (a path relative to that folder); empty when it cannot be
/// read.
inline std::string fixtureText(const std::string &name) {
  return test_tools::fileText(std::string(KARVEL_TEST_DIR) + "/fixtures/" + name);
}

} // namespace server::test
