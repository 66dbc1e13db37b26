// XML paths of the texts the reader hands on, and the quotes that getTextAtXPath takes from a
// document at such a path.
#include "vexa/xml/xml_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace VEXA {
namespace {

using testing::readXml;

bool recorded(const testing::RecordingBuilder &b, const std::string &path) {
  return std::any_of(b.positions.begin(), b.positions.end(),
                     [&](const auto &p) { return p.path == path; });
}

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
  ASSERT_EQ(r.fault, "");
  for (const char *path :
       {"/nta/declaration", "/nta/system", "/nta/template[2]/parameter",
        "/nta/template[1]/location[4]/name", "/nta/template[1]/name",
        "/nta/template[1]/transition[3]/label[1]", "/nta/template[1]/transition[3]/label[2]",
        "/nta/template[2]", "/nta/template[2]/location[1]"})
    EXPECT_TRUE(recorded(r.builder, path)) << path;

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
  for (const auto &p : r.builder.positions)
    if (p.position <= error.start)
      at = &p;
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->path, "/nta/template[1]/transition[3]/label[2]");
  EXPECT_EQ(at->line, 2u);
  EXPECT_EQ(getTextAtXPath(kTwoTemplates, at->path), "g >\n  ) true");
}

struct QuoteCase {
  const char *document;
  const char *path;
  const char *quote;
};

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

} // namespace
} // namespace VEXA
