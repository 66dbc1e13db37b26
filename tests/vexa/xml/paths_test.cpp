// XML paths of the texts the reader hands on, and the quotes that getTextAtXPath takes from a
// document at such a path.
#include "vexa/xml/xml_helpers.h"

#include <gtest/gtest.h>

#include "test_seed.h"
#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>

namespace VEXA {
namespace {

using testing::readXml;

// Compares the whole path string, so "/nta/template[1]" does not match a record of
// "/nta/template[1]/name". The line and offset of a position play no part.
bool recorded(const testing::RecordingBuilder &b, const std::string &path) {
  return std::any_of(b.positions.begin(), b.positions.end(),
                     [&](const auto &p) { return p.path == path; });
}

// Apart from the guard of A's third transition the texts parse. The guard `g > ) true` breaks at
// the parenthesis, which stands on the label's second line because the raw string keeps the line
// break. That transition's select label comes first, so the guard is label[2]. Changing labels,
// line breaks or the order of transitions here changes the paths and lines that the tests below
// expect.
const char *const kTwoTemplates = R"(<nta><declaration>int g;</declaration>
<template><name>A</name>
  <location id="a1"><name>l1</name></location><location id="a2"><name>l2</name></location>
  <location id="a3"><name>l3</name></location><location id="a4"><name>l4</name></location>
  <init ref="a1"/>
  <transition><source ref="a1"/><target ref="a2"/></transition>
  <transition><source ref="a2"/><target ref="a3"/></transition>
  <transition><source ref="a3"/><target ref="a4"/>
    <label kind="select">i : int[0,1]</label>
    <label kind="guard">g &gt;
  ) true</label></transition>
</template>
<template><name>B</name><parameter>int p</parameter>
  <location id="b1"/><init ref="b1"/></template>
<system>system A, B;</system></nta>)";

TEST(XmlPaths, EveryTextIsRecordedWithItsElementPath) {
  auto r = readXml(kTwoTemplates);
  // The broken guard does not count as a fault: a syntax error in a label goes to the builder's
  // error list and the read runs on to the end.
  ASSERT_EQ(r.fault, "");
  // Elements that may repeat carry an index counted among siblings of the same name, starting at
  // 1, while name, parameter, declaration and system carry none. Containers such as template[2]
  // are recorded too, not just the texts inside them.
  for (const char *path :
       {"/nta/declaration", "/nta/system", "/nta/template[2]/parameter",
        "/nta/template[1]/location[4]/name", "/nta/template[1]/name",
        "/nta/template[1]/transition[3]/label[1]", "/nta/template[1]/transition[3]/label[2]",
        "/nta/template[2]", "/nta/template[2]/location[1]"})
    EXPECT_TRUE(recorded(r.builder, path)) << path;

  // The first step follows the root element that the document really uses, so the same content
  // under project gives paths that begin with /project.
  auto p = readXml(R"(<project><template><location id="x"><name>n</name></location>)"
                   R"(<init ref="x"/></template><system>system T;</system></project>)");
  for (const char *path : {"/project/template[1]/location[1]/name", "/project/system"})
    EXPECT_TRUE(recorded(p.builder, path)) << path;
}

// The fault of the guard sits on its second line: the error resolves to the label's path and
// that line, and the quote at that path is the label's text.
TEST(XmlPaths, ErrorsResolveToPathLineAndQuote) {
  auto r = readXml(kTwoTemplates);
  ASSERT_EQ(r.builder.errors.size(), 1u) << r.builder.errorLog();
  const auto &error = r.builder.errors[0];
  const testing::RecordingBuilder::Position *at = nullptr;
  // Keeps the last position that does not lie beyond the start of the error. There is no early
  // exit, so the result is right only while positions are listed in ascending order.
  for (const auto &p : r.builder.positions)
    if (p.position <= error.start)
      at = &p;
  // Must be an ASSERT: the lines below dereference the pointer, which stays null if no position
  // lies at or before the error.
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->path, "/nta/template[1]/transition[3]/label[2]");
  // Lines are counted within the label's own text, from 1, not within the document.
  EXPECT_EQ(at->line, 2u);
  // The quote comes back with `&gt;` decoded and with the line break and indentation kept.
  EXPECT_EQ(getTextAtXPath(kTwoTemplates, at->path), "g >\n  ) true");
}

