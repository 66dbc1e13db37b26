// The XML model reader against a recording builder: which callbacks a document gives, in which
// order, and which faults end the read or are reported as model errors at which path.
#include "vexa/xml/xml_helpers.h"

#include "vexa/query_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace VEXA {
namespace {

using testing::errorsWithPaths;
using testing::oneTemplate;
using testing::readXml;

// `document` is a std::string because many cases are put together by oneTemplate. `log` is the
// complete list of calls, so an extra or missing callback fails the case as much as a wrong one.
struct LogCase {
  const char *what;
  std::string document;
  const char *log;
};

// Location names are trimmed, and a missing or blank one becomes "_" plus the id: id1 gives
// "_id1". The commit callback comes before the urgent one although the document has them the other
// way round. An edge is controllable when the attribute is absent or exactly "true"; "TRUE" gives
// false. A missing action gives "SKIP". Label kinds decide which callback closes an expression: a
// guard ends in procGuard, while an invariant on an edge leaves just its exprId. Parameters are
// announced before procBegin, local declarations after it.
const LogCase kLogCases[] = {
    {"locations: names, blanks, flags, branch points, init",
     oneTemplate(R"(<location id="id0" x="3"><name> A </name></location>
       <location id="id1"/>
       <location id="id2"><name>   </name><urgent/><committed/></location>
       <branchpoint id="b"/>
       <init ref="id0"/>)"),
     R"(procBegin("P", true, "", ""); procState("A", false, false); )"
     R"(procState("_id1", false, false); procState("_id2", false, false); )"
     R"(procStateCommit("_id2"); procStateUrgent("_id2"); procBranchpoint("_b"); )"
     R"(procStateInit("A"); procEnd(); process("P"); documentEnd())"},
    {"controllable and action attributes", oneTemplate(R"(<location id="a"/><init ref="a"/>
       <transition><source ref="a"/><target ref="a"/></transition>
       <transition controllable="false" action="go"><source ref="a"/><target ref="a"/></transition>
       <transition controllable="TRUE"><source ref="a"/><target ref="a"/></transition>
       <transition controllable="true"><source ref="a"/><target ref="a"/></transition>)"),
     R"(procBegin("P", true, "", ""); procState("_a", false, false); procStateInit("_a"); )"
     R"(procEdgeBegin("_a", "_a", true, "SKIP"); procEdgeEnd("_a", "_a"); )"
     R"(procEdgeBegin("_a", "_a", false, "go"); procEdgeEnd("_a", "_a"); )"
     R"(procEdgeBegin("_a", "_a", false, "SKIP"); procEdgeEnd("_a", "_a"); )"
     R"(procEdgeBegin("_a", "_a", true, "SKIP"); procEdgeEnd("_a", "_a"); )"
     R"(procEnd(); process("P"); documentEnd())"},
    {"edge labels by kind; unknown kinds and nails passed over",
     oneTemplate(R"(<location id="a"/><init ref="a"/>
       <transition><source ref="a"/><target ref="a"/>
         <label kind="comments">not parsed</label>
         <label kind="guard">g</label><label kind="synchronisation">c!</label>
         <label kind="assignment">v = 1</label><label kind="invariant">i</label>
         <label>no kind</label><label kind="guard"/>
         <nail x="1" y="1"/><nail x="2" y="2"></nail></transition>)"),
     R"(procBegin("P", true, "", ""); procState("_a", false, false); procStateInit("_a"); )"
     R"(procEdgeBegin("_a", "_a", true, "SKIP"); exprId("g"); procGuard(); exprId("c"); )"
     R"(procSync(1); exprId("v"); exprNar(1); exprAssignment(ASSIGN); procUpdate(); )"
     R"(exprId("i"); procEdgeEnd("_a", "_a"); procEnd(); process("P"); documentEnd())"},
    {"the invariant comes before the rate whatever the label order",
     oneTemplate(R"(<location id="a"><label kind="exponentialrate">r</label>
       <label kind="invariant">i</label></location><init ref="a"/>)"),
     R"(procBegin("P", true, "", ""); exprId("i"); exprId("r"); procState("_a", true, true); )"
     R"(procStateInit("_a"); procEnd(); process("P"); documentEnd())"},
    {"global and template declarations, parameters, instantiation",
     R"(<nta><declaration>int g;</declaration>
       <template><name>T</name><parameter>int p</parameter><declaration>int l;</declaration>
         <location id="a"/><init ref="a"/></template>
       <instantiation>Q = T(1);</instantiation><system>system Q;</system></nta>)",
     R"(typeInt(0); typeDuplicate(); declVar("g", false); typePop(); typeInt(0); )"
     R"(declParameter("p", false); procBegin("T", true, "", ""); typeInt(0); typeDuplicate(); )"
     R"(declVar("l", false); typePop(); procState("_a", false, false); procStateInit("_a"); )"
     R"(procEnd(); instantiationBegin("Q", 0, "T"); exprNar(1); )"
     R"(instantiationEnd("Q", 0, "T", 1); )"
     R"(process("Q"); documentEnd())"},
    {"an empty instantiation parses the empty text; a project root reads alike",
     R"(<project><instantiation/><system>system P;</system></project>)",
     R"(process("P"); documentEnd())"},
    {"queries are not read from a buffer; trailing content is never read",
     R"(<nta><system>system P;</system><queries><query><formula>A[] true</formula>)"
     R"(<comment/></query></queries><bogus/></nta>)",
     R"(process("P"); documentEnd())"},
    {"references name locations of earlier templates; a repeated id names the later location",
     R"(<nta><template><location id="x"><name>A</name></location><init ref="x"/></template>
       <template><location id="x"><name>B</name></location><init ref="x"/></template>
       <system>system P;</system></nta>)",
     R"(procBegin("", true, "", ""); procState("A", false, false); procStateInit("A"); )"
     R"(procEnd(); procBegin("", true, "", ""); procState("B", false, false); )"
     R"(procStateInit("B"); procEnd(); process("P"); documentEnd())"},
};

