#include <gtest/gtest.h>

#include <cmath>

#include "core/text_rules.h"
#include "flow/command_line.h"

namespace velomar {
namespace {

struct ValueCase {
  const char* text;
  double value;
};

TEST(TextRules, NumericValueReadsTheNumberTheTextBeginsWith) {
  const ValueCase cases[] = {
      {"", 0},         {"2", 2},          {" 2 ", 2},      {"0.4", 0.4},   {"-1", -1},   {"+3", 3},
      {"1 2", 12},     {"- 1", -1},       {".5", 0.5},     {"-.5", -0.5},  {"COM2", 0},  {"2COM", 2},
      {"/RESET", 0},   {"3.5.1", 3.5},    {"1-2", 1},      {"--1", 0},     {".", 0},     {"4.4", 4.4},
      {"40000", 40000}, {"\t2", 0},       {"1e3", 1},     {"007", 7},     {"-0", 0},
      {"123456789012345", 123456789012345.0},  {"-1234567890123456789", -1234567890123456789.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(NumericValue(c.text), c.value) << '"' << c.text << '"';
}

TEST(TextRules, RoundingGoesHalvesToEvenAndReportsOverflow) {
  const std::pair<double, int> cases[] = {
      {0.4, 0},        {0.5, 0},          {1.5, 2},       {2.5, 2},   {3.5, 4},         {-2.5, -2},
      {-3.5, -4},      {7.5, 8},          {-0.5, 0},      {-1.5, -2}, {-0.4, 0},        {-0.6, -1},
      {32767.4, 32767}, {-32768.4, -32768}, {-32768.5, -32768}, {0.49999999999999994, 0},
      {2.5000000000000004, 3}, {0.9999999999999999, 1}, {-0.9999999999999999, -1}};
  for (auto [value, expected] : cases) {
    ASSERT_TRUE(RoundToInteger(value).has_value()) << value;
    EXPECT_EQ(*RoundToInteger(value), expected) << value;
  }
  for (double overflow : {32767.5, 40000.0, -32768.6, 1e300, -1e300, std::nan("")}) EXPECT_FALSE(RoundToInteger(overflow)) << overflow;
  EXPECT_FALSE(RoundToInteger(NumericValue(std::string(400, '9'))));
}

TEST(TextRules, UpperCaseFoldsOnlyAToZ) {
  EXPECT_EQ(UpperCase("abc xyz"), "ABC XYZ");
  EXPECT_EQ(UpperCase("c:\\gp\x84\x81"), "C:\\GP\x84\x81");  // CP437 letters stay
}

TEST(TextRules, TrimRemovesBlanksOnly) {
  EXPECT_EQ(Trim("  abc  "), "abc");
  EXPECT_EQ(Trim("\tabc\t"), "\tabc\t");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
}

TEST(CommandLine, TailIsTheArgumentsJoinedWithBlanks) {
  const char* argv[] = {"velomar", "1", "2"};
  EXPECT_EQ(CommandTailOf(3, argv), "1 2");
  EXPECT_EQ(CommandTailOf(1, argv), "");
}

TEST(CommandLine, CaptureDropsLeadingBlanksUpperCasesAndStopsAtCrOrNul) {
  const std::pair<std::string, std::string> cases[] = {
      {"/reset", "/RESET"},         {"  /reset", "/RESET"},    {"/reset  ", "/RESET  "},
      {"/reset\rjunk", "/RESET"},   {std::string("ab\0cd", 5), "AB"},  {"", ""},
  };
  for (const auto& [raw, captured] : cases) EXPECT_EQ(CaptureCommandTail(raw), captured) << raw;
}

}  // namespace
}  // namespace velomar