// An empty quote is the expected answer wherever nothing can be quoted, so a failed lookup is not
// told apart from an element without text.
struct QuoteCase {
  const char *document;
  const char *path;
  const char *quote;
};

// Entities are decoded and CDATA is unwrapped. The quote of /nta holds just its own character
// data, "\n  " and "\n", without the "s" of its child. An index past the last element, a document
// that is not well-formed, a path that does not parse and an empty document each give an empty
// quote.
const QuoteCase kQuotes[] = {
    {"<nta><system>system P;</system></nta>", "/nta/system", "system P;"},
    {"<nta><declaration>a &lt; b &amp;&amp; c</declaration></nta>", "/nta/declaration",
     "a < b && c"},
    {"<nta><declaration><![CDATA[x < y]]></declaration></nta>", "/nta/declaration", "x < y"},
    {"<nta>\n  <system>s</system>\n</nta>", "/nta", "\n  \n"},
    {"<nta><template><name>A</name></template></nta>", "/nta/template[2]/name", ""},
    {"<nta><template><name>A</name></template></nta>", "/nta/template[1]/name", "A"},
    {"<nta><system>s</system>", "/nta/system", ""},
    {"<nta><system>s</system></nta>", "/nta/system[", ""},
    {"", "/nta", ""},
    // The steps of scenario templates and their y-coordinates name the real elements.
    {R"(<nta><lsc><name>S</name></lsc><lsc><yloccoord>7</yloccoord><yloccoord>9</yloccoord>)"
     R"(<message><label kind="message">m!</label></message></lsc></nta>)",
     "/nta/lscTemplate[2]/message[1]/label[1]", "m!"},
    {R"(<nta><lsc><name>S</name></lsc><lsc><yloccoord>7</yloccoord><yloccoord>9</yloccoord>)"
     R"(</lsc></nta>)",
     "/nta/lscTemplate[2]/ylocoord[2]", "9"},
};

TEST(XmlPaths, Quotes) {
  for (const QuoteCase &c : kQuotes)
    EXPECT_EQ(getTextAtXPath(c.document, c.path), c.quote) << c.document << " at " << c.path;
}

TEST(XmlPaths, ScenarioPathsKeepTheirWireSteps) {
  // The label `1 +` lacks its right operand and is the one error in the chart. The element is
  // written lsc but its path step reads lscTemplate, and that same path must lead getTextAtXPath
  // back to the label.
  const char *doc = R"(<nta><lsc><name>S</name><yloccoord>1</yloccoord>
    <instance id="i"><name>I</name></instance>
    <message><source ref="i"/><target ref="i"/><lsclocation>1</lsclocation>
    <label kind="message">1 +</label></message></lsc><system>system S;</system></nta>)";
  auto r = readXml(doc);
  ASSERT_EQ(r.builder.errors.size(), 1u) << r.builder.errorLog();
  const std::string path = testing::pathAt(r.builder, r.builder.errors[0].start);
  EXPECT_EQ(path, "/nta/lscTemplate[1]/message[1]/label[1]");
  EXPECT_EQ(getTextAtXPath(doc, path), "1 +");
}

// Random well-formed documents, with the path of every text worked out while writing it: the
// reader records each text under that path, and the quote at the path is the text.
class DocumentWriter {
public:
  // The seed fixes the document for one standard library; uniform_int_distribution and shuffle may
  // draw differently in another.
  explicit DocumentWriter(std::uint32_t seed) : rng_(seed) {}

  // Grows by appending alone, so the helpers have to be called in the order in which the elements
  // are to appear.
  std::string doc;
  // Values are kept unescaped, as the reader should deliver them. A path written twice would keep
  // just the later text, so each call of text() needs a path of its own.
  std::map<std::string, std::string> texts; ///< path -> text the reader must hand on