TEST(XmlReader, Callbacks) {
  // The log is compared last, after the fault, the result and the error log, so a case that broke
  // off early also shows its cause.
  for (const LogCase &c : kLogCases) {
    auto r = readXml(c.document);
    EXPECT_EQ(r.fault, "") << c.what;
    EXPECT_EQ(r.result, 0) << c.what;
    EXPECT_EQ(r.builder.errorLog(), "") << c.what;
    EXPECT_EQ(r.builder.log(), c.log) << c.what;
  }
}

// Pins the number of each element name, so inserting a tag in the middle of the numbering shows up
// here.
TEST(XmlReader, ElementNames) {
  // The numbers 18 and 23 are absent from the list, so the sequence is not dense and an entry's
  // number cannot be taken from its place in the table.
  const std::pair<const char *, int> known[] = {
      {"nta", 0},           {"imports", 1},      {"declaration", 2},  {"template", 3},
      {"instantiation", 4}, {"system", 5},       {"name", 6},         {"parameter", 7},
      {"location", 8},      {"init", 9},         {"transition", 10},  {"urgent", 11},
      {"committed", 12},    {"branchpoint", 13}, {"source", 14},      {"target", 15},
      {"label", 16},        {"nail", 17},        {"project", 19},     {"lsc", 20},
      {"type", 21},         {"mode", 22},        {"yloccoord", 24},   {"lsclocation", 25},
      {"prechart", 26},     {"instance", 27},    {"temperature", 28}, {"message", 29},
      {"condition", 30},    {"update", 31},      {"anchor", 32},      {"sbml", 33},
      {"queries", 34},      {"query", 35},       {"formula", 36},     {"comment", 37},
  };
  for (const auto &[name, tag] : known)
    EXPECT_EQ(XMLReader::tagOf(name), tag) << name;
  // The match is exact and case-sensitive: the empty name, prefixes ("nt"), longer words ("ntaa",
  // "labels") and other case ("NTA") give -1. So do lscTemplate and ylocoord, which occur as steps
  // of paths but are not element names in a document.
  for (const char *name : {"", "n", "nt", "NTA", "ntaa", "lscTemplate", "ylocoord", "labels"})
    EXPECT_EQ(XMLReader::tagOf(name), -1) << name;
}

