// The text of numeric fields: engineering prefixes out, prefix letters in.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <clocale>
#include <cstdlib>
#include <string>

#include "controls/value_format.h"

namespace {

// A row shared by the FormatEngineeringValue and FormatPlainValue tables: v and unit go in, text
// must match character for character, blanks included, and fault is what a failing row prints.
struct ShowCase {
  double v;
  const char* unit;
  const char* text;
  const char* fault;
};

// The prefix is chosen before rounding, so 999.9999 keeps the blank prefix and its six digits then
// round up to "1000 V", not "1 kV". Other rows sit on the limits: 1e-12 still gets a prefix while
// 1e-13 turns into a zero without sign, and from 1e15 on both the scaling and the blank are
// dropped.
TEST(FormatEngineeringValue, PrefixTable) {
  const ShowCase cases[] = {
      {0, "V", "0 V", "zero not shown as 0 and a blank"},
      {1e-13, "V", "0 V", "below 1e-12 not zero"},
      {-1e-13, "V", "0 V", "small negative not zero"},
      {1e-12, "V", "1 pV", "lowest prefix boundary"},
      {-0.5, "V", "-500 mV", "sign lost or applied twice"},
      {5e-08, "S", "50 nS", "nano"},
      {2.5e-6, "S", "2.5 uS", "micro"},
      {1, "V", "1 V", "unit prefix is a single blank"},
      {999.9999, "V", "1000 V", "six significant digits: 999.9999 prints 1000 with the lower prefix"},
      {1000, "Hz", "1 kHz", "kilo boundary"},
      {20000000, "Hz", "20 MHz", "mega"},
      {-3e9, "Hz", "-3 GHz", "giga with a sign"},
      {999e12, "V", "999 TV", "highest prefix"},
      {1e15, "V", "1e+15V", "1e15 and up: unscaled, no blank"},
      {-2e15, "V", "-2e+15V", "large negative: unscaled, no blank"},
      {0.51175, "V", "511.75 mV", "mantissa digits"},
      {0.2047, "V", "204.7 mV", "mantissa digits below 1"},
      {NAN, "V", "nan V", "NaN fails every comparison: e stays 0, the blank prefix"},
  };
  for (const ShowCase& c : cases) EXPECT_EQ(FormatEngineeringValue(c.v, c.unit), c.text) << c.fault;
}

// %g keeps six digits and changes to an exponent below 1e-4 and from 1e6 on, so 20000000 reads
// "2e+07 Hz" here but "20 MHz" with prefixes.
TEST(FormatPlainValue, UnscaledWithABlank) {
  const ShowCase cases[] = {
      {5e-08, "S", "5e-08 S", "scaled instead of plain"},
      {20000000, "Hz", "2e+07 Hz", "not %g"},
      {0, "V", "0 V", "zero"},
  };
  for (const ShowCase& c : cases) EXPECT_EQ(FormatPlainValue(c.v, c.unit), c.text) << c.fault;
}

// A failed read has no signal of its own: text without a number is expected to give 0, the same as
// a typed zero.
struct ReadCase {
  const char* text;
  double value;
  const char* fault;
};

// The number is read first, blanks are skipped, and the single character that follows decides the
// scale. "1e3k" is 1000 times 1000, "2 kx" is 2000 because x is not looked at, and "2 Vk" stays 2
// because the V stands where the prefix would. Case matters: 5M and 5m differ by a factor of 1e9.
TEST(ParseValue, NumbersAndPrefixLetters) {
  const ReadCase cases[] = {
      {"200m", 0.2, "prefix letter right after the number"},
      {"200 mV", 0.2, "prefix letter after a blank"},
      {"   0.2", 0.2, "leading blanks"},
      {"1.5 V", 1.5, "unit letter scaled"},
      {"2 K", 2, "upper-case K is no prefix"},
      {"1e3k", 1e6, "exponent and prefix together"},
      {"5M", 5e6, "upper-case M is mega"},
      {"5m", 5e-3, "lower-case m is milli"},
      {"3T", 3e12, "tera"},
      {"3G", 3e9, "giga"},
      {"7u", 7e-6, "micro"},
      {"7n", 7e-9, "nano"},
      {"7p", 7e-12, "pico"},
      {"-4.5 mV", -4.5e-3, "sign"},
      {"+12", 12, "plus sign"},
      {".5", 0.5, "leading point"},
      {"5.", 5, "trailing point"},
      {"2e", 2, "exponent without digits is not part of the number"},
      {"2 ", 2, "trailing blank alone"},
      {"2   ", 2, "only blanks after the number"},
      {"2  k", 2000, "several blanks before the letter"},
      {"2 kx", 2000, "only the one character counts"},
      {"2 Vk", 2, "letter after the unit ignored"},
      {"abc", 0, "text that is no number"},
      {"", 0, "empty field"},
      {"-", 0, "a sign alone"},
      {"k5", 0, "prefix before the number"},
      {"0x10", 0, "hexadecimal is not decimal"},
      {"inf", 0, "infinity is not a number here"},
      {"nan", 0, "NaN is not a number here"},
  };
  // EXPECT_DOUBLE_EQ accepts 4 units in the last place, which leaves room for the rounding when a
  // mantissa is multiplied by its prefix.
  for (const ReadCase& c : cases) EXPECT_DOUBLE_EQ(ParseValue(c.text), c.value) << c.fault << ": \"" << c.text << "\"";
}

// Typed text on a desktop that writes decimal commas, and the same text on one
// that writes points, where nothing changes.
TEST(ParseValue, ADecimalCommaDesktopReadsTheCommaAsThePoint) {
  // Points count as grouping only if a decimal comma follows and the groups fit: one to three
  // digits, then threes. So "1.234,5" is 1234.5 with a comma separator, while "1.5,3" and
  // "1234.567,8" keep the point as decimal and stop at the comma. With a point separator
  // "12.345.678,9k" stops at the second point, so the k is not reached and the value is 12.345.
  struct Case {
    const char* text;
    double comma, point;  // read where the desktop writes a comma, and a point
    const char* fault;
  } cases[] = {
      {"1,5", 1.5, 1, "the comma ends the number: a value off by its fraction"},
      {"2,5u", 2.5e-6, 2, "2 s sent for 2.5 us: the prefix lost with the fraction"},
      {"2,5 mV", 2.5e-3, 2, "prefix after a blank"},
      {"-0,25", -0.25, -0.0, "sign"},
      {",5", 0.5, 0, "a leading comma, as a leading point"},
      {"5,", 5, 5, "a trailing comma"},
      {"1,5e3", 1500, 1, "exponent after the fraction"},
      {"1.5", 1.5, 1.5, "a point stays a point: the fields show values with one"},
      {"511.75 mV", 0.51175, 0.51175, "a shown value edited and entered again"},
      {"1.234", 1.234, 1.234, "a point without a comma is no grouping"},
      {"1.234,5", 1234.5, 1.234, "grouping points before the decimal comma"},
      {"12.345.678,9k", 12345678.9e3, 12.345, "several groups, then a prefix"},
      {"1.5,3", 1.5, 1.5, "points that do not group in threes keep the first number"},
      {"1234.567,8", 1234.567, 1234.567, "more than three digits before a group"},
      {"1,2,3", 1.2, 1, "a second comma ends the number"},
      {",", 0, 0, "a comma alone is no number"},
      {"-,", 0, 0, "a sign and a comma are no number"},
      {"abc,5", 0, 0, "a comma after text that is no number"},
      {"1e3,5", 1000, 1000, "a comma after the exponent ends the number"},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(ParseValue(c.text, ','), c.comma) << c.fault << ": \"" << c.text << "\"";
    EXPECT_DOUBLE_EQ(ParseValue(c.text, '.'), c.point) << "a point desktop changed: \"" << c.text << "\"";
    // Called without a separator, ParseValue must behave as with '.'.
    EXPECT_DOUBLE_EQ(ParseValue(c.text), c.point) << c.text;
  }
  // What a field shows reads back as shown on both desktops.
  for (double v : {0.51175, -2.5e-6, 1234.5, 2e7, 1e15})
    EXPECT_DOUBLE_EQ(ParseValue(FormatEngineeringValue(v, "V"), ','), ParseValue(FormatEngineeringValue(v, "V"))) << v;
}

// The desktop's separator is the numeric locale's. Run once in the C locale
// and once under de_DE.UTF-8, made by the build (SFP_TEST_DECIMAL_COMMA_LOCALE
// names it; the test fails rather than skips when it is not in force).
TEST(DesktopDecimalSeparator, FollowsTheNumericLocale) {
  const char* comma = std::getenv("SFP_TEST_DECIMAL_COMMA_LOCALE");
  // The empty name takes the locale from the environment. A null result leaves the old locale in
  // force, and the checks below would then test the wrong one.
  ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr) << "the environment's locale cannot be set";
  if (comma) {
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << comma << " is not in force (LOCPATH "
                                                        << (std::getenv("LOCPATH") ? std::getenv("LOCPATH") : "unset") << ")";
    EXPECT_EQ(DesktopDecimalSeparator(), ',');
    EXPECT_DOUBLE_EQ(ParseValue("2,5u", DesktopDecimalSeparator()), 2.5e-6);
  } else {
    // Without the variable the test expects a locale that writes points, so "2,5u" ends at the
    // comma and gives 2.
    EXPECT_EQ(DesktopDecimalSeparator(), '.');
    EXPECT_DOUBLE_EQ(ParseValue("2,5u", DesktopDecimalSeparator()), 2.0);
  }
  // A typed point is read as the decimal point under either locale.
  EXPECT_DOUBLE_EQ(ParseValue("1.5 V", DesktopDecimalSeparator()), 1.5);
  // The locale belongs to the whole process, so it is put back for the tests that run after this
  // one.
  std::setlocale(LC_ALL, "C");
}

