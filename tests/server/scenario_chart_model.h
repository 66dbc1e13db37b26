#pragma once
// A small model with one scenario chart, for the tests of chart conditions and updates: S sends
// `a` then `b` and starts again, R receives them; the chart Gt has the message `a`, then its
// condition (and update) on both lines, then `b`.

#include <string>

#include "tools/xml_text.h"

namespace server::test {

struct ChartModel {
  /// The chart's condition, written as in the model text.
  std::string condition{};
  bool universal = false;
  bool hot = true;
  /// The chart's update on S's line beside the condition; none when empty.
  std::string update{};
  /// Declarations beside `chan a, b; clock x; int n = 1; double d = 1.25; double w = 1.25;
  /// const double K = 1.25; int h(double v)`. S's first edge writes w; nothing writes d.
  std::string declarations{};
  /// The invariant of R's location between `a` and `b`; none when empty.
  std::string halfInvariant{};
};

/// The upload request of the model: S waits in Idle while `x <= 1` and in Sent while `x <= 3`,
/// and its `b!` resets x, so every run shows the chart again and again and the condition is
/// tested with x between 0 and 1.
inline std::string chartModelUpload(const ChartModel &m) {
  using test_tools::xmlEscaped;
  const std::string half = m.halfInvariant.empty() ? std::string()
                                                   : "<label kind=\"invariant\">" +
                                                         xmlEscaped(m.halfInvariant) + "</label>";
  const std::string update = m.update.empty()
                                 ? std::string()
                                 : "<update><anchor instanceid=\"g0\"/><lsclocation>1</lsclocation>"
                                   "<label kind=\"update\">" +
                                       xmlEscaped(m.update) + "</label></update>";
  return "newXMLSystem3\n<nta><declaration>chan a, b; clock x; int n = 1; double d = 1.25; "
         "double w = 1.25; const double K = 1.25; int h(double v) { return 1; } " +
         xmlEscaped(m.declarations) +
         "</declaration><template><name>Send</name><location id=\"s0\"><name>Idle</name>"
         "<label kind=\"invariant\">x &lt;= 1</label></location><location id=\"s1\">"
         "<name>Sent</name><label kind=\"invariant\">x &lt;= 3</label></location>"
         "<init ref=\"s0\"/><transition><source ref=\"s0\"/><target ref=\"s1\"/>"
         "<label kind=\"synchronisation\">a!</label><label kind=\"assignment\">w = 2.5</label>"
         "</transition><transition><source ref=\"s1\"/><target ref=\"s0\"/>"
         "<label kind=\"synchronisation\">b!</label><label kind=\"assignment\">x = 0</label>"
         "</transition></template><template><name>Receive</name><location id=\"r0\">"
         "<name>Idle</name></location><location id=\"r1\"><name>Half</name>" +
         half +
         "</location><init ref=\"r0\"/><transition><source ref=\"r0\"/><target ref=\"r1\"/>"
         "<label kind=\"synchronisation\">a?</label></transition><transition>"
         "<source ref=\"r1\"/><target ref=\"r0\"/><label kind=\"synchronisation\">b?</label>"
         "</transition></template><lsc><name>Gt</name><type>" +
         (m.universal ? "Universal" : "Existential") +
         "</type><yloccoord number=\"0\" y=\"40\"/><yloccoord number=\"1\" y=\"80\"/>"
         "<yloccoord number=\"2\" y=\"120\"/><instance id=\"g0\" x=\"0\" y=\"0\"><name>S</name>"
         "</instance><instance id=\"g1\" x=\"100\" y=\"0\"><name>R</name></instance>"
         "<message><source ref=\"g0\"/><target ref=\"g1\"/><lsclocation>0</lsclocation>"
         "<label kind=\"message\">a</label></message><message><source ref=\"g0\"/>"
         "<target ref=\"g1\"/><lsclocation>2</lsclocation><label kind=\"message\">b</label>"
         "</message><condition><anchor instanceid=\"g0\"/><anchor instanceid=\"g1\"/>"
         "<lsclocation>1</lsclocation><temperature>" +
         (m.hot ? "hot" : "cold") + "</temperature><label kind=\"condition\">" +
         xmlEscaped(m.condition) + "</label></condition>" + update +
         "</lsc><system>S = Send();\nR = Receive();\nsystem S, R;</system></nta>\n.\n";
}

/// A message as a reply carries it: every "." doubled, one "." after it.
inline std::string wireText(const std::string &text) {
  std::string out;
  for (const char c : text) {
    out += c == '.' ? std::string("..") : std::string(1, c);
  }
  return out + ".\n";
}

} // namespace server::test
