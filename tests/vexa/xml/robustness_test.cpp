// Malformed documents of every kind end in an exception or in model errors: never a crash, a
// hang or a leak.
#include "vexa/xml/xml_helpers.h"

#include <gtest/gtest.h>

#include "test_seed.h"
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace VEXA {
namespace {

using testing::readXml;

std::string readFile(const std::string &name) {
  std::ifstream in(name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Pieces that make a document wrong in the ways that matter: element boundaries, references,
// entities, and bytes that are no text.
const char *const kJunk[] = {
    "<",
    ">",
    "</",
    "/>",
    "&",
    "&amp;",
    "&#0;",
    "<nta>",
    "</nta>",
    "<label>",
    "</label>",
    "<location>",
    "<lsc>",
    "</template>",
    "<init/>",
    "ref=\"x\"",
    "id=\"\"",
    "<!--",
    "-->",
    "<![CDATA[",
    "]]>",
    "<?xml ?>",
    "\xff\xfe",
    "\x01",
    "\xc3(",
    "<name>int</name>",
    "<lsclocation>-1",
    "<!DOCTYPE nta [<!ENTITY e \"x\">]>",
    "&e;",
    "<system/>",
    "<queries>",
};

std::string mutate(std::string doc, std::mt19937 &rng) {
  std::uniform_int_distribution<int> kind(0, 4);
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < edits && !doc.empty(); ++i) {
    const std::size_t at = rng() % doc.size();
    switch (kind(rng)) {
    case 0: // truncate
      doc.resize(at);
      break;
    case 1: // delete a stretch
      doc.erase(at, rng() % 40);
      break;
    case 2: // duplicate a stretch
      doc.insert(at, doc.substr(rng() % doc.size(), rng() % 80));
      break;
    case 3: // insert a piece of junk
      doc.insert(at, kJunk[rng() % std::size(kJunk)]);
      break;
    default: // flip a byte (never to NUL: the entries take C strings)
      doc[at] = static_cast<char>(1 + rng() % 255);
      break;
    }
  }
  return doc;
}

TEST(XmlRobustness, MutatedDocumentsFailCleanly) {
  const std::string docs[] = {readFile(KARVEL_TEST_DIR "/fixtures/queries.xml"),
                              readFile(KARVEL_TEST_DIR "/fixtures/scenario.xml"),
                              readFile(KARVEL_SOURCE_DIR "/examples/sensors.xml")};
  const std::uint32_t seed = karvel::test::seed(0x2e2ac13au);
  std::mt19937 rng(seed);
  for (int round = 0; round < 600; ++round) {
    const std::string doc = mutate(docs[round % std::size(docs)], rng);
    auto r = readXml(doc);
    EXPECT_TRUE(r.result == 0 || r.result == -1 || !r.fault.empty())
        << "seed " << seed << " round " << round << "\n"
        << doc;
    for (const auto &e : r.builder.errors)
      ASSERT_LT(e.message.size(), 256u) << "seed " << seed << " round " << round;
    // Quotes of whatever the read recorded: a quote never fails either.
    if (!r.builder.positions.empty())
      getTextAtXPath(doc.c_str(), r.builder.positions.back().path);
    if (HasFailure()) {
      ADD_FAILURE() << "seed " << seed;
      return;
    }
  }
}

TEST(XmlRobustness, DeepNestingAndHugeValues) {
  std::string deep = "<nta>";
  for (int i = 0; i < 100000; ++i)
    deep += "<label>";
  auto r = readXml(deep);
  EXPECT_TRUE(!r.fault.empty() || !r.builder.errors.empty());
  EXPECT_EQ(getTextAtXPath(deep.c_str(), "/nta"), "");

  std::string open = "<nta><template><location id=\"a\"><name>";
  std::string nested = open;
  for (int i = 0; i < 100000; ++i)
    nested += "<name>";
  r = readXml(nested);
  EXPECT_TRUE(!r.fault.empty() || !r.builder.errors.empty());

  const std::string huge(4 << 20, 'x');
  auto attr =
      readXml(testing::oneTemplate("<location id=\"" + huge + "\"/><init ref=\"" + huge + "\"/>"));
  EXPECT_EQ(attr.fault, "");
  EXPECT_EQ(attr.builder.errorLog(), "");
  EXPECT_NE(attr.builder.log().find("procStateInit(\"_x"), std::string::npos);

  auto text = readXml("<nta><declaration>int " + huge + ";</declaration><system>system " + huge +
                      ";</system></nta>");
  EXPECT_EQ(text.fault, "");
  EXPECT_EQ(text.builder.errors.size(), 2u); // identifiers longer than the scanner takes
}

// Documents that are no well-formed XML end the read when the reader needs the node it cannot
// have: libxml2 keeps element nesting, so a wrong nesting shows as the end of the document.
TEST(XmlRobustness, MalformedDocuments) {
  const char *const docs[] = {
      "",
      "\x01\x02\xff\xfe not XML",
      "<?xml version=\"1.0\"?>",
      "<nta><template></nta></template>",
      "<nta><template><location id=\"a\"></template></location></nta>",
      "<nta><system>system P;</sys",
      "<nta><system>system P;</system></nta><nta/>",
      "<nta><system>system P;</system></nta><!-- open",
  };
  for (const char *doc : docs) {
    auto r = readXml(doc);
    EXPECT_EQ(r.fault, "Unexpected end of XML document") << doc;
  }
}

// Entities that expand to more than the document could hold must not take the reader along.
TEST(XmlRobustness, EntityExpansion) {
  std::string doc = "<!DOCTYPE nta [<!ENTITY a \"aaaaaaaaaaaaaaaa\">";
  char prev = 'a';
  for (char c = 'b'; c <= 'k'; ++c) {
    doc += std::string("<!ENTITY ") + c + " \"";
    for (int i = 0; i < 16; ++i)
      doc += std::string("&") + prev + ";";
    doc += "\">";
    prev = c;
  }
  doc += "]><nta><declaration>&k;</declaration><system>system P;</system></nta>";
  auto r = readXml(doc);
  // libxml2 refuses the expansion: the entity's text never reaches the parser.
  EXPECT_TRUE(r.fault.empty() || r.fault == "Unexpected end of XML document") << r.fault;
  EXPECT_EQ(r.builder.log().find("declVar"), std::string::npos);
  EXPECT_LT(getTextAtXPath(doc.c_str(), "/nta/declaration").size(), 1u << 20);
}

} // namespace
} // namespace VEXA