  // Call once per writer: doc starts afresh here, but texts keeps what an earlier call put in.
  void write() {
    doc = "<nta>";
    text("/nta", "declaration", "", "int v;");
    // At least one template, so the T1 named by the system line exists.
    const int templates = pick(1, 3);
    for (int t = 1; t <= templates; ++t)
      writeTemplate("/nta/template[" + std::to_string(t) + "]", t);
    const int charts = pick(0, 2);
    for (int c = 1; c <= charts; ++c)
      writeChart("/nta/lscTemplate[" + std::to_string(c) + "]", c);
    text("/nta", "system", "", "system T1;");
    doc += "</nta>";
  }

private:
  // Every choice draws from this one generator, so an added or removed pick() changes the rest of
  // the document for a given seed.
  std::mt19937 rng_;

  // Both bounds are included: pick(0, 1) is true half of the time and pick(0, 3) == 0 a quarter of
  // the time.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  // Covers element content but not quotes, so it does not suit attribute values. `x > 1` becomes
  // `x &gt; 1`.
  static std::string escape(const std::string &value) {
    std::string out;
    for (char c : value)
      out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
    return out;
  }

  // `step` is the index, such as "[2]", and goes into the path alone; it is empty for elements
  // that are not indexed. `attributes` must bring its own leading space.
  void text(const std::string &parent, const char *element, const std::string &step,
            const std::string &value, const std::string &attributes = "") {
    doc += "<" + std::string(element) + attributes + ">" + escape(value) + "</" + element + ">";
    texts[parent + "/" + element + step] = value;
  }

  // Labels of the listed kinds in random order and number; `parsed` says which are read.
  void labels(const std::string &parent, std::vector<std::pair<const char *, const char *>> kinds) {
    // Shuffling and then cutting to a random length yields a random subset in random order, from
    // no label up to one of each kind.
    std::shuffle(kinds.begin(), kinds.end(), rng_);
    kinds.resize(static_cast<std::size_t>(pick(0, static_cast<int>(kinds.size()))));
    int n = 0;
    for (const auto &[kind, value] : kinds) {
      // The index advances for comments labels as well: in the order comments, guard the guard is
      // label[2].
      const std::string step = "[" + std::to_string(++n) + "]";
      const std::string attributes = std::string(" kind=\"") + kind + "\"";
      // The reader does not hand on comments, so no text is expected for them. The value is
      // written without escaping and must hold no markup.
      if (std::string(kind) == "comments")
        doc += "<label" + attributes + ">" + value + "</label>";
      else
        text(parent, "label", step, value, attributes);
    }
  }

  void writeTemplate(const std::string &path, int t) {
    doc += "<template>";
    text(path, "name", "", "T" + std::to_string(t));
    if (pick(0, 1))
      text(path, "parameter", "", "int p");
    if (pick(0, 1))
      text(path, "declaration", "", "clock x;");
    const int locations = pick(1, 4);
    // Ids carry the template number, as in "t2l1", because a repeated id would make references
    // name the later location.
    const std::string prefix = "t" + std::to_string(t) + "l";
    for (int l = 1; l <= locations; ++l) {
      const std::string at = path + "/location[" + std::to_string(l) + "]";
      doc += "<location id=\"" + prefix + std::to_string(l) + "\">";
      if (pick(0, 1))
        text(at, "name", "", "L" + std::to_string(l));
      labels(at, {{"invariant", "x <= 3"}, {"exponentialrate", "2"}, {"comments", "note"}});
      if (pick(0, 3) == 0)
        doc += "<urgent/>";
      doc += "</location>";
    }
    for (int b = pick(0, 2); b > 0; --b)
      doc += "<branchpoint id=\"" + prefix + "b" + std::to_string(b) + "\"/>";
    // Refers to the first location, which exists because at least one is written.
    doc += "<init ref=\"" + prefix + "1\"/>";
    // The number of transitions is drawn once, in the initialiser, and not again on each pass.
    for (int e = pick(0, 4), n = 1; n <= e; ++n) {
      const std::string at = path + "/transition[" + std::to_string(n) + "]";
      doc += "<transition><source ref=\"" + prefix + std::to_string(pick(1, locations)) +
             "\"/><target ref=\"" + prefix + std::to_string(pick(1, locations)) + "\"/>";
      labels(at, {{"select", "i : int[0,2]"},
                  {"guard", "x > 1"},
                  {"synchronisation", "c!"},
                  {"assignment", "v = 1"},
                  {"probability", "2"},
                  {"comments", "why"}});
      for (int k = pick(0, 2); k > 0; --k)
        doc += "<nail x=\"1\" y=\"2\"/>";
      doc += "</transition>";
    }
    doc += "</template>";
  }

