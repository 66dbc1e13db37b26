// The transition stage on models compiled by the real compiler: the order and the rules of the
// enumeration, a guard protecting its synchronisation, and the broadcast explosion. Skipped while
// the compiler does not build whole models.

#if KARVEL_HAVE_MODEL_LOADER

#include <exception>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "exploration/property_keys.h"
#include "exploration/transition_filter.h"
#include "model_loader.h"
#include "stage_kit.h"

namespace {

using namespace exploration_test;

/// A template "name" with the given locations (name, kind) and transitions.
struct Tpl {
  std::string name;
  std::string parameter;
  std::vector<std::pair<std::string, Kind>> locations;
  /// source, target, guard, synchronisation, select
  std::vector<std::vector<std::string>> edges;
};

std::string xmlEscape(const std::string &s) {
  std::string out;
  for (char c : s) {
    out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
  }
  return out;
}

std::string document(const std::string &declarations, const std::vector<Tpl> &templates,
                     const std::string &system) {
  std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>" +
                  xmlEscape(declarations) + "</declaration>";
  for (const Tpl &t : templates) {
    x += "<template><name>" + t.name + "</name>";
    if (!t.parameter.empty()) {
      x += "<parameter>" + xmlEscape(t.parameter) + "</parameter>";
    }
    for (const auto &[name, kind] : t.locations) {
      x += "<location id=\"" + t.name + name + "\"><name>" + name + "</name>";
      x += kind == Committed ? "<committed/>" : kind == Urgent ? "<urgent/>" : "";
      x += "</location>";
    }
    x += "<init ref=\"" + t.name + t.locations.front().first + "\"/>";
    for (const std::vector<std::string> &e : t.edges) {
      x += "<transition><source ref=\"" + t.name + e[0] + "\"/><target ref=\"" + t.name + e[1] +
           "\"/>";
      if (e.size() > 4 && !e[4].empty()) {
        x += "<label kind=\"select\">" + xmlEscape(e[4]) + "</label>";
      }
      if (e.size() > 2 && !e[2].empty()) {
        x += "<label kind=\"guard\">" + xmlEscape(e[2]) + "</label>";
      }
      if (e.size() > 3 && !e[3].empty()) {
        x += "<label kind=\"synchronisation\">" + xmlEscape(e[3]) + "</label>";
      }
      x += "</transition>";
    }
    x += "</template>";
  }
  return x + "<system>" + xmlEscape(system) + "</system></nta>";
}

/// The model compiled, or null with the reason in `why` when this build cannot compile it.
std::unique_ptr<LoadedModel> compile(const std::string &text, std::string &why) {
  try {
    auto model = std::make_unique<LoadedModel>(compileModelText(text, "fixture"));
    if (!model->complete()) {
      why = "no runtime processes";
      return nullptr;
    }
    return model;
  } catch (const std::exception &e) {
    why = e.what();
    return nullptr;
  }
}

std::vector<std::string> enumerate(System &system) {
  TransitionFilter stage;
  RecordingSink sink(false);
  stage.connect(&sink);
  stage.setProperty(verifier::SYSTEM, &system);
  stage.prepare();
  stage.put(system.getInitialState(nullptr));
  return sink.transitions();
}

struct Case {
  const char *name;
  std::string model;
  std::vector<std::string> expected;
};

TEST(CompiledEnumeration, OrderAndRules) {
  const Case cases[] = {
      {"nothing enabled",
       document("int i = 1;", {{"P", "", {{"A", Plain}, {"B", Plain}}, {{"A", "B", "i == 0"}}}},
                "system P;"),
       {"end"}},
      {"receivers only",
       document("chan c; broadcast chan b;",
                {{"P", "", {{"A", Plain}, {"B", Plain}}, {{"A", "B", "", "c?"}}},
                 {"Q", "", {{"C", Plain}, {"D", Plain}}, {{"C", "D", "", "b?"}}}},
                "system P, Q;"),
       {"end"}},
      {"handshakes, internal first",
       document("chan c;",
                {{"P",
                  "",
                  {{"A", Plain}, {"X1", Plain}, {"X2", Plain}, {"Z", Plain}},
                  {{"A", "X1", "", "c!"}, {"A", "X2", "", "c!"}, {"A", "Z", "", "c?"}}},
                 {"Q", "", {{"C", Plain}, {"Y1", Plain}}, {{"C", "Y1", "", "c?"}}},
                 {"R",
                  "",
                  {{"E", Plain}, {"Y2", Plain}, {"T", Plain}},
                  {{"E", "Y2", "", "c?"}, {"E", "T"}}}},
                "system P, Q, R;"),
       {"R:E->T", "P:A->X1,Q:C->Y1", "P:A->X1,R:E->Y2", "P:A->X2,Q:C->Y1", "P:A->X2,R:E->Y2",
        "end"}},
      {"six broadcast combinations",
       document("broadcast chan bc;",
                {{"Tx", "", {{"S", Plain}, {"T", Plain}}, {{"S", "T", "", "bc!"}}},
                 {"P",
                  "",
                  {{"A", Plain}, {"a", Plain}, {"b", Plain}},
                  {{"A", "a", "", "bc?"}, {"A", "b", "", "bc?"}}},
                 {"Q", "", {{"Idle", Plain}}, {}},
                 {"R",
                  "",
                  {{"C", Plain}, {"c", Plain}, {"d", Plain}, {"e", Plain}},
                  {{"C", "c", "", "bc?"}, {"C", "d", "", "bc?"}, {"C", "e", "", "bc?"}}}},
                "system Tx, P, Q, R;"),
       {"Tx:S->T,P:A->a,R:C->c", "Tx:S->T,P:A->b,R:C->c", "Tx:S->T,P:A->a,R:C->d",
        "Tx:S->T,P:A->b,R:C->d", "Tx:S->T,P:A->a,R:C->e", "Tx:S->T,P:A->b,R:C->e", "end"}},
      {"committed rules",
       document(
           "chan c; broadcast chan b, d;",
           {{"P",
             "",
             {{"K", Committed}, {"P1", Plain}, {"P2", Plain}, {"P3", Plain}},
             {{"K", "P1"}, {"K", "P2", "", "c?"}, {"K", "P3", "", "b?"}}},
            {"Q",
             "",
             {{"A", Plain}, {"Q1", Plain}, {"Q2", Plain}, {"Q3", Plain}},
             {{"A", "Q1"}, {"A", "Q2", "", "c!"}, {"A", "Q3", "", "b?"}, {"A", "Q3", "", "d?"}}},
            {"R",
             "",
             {{"E", Plain}, {"R1", Plain}, {"R2", Plain}, {"R3", Plain}},
             {{"E", "R1", "", "c?"}, {"E", "R2", "", "b!"}, {"E", "R3", "", "d!"}}}},
           "system P, Q, R;"),
       {"P:K->P1", "Q:A->Q2,P:K->P2", "R:E->R2,P:K->P3,Q:A->Q3", "end"}},
      {"a false guard keeps c[i] from being evaluated",
       document("chan c[2]; int i = 5;",
                {{"P", "", {{"A", Plain}, {"B", Plain}}, {{"A", "B", "i < 2", "c[i]!"}}},
                 {"Q", "", {{"C", Plain}, {"D", Plain}}, {{"C", "D", "", "c[0]?"}}}},
                "system P, Q;"),
       {"end"}},
  };
  std::string skipped;
  int ran = 0;
  for (const Case &c : cases) {
    std::string why;
    std::unique_ptr<LoadedModel> model = compile(c.model, why);
    if (!model) {
      skipped += std::string(c.name) + ": " + why + "; ";
      continue;
    }
    ++ran;
    EXPECT_EQ(enumerate(*model->system), c.expected) << c.name;
    EXPECT_EQ(model->system->statesHandedOut(), model->system->statesReturned()) << c.name;
  }
  if (ran == 0) {
    GTEST_SKIP() << skipped;
  }
  EXPECT_TRUE(skipped.empty()) << skipped;
}

TEST(CompiledEnumeration, FiveReceiversOverAHundredValuesOverflow) {
  const std::string model =
      document("broadcast chan flood; typedef int[0,4] id_t;",
               {{"Tx", "", {{"S", Plain}, {"T", Plain}}, {{"S", "T", "", "flood!"}}},
                {"R",
                 "const id_t id",
                 {{"Wait", Plain}, {"Got", Plain}},
                 {{"Wait", "Got", "", "flood?", "v : int[0,99]"}}}},
               "system Tx, R;");
  std::string why;
  std::unique_ptr<LoadedModel> loaded = compile(model, why);
  if (!loaded) {
    GTEST_SKIP() << why;
  }
  System &system = *loaded->system;
  TransitionFilter stage;
  RecordingSink sink(false);
  stage.connect(&sink);
  stage.setProperty(verifier::SYSTEM, &system);
  stage.prepare();
  try {
    stage.put(system.getInitialState(nullptr));
    ADD_FAILURE() << "no exception";
  } catch (const SuccessorException &e) {
    EXPECT_STREQ(e.what(), "$Combinatorial_explosion_caused_overflow");
    EXPECT_STREQ(e.context(), "flood");
    EXPECT_NE(std::string(e.state()).find("Wait"), std::string::npos) << e.state();
  }
  EXPECT_EQ(system.statesHandedOut(), system.statesReturned());
}

} // namespace

#endif