// Also used for the faults of the queries section further down. `fault` is the whole message, not
// a part of it.
struct FaultCase {
  const char *document;
  const char *fault;
};

// An absent element and an element without its reference are different faults: no source gives
// "Missing source element", a source without ref gives "Missing reference", the same message as
// for an id that no location has. A location of -1 counts as missing, just as a prechart without
// lsclocation does. An empty root and an unclosed one share the beginning of their message, but
// the unclosed one has the XML parser's own message appended. The condition with neither anchor
// nor temperature reports the anchor, so that is looked for first.
const FaultCase kFaults[] = {
    {"<nta/>", "Unexpected end of XML document"},
    {"<nta><declaration>int x;</declaration>",
     "Unexpected end of XML document: Extra content at the end of the document"},
    {"<template/>", "Missing nta or project element"},
    {"<nta><lscTemplate/></nta>", "Unknown tag in XML file"},
    {"<nta><template><name>P</name><foo/></template></nta>", "Unknown tag in XML file"},
    {R"(<nta><template><location id="a"/><init ref="b"/></template></nta>)", "Missing reference"},
    {R"(<nta><template><location id="a"/><init ref="a"/><transition><target ref="a"/>)"
     R"(</transition></template></nta>)",
     "Missing source element"},
    {R"(<nta><template><location id="a"/><init ref="a"/><transition><source ref="a"/>)"
     R"(</transition></template></nta>)",
     "Missing target element"},
    {R"(<nta><template><location id="a"/><init ref="a"/><transition><source/>)"
     R"(<target ref="a"/></transition></template></nta>)",
     "Missing reference"},
    {R"(<nta><lsc><instance id="i"><name>I</name></instance><message><source ref="i"/>)"
     R"(<target ref="i"/><lsclocation>-1</lsclocation></message></lsc></nta>)",
     "Missing LSC location"},
    {R"(<nta><lsc><instance id="i"><name>I</name></instance><prechart/></lsc></nta>)",
     "Missing LSC location"},
    {R"(<nta><lsc><instance id="i"><name>I</name></instance><condition>)"
     R"(<lsclocation>1</lsclocation></condition></lsc></nta>)",
     "Missing anchor element"},
    {R"(<nta><lsc><instance id="i"><name>I</name></instance><condition><anchor instanceid="i"/>)"
     R"(<lsclocation>1</lsclocation><label kind="condition">c</label></condition></lsc></nta>)",
     "Missing temperature"},
    {R"(<nta><lsc><update><lsclocation>1</lsclocation></update></lsc></nta>)",
     "Missing anchor element"},
};

// Compares the message alone; the place of a fault is covered by the test with lines and columns
// below.
TEST(XmlReader, StructuralFaultsEndTheRead) {
  for (const FaultCase &c : kFaults)
    EXPECT_EQ(readXml(c.document).fault, c.fault) << c.document;
}

/// A template of locations "a" and "b" around `body`, one element a line as an editor writes
/// them: the template's own lines are 3 to 6, `body` begins on line 7.
std::string laidOut(const std::string &body) {
  // The body starts in column 1 of its line, so the cases bring their own indentation: four
  // leading spaces put the first tag in column 5.
  return "<?xml version=\"1.0\"?>\n<nta>\n  <template>\n    <name>P</name>\n"
         "    <location id=\"a\"><name>A</name></location>\n"
         "    <location id=\"b\"><name>B</name></location>\n" +
         body + "\n  </template>\n  <system>system P;</system>\n</nta>\n";
}

