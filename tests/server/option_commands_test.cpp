/*
 * Checks how one option line changes an OptionSettings record and how often it makes the caller
 * drop the current model checker. The two value parsers are tested alone first, then whole lines
 * go through applyOptionLine with a callback that counts drops. Settings come from startSettings,
 * so expected "unchanged" values are its defaults, and refusal turns a ProtocolError into a string
 * to compare. Refused lines differ by kind: a refused single-value option leaves the checker
 * alone, while a statistical line drops it first and stores its numbers one by one, so a refusal
 * halfway leaves the earlier ones in place.
 */
#include "server/option_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "server/protocol_error.h"

namespace server {
namespace {

// The statistical defaults are loaded explicitly because later tests read them back after a
// refusal: 0.01 for deltaMinus, deltaPlus and dt, and 4000 for resolution. Changing a default
// means changing those expectations too.
OptionSettings startSettings() {
  OptionSettings settings;
  settings.record.storeStatisticalDefaults();
  return settings;
}

/// Applies `line` to `settings`; returns how often the model checker was dropped.
int apply(const char *line, OptionSettings &settings) {
  // The count is lost when applyOptionLine throws, so tests that need the number of drops after a
  // refusal pass a counter of their own instead of calling this helper.
  int drops = 0;
  applyOptionLine(line, settings, [&drops] { ++drops; });
  return drops;
}

/// The message of the `ProtocolError` that `call` throws, or "" when it throws none.
template <typename Call> std::string refusal(Call call) {
  // Only ProtocolError is caught; another exception type leaves the helper and fails the test, so
  // a refusal of the wrong type cannot pass as a matching message.
  try {
    call();
  } catch (const ProtocolError &e) {
    return e.what();
  }
  return "";
}

// Leading blanks and tabs are skipped, a sign of either kind is accepted, and reading stops at the
// first character that is no digit, so "  -3x" gives -3 and "\t5 6" gives 5.
TEST(ParseOptionInt, ReadsTheFirstInteger) {
  const struct {
    const char *text;
    // The smallest value is written with LL in the table because the minus is applied to
    // 2147483648, which does not fit a 32-bit int. The constant result does fit, so the braces
    // accept the narrowing.
    std::int32_t value;
  } cases[] = {{"7", 7},
               {"  -3x", -3},
               {"+12", 12},
               {"\t5 6", 5},
               {"0", 0},
               {"-2147483648", -2147483648LL},
               {"2147483647", 2147483647},
               {"007", 7}};
  for (const auto &c : cases)
    EXPECT_EQ(parseOptionInt(c.text), c.value) << c.text;
}

// A number one past either end of the 32-bit range is refused, not clamped or wrapped. Digits are
// not searched for either: "x5" fails although it contains a number.
TEST(ParseOptionInt, RefusesTextWithoutAFittingInteger) {
  for (const char *text :
       {"", "x", " ", "-", "x5", "2147483648", "-2147483649", "99999999999999999999"})
    EXPECT_EQ(refusal([&] { parseOptionInt(text); }), "Bad integer value") << text;
}

// "1000" is true and "01" false because nothing after the first character is looked at. Unlike the
// integer parser this one skips no blanks, so " T" is refused, and lower-case letters are too.
TEST(ParseOptionBool, OnlyTheFirstCharacterCounts) {
  for (const char *text : {"T", "1", "Tx", "TRUE", "1000"})
    EXPECT_TRUE(parseOptionBool(text)) << text;
  for (const char *text : {"F", "0", "Fx", "FALSE", "01"})
    EXPECT_FALSE(parseOptionBool(text)) << text;
  for (const char *text : {"true", "t", "f", "yes", "", " T", "2"})
    EXPECT_EQ(refusal([&] { parseOptionBool(text); }), "Protocol violation: T, F, 0 or 1 expected")
        << text;
}

// One line applied to fresh settings, the number of drops it must cause and a predicate on the
// result. The predicate is a plain function pointer, so the lambdas in the table cannot capture
// anything.
struct ApplyCase {
  const char *line;
  int drops;
  bool (*holds)(const OptionSettings &);
};

// Zero drops has two meanings here: the line sets the value already held, as "reduction 1" does,
// or it is ignored, as "hashsize 4" is, which leaves 27. For ignored lines the predicate therefore
// tests the starting value.
const ApplyCase kApplyCases[] = {
    {"order 1", 1, [](const OptionSettings &s) { return s.record.order == 1; }},
    {"order 2", 1, [](const OptionSettings &s) { return s.record.order == 2; }},
    // Orders that no dialog offers fall back to breadth-first, the current order here.
    {"order 7", 0, [](const OptionSettings &s) { return s.record.order == 0; }},
    {"order -1", 0, [](const OptionSettings &s) { return s.record.order == 0; }},
    {"order    1", 1, [](const OptionSettings &s) { return s.record.order == 1; }},
    {"reduction 3", 1, [](const OptionSettings &s) { return s.record.reduction == 3; }},
    {"reduction 1", 0, [](const OptionSettings &s) { return s.record.reduction == 1; }},
    {"representation 9", 1, [](const OptionSettings &s) { return s.record.representation == 9; }},
    {"representation 1", 0, [](const OptionSettings &s) { return s.record.representation == 1; }},
    {"reuse T", 1, [](const OptionSettings &s) { return s.record.reuse; }},
    {"reuse 1", 1, [](const OptionSettings &s) { return s.record.reuse; }},
    {"reuse Tx", 1, [](const OptionSettings &s) { return s.record.reuse; }},
    {"reuse F", 0, [](const OptionSettings &s) { return !s.record.reuse; }},
    {"trace 1", 1,
     [](const OptionSettings &s) {
       // One trace number is spread over two fields, so each trace predicate tests both.
       return s.record.traceKind == 1 && s.record.traceCriterion == 0;
     }},
    {"trace 2", 1,
     [](const OptionSettings &s) {
       // Traces 2 and 3 share traceKind 2 and differ only in traceCriterion, 3 against 1; a test
       // of the kind alone could not tell them apart.
       return s.record.traceKind == 2 && s.record.traceCriterion == 3;
     }},
    {"trace 3", 1,
     [](const OptionSettings &s) {
       return s.record.traceKind == 2 && s.record.traceCriterion == 1;
     }},
    {"trace 0", 0,
     [](const OptionSettings &s) {
       return s.record.traceKind == 0 && s.record.traceCriterion == 0;
     }},
    {"extrapolation 4", 1, [](const OptionSettings &s) { return s.record.extrapolation == 4; }},
    {"extrapolation 9", 0, [](const OptionSettings &s) { return s.record.extrapolation == 0; }},
    {"extrapolation -1", 0, [](const OptionSettings &s) { return s.record.extrapolation == 0; }},
    {"zoneFormat 0", 1, [](const OptionSettings &s) { return s.zoneFormat == 0; }},
    {"zoneFormat 1", 0, [](const OptionSettings &s) { return s.zoneFormat == 1; }},
    // Every valid hash size rebuilds the checker, even the current one.
    {"hashsize 27", 1, [](const OptionSettings &s) { return s.record.hashSize == 27; }},
    {"hashsize 5", 1, [](const OptionSettings &s) { return s.record.hashSize == 5; }},
    {"hashsize 32", 1, [](const OptionSettings &s) { return s.record.hashSize == 32; }},
    {"hashsize 4", 0, [](const OptionSettings &s) { return s.record.hashSize == 27; }},
    {"hashsize 33", 0, [](const OptionSettings &s) { return s.record.hashSize == 27; }},
    // These two take effect with the next checker and never drop the current one.
    {"smcparametric F", 0, [](const OptionSettings &s) { return !s.record.smcParametric; }},
    {"modest T", 0, [](const OptionSettings &s) { return s.record.modest; }},
    // Unknown names, other spellings and lines starting with a blank are ignored.
    {"Order 1", 0, [](const OptionSettings &s) { return s.record.order == 0; }},
    {"ORDER 1", 0, [](const OptionSettings &s) { return s.record.order == 0; }},
    {"colour blue", 0, [](const OptionSettings &s) { return s.record.order == 0; }},
    {" order 1", 0, [](const OptionSettings &s) { return s.record.order == 0; }},
    {"order\t 1", 0, [](const OptionSettings &s) { return s.record.order == 0; }},
};

TEST(ApplyOptionLine, StoresAndDropsTheCheckerOnlyOnChange) {
  for (const ApplyCase &c : kApplyCases) {
    // Fresh settings for each row keep the rows independent, so they can be reordered or extended
    // without changing the expected drops.
    OptionSettings settings = startSettings();
    EXPECT_EQ(apply(c.line, settings), c.drops) << c.line;
    EXPECT_TRUE(c.holds(settings)) << c.line;
  }
}

// The comparison is with the value stored last, not with the default. "order 7" causes no drop in
// the table, where the order is already 0, but does here, where falling back to 0 changes the 1
// set before.
TEST(ApplyOptionLine, LaterLinesSeeEarlierValues) {
  OptionSettings settings = startSettings();
  EXPECT_EQ(apply("order 1", settings), 1);
  EXPECT_EQ(apply("order 1", settings), 0);
  EXPECT_EQ(apply("order 7", settings), 1); // back to breadth-first
  EXPECT_EQ(settings.record.order, 0);
}

// A name must be followed by a space, even an unknown one: "colour" is a syntax error while
// "colour blue" is ignored. A tab does not end the name, so "order\t1" is refused, whereas
// "order\t 1" in the table above has a space and passes as an unknown name.
TEST(ApplyOptionLine, RefusedLines) {
  const struct {
    const char *line;
    const char *message;
  } cases[] = {
      {"", "$syntax_error"},
      {"   ", "$syntax_error"},
      {"order", "$syntax_error"},
      {"order ", "$syntax_error"},
      {"order\t1", "$syntax_error"},
      {"colour", "$syntax_error"},
      {"order x", "Bad integer value"},
      {"hashsize many", "Bad integer value"},
      {"reduction 4", "Invalid reduction"},
      {"reduction -1", "Invalid reduction"},
      {"trace 4", "Invalid setting for trace option"},
      {"trace -1", "Invalid setting for trace option"},
      {"zoneFormat 2", "Invalid zone format"},
      {"reuse true", "Protocol violation: T, F, 0 or 1 expected"},
      {"modest yes", "Protocol violation: T, F, 0 or 1 expected"},
  };
  for (const auto &c : cases) {
    OptionSettings settings = startSettings();
    int drops = 0;
    EXPECT_EQ(refusal([&] { applyOptionLine(c.line, settings, [&drops] { ++drops; }); }), c.message)
        << c.line;
    // The value is checked before the checker is dropped, so a refused line of these options costs
    // the caller nothing.
    EXPECT_EQ(drops, 0) << c.line;
    EXPECT_EQ(settings.record.order, 0) << c.line;
  }
}

TEST(ApplyStatistical, ElevenNumbersAreStoredInOrder) {
  OptionSettings settings = startSettings();
  // The values are all different, so two fields stored in swapped order would show. Eleven numbers
  // still cause a single drop.
  EXPECT_EQ(apply("statistical 0.1 0.2 0.3 0.4 0.5 0.6 1.7 8 9.9 300.5 0.025", settings), 1);
  const Options &o = settings.record;
  EXPECT_DOUBLE_EQ(o.deltaMinus, 0.1);
  EXPECT_DOUBLE_EQ(o.deltaPlus, 0.2);
  EXPECT_DOUBLE_EQ(o.alpha, 0.3);
  EXPECT_DOUBLE_EQ(o.beta, 0.4);
  EXPECT_DOUBLE_EQ(o.epsilon, 0.5);
  EXPECT_DOUBLE_EQ(o.u0, 0.6);
  EXPECT_DOUBLE_EQ(o.u1, 1.7);
  EXPECT_DOUBLE_EQ(o.bucketWidth, 8);
  EXPECT_EQ(o.bucketCount, 9);  // integer part
  EXPECT_EQ(o.resolution, 300); // integer part
  EXPECT_DOUBLE_EQ(o.dt, 0.025);
}

// The time step may be left out (older front ends send ten numbers); one that is sent must lie
// in the range the options document gives, or the line is refused and the step stays.
TEST(ApplyStatistical, TimeStepIsOptionalAndWithinItsRange) {
  // Each tail carries its own leading space and follows ten valid numbers. A blank tail counts as
  // no time step and keeps 0.01, but " x" is refused as a bad one, while text after a valid step,
  // as in " 0.05 junk", is ignored.
  const struct {
    const char *tail;
    bool accepted;
    double dt;
  } cases[] = {
      {"", true, 0.01},        {" ", true, 0.01},          {" 0.1", true, 0.1},
      {" 1e-10", true, 1e-10}, {" 0.05 junk", true, 0.05}, {" 0", false, 0.01},
      {" -1", false, 0.01},    {" 0.5", false, 0.01},      {" 1e-11", false, 0.01},
      {" x", false, 0.01},     {" inf", false, 0.01},      {" nan", false, 0.01},
  };
  for (const auto &c : cases) {
    OptionSettings settings = startSettings();
    const std::string line =
        std::string("statistical 0.1 0.2 0.3 0.4 0.5 0.6 1.7 8 9 300") + c.tail;
    if (c.accepted)
      EXPECT_EQ(apply(line.c_str(), settings), 1) << c.tail;
    else
      EXPECT_EQ(refusal([&] { apply(line.c_str(), settings); }),
                "Bad value for statistical parameter time step")
          << c.tail;
    // This holds for the refused rows as well: the ten numbers are stored before the time step is
    // read, so only dt keeps its old value.
    EXPECT_EQ(settings.record.resolution, 300) << c.tail;
    EXPECT_DOUBLE_EQ(settings.record.dt, c.dt) << c.tail;
  }
}

TEST(ApplyStatistical, RefusalKeepsTheNumbersBeforeIt) {
  OptionSettings settings = startSettings();
  int drops = 0;
  EXPECT_EQ(refusal([&] {
              applyOptionLine("statistical 0.1 0.2 0.3 0.4 0.5 0.6 1.7 8 9 255 0.5", settings,
                              [&drops] { ++drops; });
            }),
            "Resolution should be between 256 and 20000");
  EXPECT_EQ(drops, 1); // dropped before the numbers were read
  EXPECT_DOUBLE_EQ(settings.record.deltaMinus, 0.1);
  EXPECT_EQ(settings.record.bucketCount, 9);
  // 255 is one below the lower limit, so reading stops there: the nine numbers before it are
  // stored, resolution keeps its default, and the 0.5 after it, itself out of range, is never
  // reported.
  EXPECT_EQ(settings.record.resolution, 4000);
  EXPECT_DOUBLE_EQ(settings.record.dt, 0.01);

  // When the very first number is refused, nothing is stored, and the valid 0.2 behind it is not
  // reached.
  OptionSettings untouched = startSettings();
  EXPECT_EQ(refusal([&] { apply("statistical 0 0.2", untouched); }),
            "Bad value for statistical parameter deltaMinus");
  EXPECT_DOUBLE_EQ(untouched.record.deltaMinus, 0.01);
  EXPECT_DOUBLE_EQ(untouched.record.deltaPlus, 0.01);
}

TEST(ApplyStatistical, EachParameterHasItsOwnRange) {
  // A valid line with one number replaced; the position names the refused parameter.
  const char *valid[] = {"0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "1.7", "8", "9", "300"};
  // The limits differ by parameter: 0 is refused for alpha and u0, but only negative values for
  // the bucket width and count. The nan rows matter because comparisons with NaN are false, so a
  // check written as "below the minimum or above the maximum" would let it through.
  const struct {
    int position;
    const char *value;
    const char *message;
  } cases[] = {
      {0, "1", "Bad value for statistical parameter deltaMinus"},
      {0, "-0.1", "Bad value for statistical parameter deltaMinus"},
      {0, "nan", "Bad value for statistical parameter deltaMinus"},
      {1, "1.5", "Bad value for statistical parameter deltaPlus"},
      {2, "0", "Bad value for statistical parameter alpha"},
      {3, "x", "Bad value for statistical parameter beta"},
      {4, "1", "Bad value for statistical parameter epsilon"},
      {5, "0", "Bad value for statistical parameter u0"},
      {5, "inf", "Bad value for statistical parameter u0"},
      {6, "-2", "Bad value for statistical parameter u1"},
      {7, "-0.5", "Bad value for statistical parameter histogram bucket width"},
      {7, "inf", "Bad value for statistical parameter histogram bucket width"},
      {8, "-1", "Bad value for statistical parameter histogram bucket count"},
      {8, "1e12", "Bad value for statistical parameter histogram bucket count"},
      {9, "20001", "Resolution should be between 256 and 20000"},
      {9, "nan", "Resolution should be between 256 and 20000"},
  };
  for (const auto &c : cases) {
    std::string line = "statistical";
    // Position 8 with "-1", for example, gives the valid line with 9 replaced by -1. The time step
    // is left out, so the message can only come from the ten numbers.
    for (int i = 0; i < 10; ++i)
      line += std::string(" ") + (i == c.position ? c.value : valid[i]);
    OptionSettings settings = startSettings();
    EXPECT_EQ(refusal([&] { apply(line.c_str(), settings); }), c.message) << line;
  }
  // Despite its name, the counter is how many numbers the line does have: 3 gives "statistical 0.1
  // 0.2 0.3". With none, a space is added so that the name is still followed by one. Only some
  // refusal is required, not a particular message.
  for (int missing = 0; missing < 10; ++missing) {
    std::string line = "statistical";
    for (int i = 0; i < missing; ++i)
      line += std::string(" ") + valid[i];
    if (missing == 0)
      line += " ";
    OptionSettings settings = startSettings();
    EXPECT_NE(refusal([&] { apply(line.c_str(), settings); }), "") << line;
  }
}

// Values just inside the limits: 1e-99 and 0.999 for the parameters that must lie strictly between
// 0 and 1, 1e99 for u1, zero for both bucket parameters, and both ends of the resolution range,
// 256 and 20000.
TEST(ApplyStatistical, BoundaryValuesAreAccepted) {
  OptionSettings settings = startSettings();
  EXPECT_EQ(
      refusal([&] { apply("statistical 1e-99 0.999 0.5 0.5 0.5 1e-9 1e99 0 0 256", settings); }),
      "");
  EXPECT_EQ(settings.record.resolution, 256);
  EXPECT_EQ(refusal([&] { apply("statistical 0.5 0.5 0.5 0.5 0.5 1 1 0 2000 20000", settings); }),
            "");
  EXPECT_EQ(settings.record.resolution, 20000);
  EXPECT_EQ(settings.record.bucketCount, 2000);
}

} // namespace
} // namespace server