// Overflow is held at the largest finite double instead of becoming infinity. The limit applies
// after scaling too: 1e308 is still finite by itself, but the T multiplies it by 1e12. Underflow
// gives a plain zero.
TEST(ParseValue, OutOfRangeStaysFinite) {
  EXPECT_EQ(ParseValue("1e999"), DBL_MAX);
  EXPECT_EQ(ParseValue("-1e999"), -DBL_MAX);
  EXPECT_EQ(ParseValue("1e308T"), DBL_MAX);
  EXPECT_EQ(ParseValue("1e-999"), 0.0);
}

TEST(ValueText, IndependentOfTheProcessLocale) {
  // A locale with a decimal comma, if the machine has one.
  const char* chosen = nullptr;
  // The first locale that can be set wins. The three that write decimal commas come before
  // C.UTF-8, which writes a point.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"})
    if (std::setlocale(LC_ALL, name)) {
      chosen = name;
      break;
    }
  // The text must carry a point even where the C library's own number formatting would write
  // "511,75".
  EXPECT_EQ(FormatEngineeringValue(0.51175, "V"), "511.75 mV") << chosen;
  EXPECT_DOUBLE_EQ(ParseValue("1.5 V"), 1.5) << chosen;
  std::setlocale(LC_ALL, "C");
}

}  // namespace