// A well-formed document whose structure the reader refuses is refused at the start tag of the
// element the fault concerns: its line, and its column counted in the text as sent, past
// comments, character data, declarations, entity references and quoted values that look like
// tags, and among same-named elements on one line.
TEST(XmlReader, StructuralFaultsNameTheLineAndColumnOfTheirElement) {
  // Lines and columns both count from 1, and the column is that of the "<" of the start tag.
  struct Case {
    const char *what;
    std::string document;
    const char *fault;
    int line;
    int column;
  };
  // For the source that names no location, four spaces and the 12 characters of `<transition>` put
  // the source tag in column 17; its own 17 characters put a target after it in column 34. A tab
  // counts as one column. An entity reference counts as written, not as expanded: `&t;` takes
  // columns 3 to 5, the template starts in 6 and the init in 16. A message without a location is
  // reported at the message, but one with location -1 at the lsclocation element, in column 46.
  // Any change to a document's spacing shifts these numbers.
  const Case cases[] = {
      {"a transition without source",
       laidOut("    <init ref=\"a\"/>\n    <transition><target ref=\"b\"/></transition>"),
       "Missing source element", 8, 5},
      {"a transition without target",
       laidOut("    <init ref=\"a\"/>\n    <transition>\n      <source ref=\"a\"/>\n"
               "    </transition>"),
       "Missing target element", 8, 5},
      {"a source naming no location",
       laidOut("    <init ref=\"a\"/>\n    <transition><source ref=\"c\"/><target ref=\"b\"/>"
               "</transition>"),
       "Missing reference", 8, 17},
      {"a target without its reference",
       laidOut("    <init ref=\"a\"/>\n    <transition><source ref=\"a\"/><target/></transition>"),
       "Missing reference", 8, 34},
      {"an init naming no location", laidOut("    <init ref=\"c\"/>"), "Missing reference", 7, 5},
      {"the second transition of a line",
       laidOut("    <init ref=\"a\"/>\n    <transition><source ref=\"a\"/><target ref=\"b\"/>"
               "</transition> <transition><target ref=\"b\"/></transition>"),
       "Missing source element", 8, 65},
      {"a start tag over two lines",
       laidOut("    <init ref=\"a\"/>\n    <transition\n        controllable=\"false\">"
               "<target ref=\"b\"/></transition>"),
       "Missing source element", 8, 5},
      {"an element name the format does not know", laidOut("    <init ref=\"a\"/>\n    <nails/>"),
       "Unknown tag in XML file", 8, 5},
      {"after a comment and character data that hold tags and a quoted value that holds '>'",
       laidOut("    <init ref=\"a\"/><!-- <transition> --><![CDATA[<transition>]]>\n"
               "    <transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"x>y\">t</label>"
               "<foo/></transition>"),
       "Unknown tag in XML file", 8, 78},
      {"a root the format does not take, after a declaration and a comment",
       "<?xml version=\"1.0\"?>\n<!-- <nta> -->\n  <template/>\n", "Missing nta or project element",
       3, 3},
      {"an empty root", "<?xml version=\"1.0\"?>\n\n<nta/>\n", "Unexpected end of XML document", 3,
       1},
      {"after a document type with an internal subset",
       "<!DOCTYPE nta [\n<!ENTITY e \"<b>\">\n<!-- ] > -->\n]>\n<nta><template><init ref=\"z\"/>"
       "</template></nta>",
       "Missing reference", 5, 16},
      {"after a reference to an entity that holds a start tag",
       "<!DOCTYPE nta [<!ENTITY t \"<template/>\">]>\n<nta>\n  &t;<template><init ref=\"q\"/>"
       "</template>\n</nta>",
       "Missing reference", 3, 16},
      {"a prefixed element",
       "<k:nta xmlns:k=\"urn:k\">\n <k:template><k:init ref=\"z\"/></k:template></k:nta>",
       "Missing reference", 2, 14},
      {"a message without its location",
       "<nta>\n<lsc><instance id=\"i\"><name>I</name></instance>\n"
       "  <message><source ref=\"i\"/><target ref=\"i\"/></message></lsc></nta>",
       "Missing LSC location", 3, 3},
      {"a message at location -1",
       "<nta>\n<lsc><instance id=\"i\"><name>I</name></instance>\n"
       "  <message><source ref=\"i\"/><target ref=\"i\"/><lsclocation>-1</lsclocation>"
       "</message></lsc></nta>",
       "Missing LSC location", 3, 46},
      {"a condition without temperature",
       "<nta>\n<lsc><instance id=\"i\"><name>I</name></instance>\n <condition>"
       "<anchor instanceid=\"i\"/><lsclocation>1</lsclocation></condition></lsc></nta>",
       "Missing temperature", 3, 2},
      {"an update without anchor",
       "<nta><lsc>\n\n\t<update><lsclocation>1</lsclocation></update></lsc></nta>",
       "Missing anchor element", 3, 2},
  };
  for (const Case &c : cases) {
    testing::RecordingBuilder builder;
    try {
      // Calls the parser itself and not readXml, because the line and column are taken from the
      // exception object and not just from its message.
      parseXMLModelBuffer(c.document.c_str(), &builder, true);
      // Without this a document that is read to the end would pass the case, as the expectations
      // stand in the handler alone.
      ADD_FAILURE() << c.what << ": read through";
    } catch (const XMLDocumentError &e) {
      EXPECT_EQ(std::string(e.what()), c.fault) << c.what;
      EXPECT_EQ(e.line(), c.line) << c.what;
      EXPECT_EQ(e.column(), c.column) << c.what;
    }
  }
}