  // The elements are written as lsc while `path` uses the step lscTemplate, which is what the
  // reader records.
  void writeChart(const std::string &path, int c) {
    doc += "<lsc>";
    text(path, "name", "", "S" + std::to_string(c));
    for (int y = pick(0, 3); y > 0; --y)
      doc += "<yloccoord number=\"" + std::to_string(y) + "\" y=\"5\"/>";
    // At least one instance, since messages draw from them and updates are anchored to the first.
    const int instances = pick(1, 3);
    const std::string prefix = "c" + std::to_string(c) + "i";
    for (int i = 1; i <= instances; ++i) {
      doc += "<instance id=\"" + prefix + std::to_string(i) + "\">";
      text(path + "/instance[" + std::to_string(i) + "]", "name", "", "I" + std::to_string(i));
      doc += "</instance>";
    }
    // The prechart needs its lsclocation; without one the read would end in a fault.
    if (pick(0, 1))
      doc += "<prechart><lsclocation>2</lsclocation></prechart>";
    for (int m = pick(0, 3), n = 1; n <= m; ++n) {
      const std::string at = path + "/message[" + std::to_string(n) + "]";
      doc += "<message><source ref=\"" + prefix + std::to_string(pick(1, instances)) +
             "\"/><target ref=\"" + prefix + std::to_string(pick(1, instances)) +
             "\"/><lsclocation>" + std::to_string(n) + "</lsclocation>";
      text(at, "label", "[1]", "m", " kind=\"message\"");
      doc += "</message>";
    }
    for (int u = pick(0, 2), n = 1; n <= u; ++n) {
      const std::string at = path + "/update[" + std::to_string(n) + "]";
      // Messages take locations 1 to 3 at most, so updates begin at 4 and never share a location
      // with one.
      doc += "<update><anchor instanceid=\"" + prefix + "1\"/><lsclocation>" +
             std::to_string(n + 3) + "</lsclocation>";
      text(at, "label", "[1]", "v = 2", " kind=\"update\"");
      doc += "</update>";
    }
    doc += "</lsc>";
  }
};

TEST(XmlPaths, RandomDocumentsRecordAndQuoteEveryText) {
  const std::uint32_t seed = karvel::test::seed(0x8ff34781u);
  std::mt19937 seeds(seed);
  for (int round = 0; round < 100; ++round) {
    // Each round gets its own seed from the first generator, so the printed seed and round
    // together lead back to the document.
    DocumentWriter w(seeds());
    w.write();
    auto r = readXml(w.doc);
    ASSERT_EQ(r.fault, "") << "seed " << seed << " round " << round << "\n" << w.doc;
    for (const auto &[path, text] : w.texts) {
      EXPECT_TRUE(recorded(r.builder, path))
          << path << "\nseed " << seed << " round " << round << "\n"
          << w.doc;
      EXPECT_EQ(getTextAtXPath(w.doc.c_str(), path), text)
          << path << "\nseed " << seed << " round " << round;
    }
    // Stops after the first failing round, so that the output shows one document and not up to a
    // hundred.
    if (HasFailure())
      return;
  }
}

} // namespace
} // namespace VEXA
