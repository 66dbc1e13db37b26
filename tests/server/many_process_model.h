#pragma once
// A generated model of many processes with a clock each, for the tests and the benchmark of the
// concrete listing: a home whose rule processes each wake once a time unit (t <= 1, leaving at
// t >= 1) to read a clock with a rate of doubles and switch fans through urgent broadcasts, a
// person who starts in a committed location, an environment that holds time still at first and
// then lets a temperature clock run at rates of doubles, and rain that comes and goes at random.
// With 500 rule processes it has 571 processes and 507 clocks. Header only, so that a benchmark
// can use it without a library of its own.

#include <string>

namespace server_test {

/// The model's XML text with `rules` rule processes (Rule4 instances) and `steps` locations of
/// the environment's temperature chain.
inline std::string manyProcessModel(int rules, int steps = 30) {
  std::string text = R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>clock time; int position = 0; int rule1 = 0; int rule2 = 0; int rule3 = 0;
int rule4 = 0; int fan[64]; urgent broadcast chan turn_on_fan[64];
urgent broadcast chan turn_off_fan[64]; int window[1]; urgent broadcast chan open_window[1];
urgent broadcast chan close_window[1]; int rain = 0; urgent broadcast chan startRain;
urgent broadcast chan stopRain; clock temperature = 18.0; double dtemperature = 0.0;</declaration>
<template><name>Human</name><parameter>double t0, double t1</parameter>
<location id="h0"><committed/></location>
<location id="h1"><name>home</name><label kind="invariant">time &lt;= t0</label></location>
<location id="h2"><name>doorway</name><label kind="invariant">time &lt;= t1</label></location>
<location id="h3"><name>out</name></location><init ref="h0"/>
<transition><source ref="h0"/><target ref="h1"/><label kind="assignment">position = 2</label></transition>
<transition><source ref="h1"/><target ref="h2"/><label kind="guard">time &gt;= t0</label><label kind="assignment">position = 1</label></transition>
<transition><source ref="h2"/><target ref="h3"/><label kind="guard">time &gt;= t1</label><label kind="assignment">position = 0</label></transition>
</template>
<template><name>Window</name><parameter>int i</parameter>
<location id="w0"><name>open</name></location><location id="w1"><name>closed</name></location>
<init ref="w1"/>
<transition><source ref="w1"/><target ref="w0"/><label kind="synchronisation">open_window[i]?</label><label kind="assignment">window[i] = 1</label></transition>
<transition><source ref="w0"/><target ref="w1"/><label kind="synchronisation">close_window[i]?</label><label kind="assignment">window[i] = 0</label></transition>
</template>
<template><name>Fan</name><parameter>int i</parameter>
<location id="f0"><name>on</name></location><location id="f1"><name>off</name></location>
<init ref="f1"/>
<transition><source ref="f1"/><target ref="f0"/><label kind="synchronisation">turn_on_fan[i]?</label><label kind="assignment">fan[i] = 1, dtemperature = dtemperature - 0.02</label></transition>
<transition><source ref="f0"/><target ref="f1"/><label kind="synchronisation">turn_off_fan[i]?</label><label kind="assignment">fan[i] = 0, dtemperature = dtemperature + 0.02</label></transition>
</template>
<template><name>Rule1</name><declaration>clock t;</declaration>
<location id="a0"><label kind="invariant">t &lt;= 1</label></location>
<location id="a1"/><location id="a2"/><init ref="a0"/>
<transition><source ref="a0"/><target ref="a1"/><label kind="guard">t &gt;= 1</label><label kind="assignment">t = 0, rule1 = 0</label></transition>
<transition><source ref="a1"/><target ref="a2"/><label kind="synchronisation">startRain?</label><label kind="assignment">rule1 = 1, t = 0</label></transition>
<transition><source ref="a2"/><target ref="a0"/><label kind="synchronisation">close_window[0]!</label></transition>
</template>
)";
  // Rules that wake, read the temperature from committed locations and switch a device.
  const struct {
    const char *name, *parameter, *variable, *limit, *sync;
  } kRules[] = {
      {"Rule2", "", "rule2", "25", "open_window[0]!"},
      {"Rule3", "", "rule3", "28", "open_window[0]!"},
      {"Rule4", "int tt", "rule4", "30", "turn_on_fan[0]!"},
  };
  for (const auto &rule : kRules) {
    const std::string r = rule.name;
    text += "<template><name>" + r + "</name><parameter>" + rule.parameter +
            "</parameter><declaration>clock t;</declaration>"
            "<location id=\"" +
            r + "a\"><label kind=\"invariant\">t &lt;= 1</label></location><location id=\"" + r +
            "b\"><committed/></location><location id=\"" + r +
            "c\"><committed/></location><init ref=\"" + r + "a\"/><transition><source ref=\"" + r +
            "a\"/><target ref=\"" + r +
            "b\"/><label kind=\"guard\">t &gt;= 1</label><label kind=\"assignment\">t = 0, " +
            rule.variable + " = 0</label></transition><transition><source ref=\"" + r +
            "b\"/><target ref=\"" + r + "c\"/><label kind=\"guard\">temperature &gt; " +
            rule.limit + "</label><label kind=\"assignment\">" + rule.variable +
            " = 1, t = 0</label></transition><transition><source ref=\"" + r +
            "b\"/><target ref=\"" + r +
            "a\"/><label kind=\"guard\">temperature &lt;= " + rule.limit +
            "</label><label kind=\"assignment\">" + rule.variable +
            " = 0, t = 0</label></transition><transition><source ref=\"" + r +
            "c\"/><target ref=\"" + r + "a\"/><label kind=\"synchronisation\">" + rule.sync +
            "</label></transition></template>\n";
  }
  // Time stands still in the first location; then the temperature runs at rates of doubles.
  text += "<template><name>EnvironmentTemperature</name>";
  for (int k = 0; k < steps; ++k) {
    const std::string rate = k == 0 ? "0" : std::to_string(0.005 + 0.0001 * k) + " + dtemperature";
    text += "<location id=\"e" + std::to_string(k) +
            "\"><label kind=\"invariant\">time &lt;= " + std::to_string(k) +
            ".25 &amp;&amp; temperature' == " + rate + "</label></location>";
  }
  text += "<init ref=\"e0\"/>";
  for (int k = 0; k + 1 < steps; ++k)
    text += "<transition><source ref=\"e" + std::to_string(k) + "\"/><target ref=\"e" +
            std::to_string(k + 1) + "\"/><label kind=\"guard\">time &gt;= " + std::to_string(k) +
            ".0</label></transition>";
  text += R"(</template>
<template><name>EnvironmentRain</name><declaration>clock t;</declaration>
<location id="r0"><name>dry</name><label kind="exponentialrate">0.01</label></location>
<location id="r1"><name>raining</name><label kind="exponentialrate">0.026</label></location>
<location id="r2"><urgent/></location><location id="r3"><urgent/></location><init ref="r0"/>
<transition><source ref="r3"/><target ref="r0"/><label kind="synchronisation">stopRain!</label></transition>
<transition><source ref="r2"/><target ref="r1"/><label kind="synchronisation">startRain!</label></transition>
<transition><source ref="r1"/><target ref="r3"/><label kind="guard">t &gt; 30</label><label kind="assignment">rain = 0, t = 0</label></transition>
<transition><source ref="r0"/><target ref="r2"/><label kind="guard">t &gt; 30</label><label kind="assignment">rain = 1, t = 0</label></transition>
</template>
<system>Person = Human(100.0, 200.0); Window0 = Window(0);
)";
  std::string processes = "Person, Window0";
  for (int f = 0; f < 64; ++f) {
    text += "Fan" + std::to_string(f) + " = Fan(" + std::to_string(f) + "); ";
    processes += ", Fan" + std::to_string(f);
  }
  processes += ", EnvironmentTemperature, Rule1, Rule2, Rule3";
  for (int r = 0; r < rules; ++r) {
    text += "Rule4_" + std::to_string(r) + " = Rule4(" + std::to_string(r) + "); ";
    processes += ", Rule4_" + std::to_string(r);
  }
  processes += ", EnvironmentRain";
  return text + "\nsystem " + processes + ";</system></nta>\n";
}

} // namespace server_test