// Several errors are listed in the order in which they are reported.
struct ErrorCase {
  std::string document;
  const char *errors; ///< "message @ path" separated by " | "
};

// The path names the narrowest element at fault: a bad name points to the location's name element,
// a missing id to the location or branch point itself, a missing init to the template. Both an
// absent init and one without ref give the missing initial location, whereas an init with an
// unknown ref is a fault that ends the read. In the case of the broken guard, two transitions and
// a select label precede it, which gives transition[3]/label[2]. In the last case the syntax error
// is expected with an empty path, between the errors of the instance and the message.
const ErrorCase kErrors[] = {
    {"<nta><declaration>int x;</declaration></nta>", "$Missing_system_tag @ /nta"},
    {"<project></project>", "$Missing_system_tag @ /project"},
    // Nothing is read past an element that no step expects there.
    {"<nta><imports/><template/><system>system P;</system></nta>", "$Missing_system_tag @ /nta"},
    {oneTemplate(R"(<location id="a"/>)"), "$Missing_initial_location @ /nta/template[1]"},
    {oneTemplate(R"(<location id="a"/><init/>)"), "$Missing_initial_location @ /nta/template[1]"},
    {oneTemplate(R"(<location id="a"><name>int</name></location><init ref="a"/>)"),
     "$Keywords_are_not_allowed_here @ /nta/template[1]/location[1]/name"},
    {oneTemplate(R"(<location id="a"><name>1a</name></location><init ref="a"/>)"),
     "Invalid identifier @ /nta/template[1]/location[1]/name"},
    {oneTemplate(R"(<location id="a"><name>a b</name></location><init ref="a"/>)"),
     "Invalid identifier @ /nta/template[1]/location[1]/name"},
    {oneTemplate(R"(<location id="a"><name>a-b</name></location><init ref="a"/>)"),
     "Invalid identifier @ /nta/template[1]/location[1]/name"},
    {oneTemplate(R"(<location id="a"><name>x</name></location><location><name>y</name>)"
                 R"(</location><init ref="a"/>)"),
     "Missing id attribute @ /nta/template[1]/location[2]"},
    {oneTemplate(R"(<location id="a"/><branchpoint/><init ref="a"/>)"),
     "Missing id attribute @ /nta/template[1]/branchpoint[1]"},
    {oneTemplate(
         R"(<location id="a"/><init ref="a"/>)"
         R"(<transition><source ref="a"/><target ref="a"/></transition>)"
         R"(<transition><source ref="a"/><target ref="a"/></transition>)"
         R"(<transition><source ref="a"/><target ref="a"/><label kind="select">i : int[0,1]</label>)"
         R"(<label kind="guard">1 +</label></transition>)"),
     "$syntax_error: $unexpected $end @ /nta/template[1]/transition[3]/label[2]"},
    {R"(<nta><lsc><name>S</name><type>Existential</type><instance id="i"></instance>)"
     R"(<message><source ref="i"/><target ref="i"/><lsclocation>1</lsclocation></message>)"
     R"(</lsc><system>system P;</system></nta>)",
     "$Instance_name_is_required @ /nta/lscTemplate[1]/instance[1] | "
     "$syntax_error: $unexpected $end @  | "
     "$Message_label_is_required @ /nta/lscTemplate[1]/message[1]"},
};

