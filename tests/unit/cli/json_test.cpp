// The tool's JSON: what it writes reads back the same, and what is no JSON
// (or too deep to be a set-up file) is refused with where and why.
#include <gtest/gtest.h>

#include "json.h"

namespace {

TEST(Json, WrittenDocumentsReadBackTheSame) {
  CJson o = CJson::Object();
  // A quote, a backslash, a tab, a newline and a control character each need an escape in JSON, so
  // one string tries them all.
  o.Set("text", CJson::String("quote \" backslash \\ tab \t line\n bell \x07"));
  o.Set("number", CJson::Number(5e-08));
  // The sum is 0.30000000000000004, one double above 0.3, so a writer that stopped at 15 digits
  // would bring back a different number.
  o.Set("exact", CJson::Number(0.1 + 0.2));
  o.Set("list", CJson::Array().Add(CJson::Bool(true)).Add(CJson()));
  for (int indent : {0, 2}) {
    std::string error;
    const std::optional<CJson> back = CJson::Parse(o.Dump(indent), error);
    // ASSERT ends the test here, because the lines below dereference back, which is empty after a
    // failed parse.
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->Find("text")->string(), o.Find("text")->string());
    EXPECT_EQ(back->Find("number")->number(), 5e-08);
    EXPECT_EQ(back->Find("exact")->number(), 0.1 + 0.2) << "doubles come back exactly";
    EXPECT_EQ(back->Find("list")->items().size(), 2u);
  }
  EXPECT_EQ(CJson::Number(5e-08).Dump(), "5e-08") << "the shortest exact text";
}

TEST(Json, BadDocumentsSayWhere) {
  const char* bad[] = {"",        "{",          "{\"a\":}",       "{\"a\":1,}",   "[1 2]",        "{\"a\" 1}",
                       "\"open",  "{\"a\":1}x", "{\"a\":1,\"a\":2}", "nul",        "1e999",        "\"\\x\"",
                       "\"\\u12\"", "-",        "{a:1}",          "\"tab\there\""};
  for (const char* text : bad) {
    std::string error;
    EXPECT_FALSE(CJson::Parse(text, error)) << text;
    // rfind from position 0 can match only at the very start, so a result of 0 means the message
    // begins with "line ".
    EXPECT_EQ(error.rfind("line ", 0), 0u) << text << ": " << error;
  }
  // Every bracket is also left open, so the search for "deeply" below makes sure the depth was the
  // reason given.
  std::string deep(100000, '[');
  std::string error;
  EXPECT_FALSE(CJson::Parse(deep, error)) << "deep nesting is refused, not a stack overflow";
  EXPECT_NE(error.find("deeply"), std::string::npos) << error;
}

}  // namespace
