// Whole uploads: documents read with the system builder into a parsed model, as the server
// reads them.
#include "vexa/builders/system_builder.h"
#include "vexa/records.h"
#include "vexa/system.h"
#include "vexa/xml/xml_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace VEXA {
namespace {

// Binary mode hands over the bytes unchanged. A file that cannot be opened gives an empty string,
// which the reader then rejects as a document.
std::string readFile(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Keeps the document next to the system read from it, so that a test can look up the text behind
// an error's path.
struct Upload {
  TimedAutomataSystem system;
  std::string document;
  int result = -2;

  // The read takes the member because `text` has been moved from. Nothing is caught here: a
  // document that is not well-formed throws out of the constructor and fails the test.
  explicit Upload(std::string text) : document(std::move(text)) {
    SystemBuilder builder(&system);
    result = parseXMLModelBuffer(document.c_str(), &builder, true);
  }
  // One error per line and empty when there are none, so a comparison with "" prints the errors
  // when it fails.
  std::string errors() const {
    std::string out;
    for (const VEXA::error_t &e : system.getErrors())
      out += e.toString() + "\n";
    return out;
  }
};

TEST(XmlUpload, ExampleModelsReadWithoutErrors) {
  int models = 0;
  for (const auto &entry : std::filesystem::directory_iterator(KARVEL_SOURCE_DIR "/examples")) {
    if (entry.path().extension() != ".xml")
      continue;
    ++models;
    Upload u(readFile(entry.path()));
    EXPECT_EQ(u.result, 0) << entry.path();
    EXPECT_EQ(u.errors(), "") << entry.path();
    EXPECT_FALSE(u.system.getTemplates().empty()) << entry.path();
    EXPECT_FALSE(u.system.getProcesses().empty()) << entry.path();
  }
  // Without this floor, a directory with no .xml files would pass with nothing checked.
  EXPECT_GE(models, 3);
}

TEST(XmlUpload, EachErrorAtItsOwnPathWithItsQuote) {
  Upload u(readFile(KARVEL_TEST_DIR "/fixtures/type-errors.xml"));
  struct Expected {
    const char *message;
    const char *path;
    std::uint32_t line;
    const char *quote;
  };
  const Expected expected[] = {
      {"$Unknown_identifier: undefinedInit", "/nta/declaration", 3,
       "const int N = 2;\nclock x;\nint v = undefinedInit;\nchan c;"},
      {"$Unknown_identifier: y", "/nta/template[1]/location[1]/label[1]", 1, "y <= N"},
      {"$Unknown_identifier: w", "/nta/template[1]/transition[2]/label[1]", 2, "x >= 1 &&\nw > 0"},
      {"$Unknown_identifier: d", "/nta/template[1]/transition[2]/label[2]", 1, "d!"},
      {"$Unknown_identifier: u", "/nta/template[1]/transition[2]/label[3]", 1, "v = 1, u = 2"},
  };
  const auto &errors = u.system.getErrors();
  // Must stop the test on a mismatch, since the loop below indexes `expected` by the number of
  // errors.
  ASSERT_EQ(errors.size(), std::size(expected)) << u.errors();
  for (std::size_t i = 0; i < errors.size(); ++i) {
    EXPECT_EQ(errors[i].message, expected[i].message);
    EXPECT_EQ(errors[i].start.path, expected[i].path) << expected[i].message;
    EXPECT_EQ(errors[i].start.line, expected[i].line) << expected[i].message;
    EXPECT_EQ(getTextAtXPath(u.document.c_str(), errors[i].start.path), expected[i].quote);
  }
}

// With the rate label first, a reader that went by label order would swap "3" and "x <= 4".
TEST(XmlUpload, RateWrittenBeforeInvariantKeepsEachInItsPlace) {
  Upload u(R"(<nta><declaration>clock x;</declaration><template><name>P</name>
    <location id="a"><label kind="exponentialrate">3</label><label kind="invariant">x &lt;= 4</label>
    </location><init ref="a"/></template><system>system P;</system></nta>)");
  ASSERT_EQ(u.errors(), "");
  const location_t &l = u.system.getTemplates().front().locations.front();
  EXPECT_EQ(l.invariant.toString(), "x <= 4");
  EXPECT_EQ(l.exponentialRate.toString(), "3");
}

// A missing id is recorded in the system while the read goes on to result 0. Two locations lack
// one; only the first error is checked, and its path counts locations from 1.
TEST(XmlUpload, LocationWithoutIdIsAModelError) {
  Upload u(R"(<nta><template><name>P</name><location><name>A</name></location><location/>
    <location id="b"/><init ref="b"/></template><system>system P;</system></nta>)");
  EXPECT_EQ(u.result, 0);
  ASSERT_FALSE(u.system.getErrors().empty());
  EXPECT_EQ(u.system.getErrors().front().message, "Missing id attribute");
  EXPECT_EQ(u.system.getErrors().front().start.path, "/nta/template[1]/location[1]");
}

} // namespace
} // namespace VEXA