TEST(XmlReader, ModelErrorsCarryTheirPaths) {
  for (const ErrorCase &c : kErrors) {
    auto r = readXml(c.document);
    // These errors go to the builder and do not end the read, so the fault must stay empty.
    EXPECT_EQ(r.fault, "") << c.document;
    EXPECT_EQ(errorsWithPaths(r.builder), c.errors) << c.document;
  }
}

TEST(XmlReader, KeywordsOfTheNewSyntaxOnlyAreNames) {
  // `if` has to pass as a location name under either syntax, unlike `int`, which the table above
  // shows being refused as a keyword.
  for (bool newSyntax : {true, false}) {
    auto r = readXml(oneTemplate(R"(<location id="a"><name>if</name></location><init ref="a"/>)"),
                     newSyntax);
    EXPECT_EQ(r.builder.errorLog(), "");
    EXPECT_NE(r.builder.log().find(R"(procState("if", false, false))"), std::string::npos);
  }
  // A name that is not an identifier is not handed on: the location is still declared, under the
  // name made from its id. The search text stops before the flags, so those are left open here.
  auto r = readXml(oneTemplate(R"(<location id="a"><name>A[]</name></location><init ref="a"/>)"));
  EXPECT_NE(r.builder.log().find(R"(procState("_a")"), std::string::npos) << r.builder.log();
}

TEST(XmlReader, LabelsFollowTheSyntaxFlag) {
  // The guard uses two spellings, `=<` for less-or-equal and a comma for "and", that are accepted
  // just with the flag off.
  const std::string doc = oneTemplate(R"(<location id="a"/><init ref="a"/><transition>)"
                                      R"(<source ref="a"/><target ref="a"/>)"
                                      R"(<label kind="guard">x &gt;= 1, y =&lt; 2</label>)"
                                      R"(</transition>)");
  auto old = readXml(doc, false);
  EXPECT_EQ(old.builder.errorLog(), "");
  // Operands come before their operator in the log, so the end of the guard reads LE for `y =< 2`,
  // then AND for the comma that joins both comparisons, then procGuard for the finished label.
  EXPECT_NE(old.builder.log().find("exprBinary(LE); exprBinary(AND); procGuard()"),
            std::string::npos)
      << old.builder.log();
  // Just asks for some error; which of the two spellings is complained about first is left open.
  EXPECT_NE(readXml(doc, true).builder.errorLog(), "");
}

