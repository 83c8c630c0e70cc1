// The answer rules of the mnemonic queries: every index of every table, with
// and without quotes, and answers that fit no rule or are too short for the
// character their rule reads (-1: the cache stays as it was).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instrument/driver_digitizer.h"
#include "instrument/encodings.h"

namespace {

struct Case {
  std::string answer;
  int index;
};

void Check(int (*rule)(const std::string&), const std::vector<Case>& cases, const char* what) {
  for (const Case& c : cases) EXPECT_EQ(rule(c.answer), c.index) << what << " answer [" << c.answer << "]";
}

// Every mnemonic of an encoding, plain and in quotes, maps back to its index:
// catches a rule reading the wrong character position.
void RoundTrip(int (*rule)(const std::string&), const CEncoding& encoding, const char* what, int quotes) {
  for (int16_t i = 0; i < encoding.count; ++i) {
    std::string m = encoding.Mnemonic(i);
    EXPECT_EQ(rule(m), i) << what << " " << m;
    EXPECT_EQ(rule("\"" + m + "\""), i) << what << " quoted " << m;
    if (quotes == 2) {
      EXPECT_EQ(rule("\"\"" + m + "\"\""), i) << what << " doubly quoted " << m;
    }
  }
}

TEST(MnemonicRules, EveryMnemonicOfEveryTableMapsBackToItsIndex) {
  RoundTrip(mnemonic::TriggerSource, kTriggerSources, "trigger source", 1);
  RoundTrip(mnemonic::ArmSource, kArmSources, "arm source", 1);
  RoundTrip(mnemonic::ArmSlope, kArmSlopes, "arm slope", 1);
  RoundTrip(mnemonic::RefOscSource, kRefOscSources, "reference source", 1);
  RoundTrip(mnemonic::EclFeed, kEclFeeds, "ECL feed", 2);
  RoundTrip(mnemonic::ExtFeed, kExtFeeds, "external feed", 2);
  RoundTrip(mnemonic::TtlFeed, kTtlFeeds, "TTL feed", 2);
  RoundTrip(mnemonic::VmeFeed, kVmeFeeds, "VME feed", 2);
  RoundTrip(mnemonic::LbusFeed, kLbusFeeds, "local bus feed", 2);
  RoundTrip(mnemonic::LbusMode, kLbusModes, "local bus mode", 1);
}

TEST(MnemonicRules, AnswersThatFitNoRuleOrAreTooShortGiveNoIndex) {
  Check(mnemonic::TriggerSource,
        {{"TTLT3", 12},
         {"\"TTLT3\"", 12},
         {"IMM", -1},       // an arm source, not a trigger source
         {"", -1},          // empty answer
         {"\"", -1},        // nothing after the quote
         {"TTLT", -1},      // fifth character missing
         {"TTLT9", -1},     // no TTL line 9
         {"ECLT", -1},      // fifth character missing
         {"ECLTX", -1},     // not a digit
         {"EX", -1},        // fourth character missing
         {"E", -1},         // second character missing
         {"D", -1},         // third character missing
         {"DQ", -1},
         {"T", -1},
         {"Xyz", -1}},
        "trigger source");
  Check(mnemonic::ArmSource,
        {{"INT2", 13},
         {"INT1", 12},
         {"INTE", 13},
         {"IN", -1},       // fourth character missing
         {"I", -1},
         {"TTLT", -1},
         {"TTLT8", -1},
         {"ECL", -1},
         {"TIM", -1},      // a trigger source, not an arm source
         {"", -1}},
        "arm source");
  Check(mnemonic::RefOscSource, {{"ECLT1", 2}, {"ECLT0", 1}, {"ECL", -1}, {"E", -1}, {"X", -1}},
        "reference source");
  Check(mnemonic::VmeFeed,
        {{"\"CONV:BOTH32\"", 7},
         {"MEM:CHAN2", 1},
         {"MEM:BOTH", 2},   // "BOTH" may end the answer
         {"CONV:BOTH", 6},
         {"MEM:CHAN", -1},  // channel digit missing
         {"MEM:", -1},
         {"CONV", -1},
         {"M", -1},
         {"XMEM:CHAN1", -1}},
        "VME feed");
  Check(mnemonic::LbusFeed, {{"CONV:BOTH", 5}, {"MEM:BOTH32", 2}, {"CONV:CHAN2", 4}, {"MEM:", -1}},
        "local bus feed");
  Check(mnemonic::ExtFeed, {{"R", -1}, {"RX", -1}, {"Q", -1}}, "external feed");
  Check(mnemonic::VmeMode, {{"GEN", 1}, {"\"OFF\"", 0}, {"MEM", -1}, {"", -1}}, "VME mode");
  Check(mnemonic::ArmSlope, {{"X", -1}, {"", -1}}, "arm slope");
}

TEST(MnemonicRules, FunctionReadsTheSixthCharacterOfTheWholeAnswer) {
  Check(mnemonic::Function,
        {{"\"VOLT3\"", 1}, {"\"VOLT4\"", 1}, {"\"VOLT1\"", 0}, {"\"VOLT2\"", 0}, {"VOLT3x", 0},  // unquoted: the sixth is not the digit
         {"VOLT3", -1},  // too short: the sixth character is missing
         {"", -1}},
        "function");
}

}  // namespace
