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

/// What ends the read of a document that is not well-formed: the message and the place.
struct Stop {
  std::string message;
  int line = 0;
  int column = 0;
};

Stop stopOf(const std::string &document) {
  testing::RecordingBuilder builder;
  try {
    parseXMLModelBuffer(document.c_str(), &builder, true);
  } catch (const XMLDocumentError &e) {
    return Stop{e.what(), e.line(), e.column()};
  } catch (const std::exception &e) {
    return Stop{std::string("not a document error: ") + e.what()};
  }
  return Stop{"read through"};
}

// Documents that are no well-formed XML end the read when the reader needs the node it cannot
// have (libxml2 keeps element nesting, so a wrong nesting shows as the end of the document),
// with libxml2's first reason and the line and column where it stopped, not its later
// complaints about what followed.
TEST(XmlRobustness, MalformedDocumentsNameTheReasonAndThePlace) {
  const std::string lead = "Unexpected end of XML document: ";
  struct Case {
    const char *document;
    const char *reason;
    int line;
    int column;
  };
  const Case cases[] = {
      {"<nta>\n  <template>\n    <name>P</name>\n  </templat>\n</nta>",
       "Opening and ending tag mismatch: template line 2 and templat", 4, 13},
      {"<nta><template></nta></template>",
       "Opening and ending tag mismatch: template line 1 and nta", 1, 22},
      {"<nta>\n<system>system P;</sys", "expected '>'", 2, 23},
      {"<nta>\n<declaration>int &x;</declaration></nta>", "Entity 'x' not defined", 2, 21},
      {"<nta><system>system P;</system></nta>\n<!-- open", "Comment not terminated", 2, 10},
      {"this is no model", "Document is empty", 1, 1},
  };
  for (const Case &c : cases) {
    const Stop stop = stopOf(c.document);
    EXPECT_EQ(stop.message, lead + c.reason) << c.document;
    EXPECT_EQ(stop.line, c.line) << c.document;
    EXPECT_EQ(stop.column, c.column) << c.document;
  }
  // Whatever libxml2 calls them, the faults of these documents come with a reason and a place.
  const char *const docs[] = {
      "",
      "\x01\x02\xff\xfe not XML",
      "<?xml version=\"1.0\"?>",
      "<nta><template><location id=\"a\"></template></location></nta>",
      "<nta><system>system P;</system></nta><nta/>",
  };
  for (const char *doc : docs) {
    const Stop stop = stopOf(doc);
    EXPECT_EQ(stop.message.rfind(lead, 0), 0u) << doc << ": " << stop.message;
    EXPECT_GT(stop.message.size(), lead.size()) << doc;
    EXPECT_GE(stop.line, 1) << doc;
    EXPECT_GE(stop.column, 1) << doc;
  }
  // A well-formed document that ends where the model needs more has no reason of libxml2's: it
  // ends at its last element.
  const Stop early = stopOf("\n <nta/>");
  EXPECT_EQ(early.message, "Unexpected end of XML document");
  EXPECT_EQ(early.line, 2);
  EXPECT_EQ(early.column, 2);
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
  EXPECT_TRUE(r.fault.empty() || r.fault.rfind("Unexpected end of XML document", 0) == 0)
      << r.fault;
  EXPECT_EQ(r.builder.log().find("declVar"), std::string::npos);
  EXPECT_LT(getTextAtXPath(doc.c_str(), "/nta/declaration").size(), 1u << 20);
}

} // namespace
} // namespace VEXA