// A callback that throws TypeException is reported where the reader stands; the rest of that
// element is passed over and the reading goes on with its siblings.
TEST(XmlReader, TypeExceptionEndsTheElement) {
  // The first transition has a guard and the second has none, so the log can show that the rest of
  // the failing element was skipped.
  const std::string doc = oneTemplate(R"(<location id="a"/><init ref="a"/>
        <transition><source ref="a"/><target ref="a"/><label kind="guard">g</label></transition>
        <transition><source ref="a"/><target ref="a"/></transition>)");
  testing::RecordingBuilder b;
  // `failOn` names the callback that throws. The call is logged before it throws, which is why
  // procEdgeBegin still appears in the expected log.
  b.failOn = "procEdgeBegin";
  b.failMessage = "$No_edges_here";
  EXPECT_EQ(parseXMLModelBuffer(doc.c_str(), &b, true), 0);
  // Two errors, one for each transition: the first failure does not keep the second transition
  // from being read.
  EXPECT_EQ(b.errorLog(), "$No_edges_here | $No_edges_here");
  // After each procEdgeBegin there is neither an exprId("g") for the guard nor a procEdgeEnd,
  // while procEnd, the system line and documentEnd still follow. A builder that throws must
  // therefore not count on the closing call for that element.
  EXPECT_EQ(b.log(), R"(procBegin("P", true, "", ""); procState("_a", false, false); )"
                     R"(procStateInit("_a"); procEdgeBegin("_a", "_a", true, "SKIP"); )"
                     R"(procEdgeBegin("_a", "_a", true, "SKIP"); procEnd(); )"
                     R"(process("P"); documentEnd())");

  // The same one level up: when procBegin throws, the locations, transitions and procEnd of the
  // whole template are left out, and the system line is still read. Just one error results, as
  // nothing further in the template is tried.
  testing::RecordingBuilder t;
  t.failOn = "procBegin";
  t.failMessage = "$Bad_template";
  EXPECT_EQ(parseXMLModelBuffer(doc.c_str(), &t, true), 0);
  EXPECT_EQ(t.errorLog(), "$Bad_template");
  EXPECT_EQ(t.log(), R"(procBegin("P", true, "", ""); process("P"); documentEnd())");
}

// Made so that the prechart's location 5 separates the other elements: the first message lies at
// 2, the second exactly at 5, the update at 7. The condition's location "abc" is no number and is
// read as 0. Messages, conditions and updates refer to instances by id, and the callbacks receive
// the instance names A and B instead. The second yloccoord has a separate end tag, unlike the
// first, so that both forms are passed over.
const char *const kChart = R"(<nta><declaration>int v;</declaration>
  <lsc><name>S</name><parameter>int p</parameter><type>Universal</type><mode>invariant</mode>
    <yloccoord number="0" y="10"/><yloccoord number="1" y="20"></yloccoord>
    <instance id="i0"><name>A</name></instance><instance id="i1"><name>B</name></instance>
    <prechart><lsclocation>5</lsclocation></prechart>
    <message><source ref="i0"/><target ref="i1"/><lsclocation>2</lsclocation>
      <label kind="message">m</label></message>
    <message><source ref="i1"/><target ref="i0"/><lsclocation>5</lsclocation>
      <label kind="message">m</label></message>
    <condition><anchor instanceid="i0"/><anchor instanceid="i1"/><lsclocation>abc</lsclocation>
      <temperature>hot</temperature><label kind="condition">v == 1</label></condition>
    <update><anchor instanceid="i1"/><lsclocation>7</lsclocation>
      <label kind="update">v = 2</label></update>
  </lsc><system>system S;</system></nta>)";

TEST(XmlReader, ScenarioCharts) {
  auto r = readXml(kChart);
  EXPECT_EQ(r.fault, "");
  EXPECT_EQ(r.builder.errorLog(), "");
  // The chart's name must also reach the builder's list of chart templates, apart from its
  // procBegin.
  EXPECT_EQ(r.builder.lscTemplateNames, std::vector<std::string>{"S"});
  const std::string log = r.builder.log();
  // The last flag is true for locations below the prechart's 5: true for the message at 2 and the
  // condition at 0, false for the message at 5 itself and the update at 7. Each piece is searched
  // for from the start of the log, so the order of calls is checked within a piece but not between
  // pieces.
  for (const char *call : {
           R"(procBegin("S", false, "Universal", "invariant"))",
           R"(procInstanceLine(); instanceName("A", false))",
           R"(hasPrechart(true))",
           R"(procMessage("A", "B", 2, true); exprId("m"); procMessage(0))",
           R"(procMessage("B", "A", 5, false))",
           R"(procCondition([A, B], 0, true, true))",
           R"(procLscUpdate("B", 7, false))",
       })
    EXPECT_NE(log.find(call), std::string::npos) << call << "\n" << log;
}

TEST(XmlReader, ExistentialChartsHaveNoPrechart) {
  std::string doc = kChart;
  // The 9 is the length of "Universal". The first occurrence in the copy is the type element, so
  // kChart itself and the rest of the chart stay as they are. The chart keeps its prechart, and
  // that is what must be reported.
  doc.replace(doc.find("Universal"), 9, "existential");
  auto r = readXml(doc);
  EXPECT_EQ(errorsWithPaths(r.builder),
            "$Existential_charts_must_not_have_prechart @ /nta/lscTemplate[1]/prechart");
}

// Needs a real file: as the callback cases show, queries are not read when the model comes from a
// buffer.
TEST(XmlReader, FileEntryReadsTheQueries) {
  QueryList queries;
  testing::RecordingBuilder b;
  const std::string file = std::string(KARVEL_TEST_DIR) + "/fixtures/queries.xml";
  EXPECT_EQ(parseXMLModelFile(file.c_str(), &b, true, queries), 0);
  EXPECT_EQ(b.errorLog(), "");
  // Must be an ASSERT, because the lines below index the list and would run past its end if fewer
  // queries were read.
  ASSERT_EQ(queries.size(), 3u);
  EXPECT_EQ(queries[0].formula, "A[] not deadlock");
  EXPECT_EQ(queries[0].comment, "no deadlock");
  // A query with an empty comment is kept, and so is one with an empty formula and just a note, so
  // the list may hold entries that have nothing to verify.
  EXPECT_EQ(queries[1].formula, "E<> P.b");
  EXPECT_EQ(queries[1].comment, "");
  EXPECT_EQ(queries[2].formula, "");
  EXPECT_EQ(queries[2].comment, "only a note");

  // A file that cannot be opened is told by the return value -1 and not by an exception, unlike
  // the faults in a file's content.
  EXPECT_EQ(parseXMLModelFile("/nonexistent/model.xml", &b, true, queries), -1);
}

TEST(XmlReader, FaultsOfTheQueriesSection) {
  // Each document has a valid system element first, as the reader must get past it to reach the
  // queries. The three cases are a formula placed directly under queries, a query that ends after
  // its formula with no comment, and a query whose comment is followed by some other element. An
  // empty comment element, as in the third case, is enough to count as present.
  const FaultCase cases[] = {
      {"<nta><system>system P;</system><queries><formula/></queries></nta>",
       "Only <query> allowed in <queries>"},
      {"<nta><system>system P;</system><queries><query><formula>x</formula></query></queries>"
       "</nta>",
       "Missing <comment> in <query>"},
      {"<nta><system>system P;</system><queries><query><comment/><name/></query></queries>"
       "</nta>",
       "Only <formula> and <comment> allowed in <query>"},
  };
  for (const FaultCase &c : cases) {
    // The process id keeps test processes that run at the same time from writing the same file.
    // Within one process the cases share the name, and mode "w" empties the file before each of
    // them.
    const std::string file =
        ::testing::TempDir() + "/karvel_" + std::to_string(::getpid()) + "_queries.xml";
    std::FILE *f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(c.document, f);
    // Closing flushes the buffered text; the parser opens the file by name and could otherwise
    // find it empty.
    std::fclose(f);
    QueryList queries;
    testing::RecordingBuilder b;
    // Stays empty if nothing is thrown, so a document that is read without a fault fails the
    // comparison below.
    std::string fault;
    try {
      parseXMLModelFile(file.c_str(), &b, true, queries);
    } catch (const std::exception &e) {
      fault = e.what();
    }
    EXPECT_EQ(fault, c.fault) << c.document;
  }
}

} // namespace
} // namespace VEXA
