// The tool's command line: a table of good lines with what they set, and of
// bad lines with the word the message must name.
#include <gtest/gtest.h>

#include <sstream>

#include "options.h"

namespace {

// Splits at white space only, with no quoting, so a table line cannot hold an argument with a
// blank in it. An empty line gives no words at all, which is how the first bad case below reaches
// the parser without a command.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// One accepted line and what it must yield. The fault text says which habit of the parser the line
// pins down, and is printed when a check on it fails.
struct Good {
  const char* line;
  const char* command;
  // The words left once the command and the options with their values are taken out, in the order
  // typed: "get trigger.points timer1 --timeout 500" leaves the two names.
  std::vector<std::string> arguments;
  // A plain function pointer, which the lambdas convert to because they capture nothing. It is
  // null where the command and the arguments already say everything.
  void (*check)(const CInvocation&);
  const char* fault;
};

TEST(CommandLine, GoodLinesParseToWhatTheySay) {
  const Good cases[] = {
      {"scan", "scan", {}, [](const CInvocation& i) { EXPECT_FALSE(i.all); }, "plain scan"},
      {"scan --all --json", "scan", {}, [](const CInvocation& i) { EXPECT_TRUE(i.all && i.json); },
       "flags after the command"},
      {"--json scan", "scan", {}, [](const CInvocation& i) { EXPECT_TRUE(i.json); }, "a common option before the command"},
      {"-r VXI0::24::INSTR idn", "idn", {}, [](const CInvocation& i) { EXPECT_EQ(i.resource, "VXI0::24::INSTR"); },
       "short resource option with a separate value"},
      {"idn --resource=TCPIP::h::5025::SOCKET", "idn", {},
       [](const CInvocation& i) { EXPECT_EQ(i.resource, "TCPIP::h::5025::SOCKET"); }, "--name=value form"},
      {"-rVXI0::24::INSTR idn", "idn", {}, [](const CInvocation& i) { EXPECT_EQ(i.resource, "VXI0::24::INSTR"); },
       "short option with the value attached"},
      {"get trigger.points timer1 --timeout 500", "get", {"trigger.points", "timer1"},
       [](const CInvocation& i) { EXPECT_EQ(i.timeoutMs, 500); }, "names and an option after them"},
      {"set trigger.points=1000 arm.level1.negative=-0.5", "set", {"trigger.points=1000", "arm.level1.negative=-0.5"},
       nullptr, "a negative value is no option"},
      {"acquire --points 1000 --records 2 --pre-arm 100 --channels 2,1 -o a.h5 --count 10 -q", "acquire", {},
       [](const CInvocation& i) {
         EXPECT_EQ(i.points, 1000);
         EXPECT_EQ(i.records, 2);
         EXPECT_EQ(i.preArm, 100);
         // The line gives 2,1 and the expected list is 1,2: channels come back in ascending order,
         // not as typed.
         EXPECT_EQ(i.channels, (std::vector<int>{1, 2}));
         EXPECT_EQ(i.output, "a.h5");
         EXPECT_EQ(i.count, 10);
         EXPECT_TRUE(i.quiet);
       },
       "every acquire option"},
      {"acquire --output a.csv --pre-arm 0", "acquire", {}, [](const CInvocation& i) { EXPECT_EQ(i.preArm, 0); },
       "zero pre-arm points is a value, not absent"},
      {"setup save bench.json", "setup", {"save", "bench.json"}, nullptr, "setup save"},
      {"setup load bench.json", "setup", {"load", "bench.json"}, nullptr, "setup load"},
      {"scpi -", "scpi", {"-"}, nullptr, "'-' is standard input, not an option"},
      {"scpi -- -weird", "scpi", {"-weird"}, nullptr, "'--' ends the options"},
      {"--help", "", {}, [](const CInvocation& i) { EXPECT_TRUE(i.help); }, "--help alone"},
      {"set --help", "set", {}, [](const CInvocation& i) { EXPECT_TRUE(i.help); }, "--help wins over a short command"},
      {"-V", "", {}, [](const CInvocation& i) { EXPECT_TRUE(i.version); }, "-V alone"},
  };
  for (const Good& c : cases) {
    SCOPED_TRACE(c.line);
    CInvocation inv;
    // inv is declared outside the macro, which runs its statement in a block of its own, so that
    // the checks below can see it. A throw ends the whole test, and the later lines are then not
    // tried.
    ASSERT_NO_THROW(inv = ParseCommandLine(Words(c.line))) << c.fault;
    EXPECT_EQ(inv.command, c.command) << c.fault;
    EXPECT_EQ(inv.arguments, c.arguments) << c.fault;
    if (c.check) c.check(inv);
  }
}

TEST(CommandLine, BadLinesAreRefusedNamingTheWord) {
  // The message must contain the text in named, which is not always a word of the line. A value
  // that cannot be read is quoted itself, as "ten", a zero is reported by its option, as --points,
  // and something left out is named by what was expected, as FILE or --output. The limits are
  // tried just outside: 3600001 is one millisecond more than an hour, and 99999999999 does not fit
  // a 32-bit int.
  const struct {
    const char* line;
    const char* named;
    const char* fault;
  } cases[] = {
      {"", "no command", "nothing to do"},
      {"frobnicate", "frobnicate", "an unknown command"},
      {"scan --bogus", "--bogus", "an unknown long option"},
      {"scan -x", "-x", "an unknown short option"},
      {"idn --all", "--all", "an option of another command"},
      {"set a=1 --json", "--json", "--json only for scan, get and list"},
      {"get", "NAME", "get without names"},
      {"set trigger.points", "trigger.points", "set without '='"},
      {"set =5", "=5", "set without a name"},
      {"idn extra", "extra", "a word too many"},
      {"setup copy f", "copy", "setup without save or load"},
      {"setup save", "save FILE", "setup without its file"},
      {"scpi", "TEXT", "scpi without text"},
      {"acquire --points 10", "--output", "acquire without its file"},
      {"acquire --output", "FILE", "an option without its value at the end"},
      {"acquire -o a.csv --points ten", "ten", "a count that is no number"},
      {"acquire -o a.csv --points -5", "-5", "a negative count"},
      {"acquire -o a.csv --points 0", "--points", "zero points"},
      {"acquire -o a.csv --count 99999999999", "99999999999", "a count beyond int"},
      {"acquire -o a.csv --channels 3", "3", "a channel that does not exist"},
      {"acquire -o a.csv --channels 1,1", "twice", "a channel named twice"},
      {"acquire -o a.csv --channels 1,", "1,", "an empty list item"},
      {"idn --timeout 0", "--timeout", "a zero time-out"},
      {"idn --timeout 3600001", "--timeout", "a time-out above an hour"},
      {"scan --all=yes", "--all", "a value for a flag"},
      {"-r", "RSRC", "-r at the end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A try block and not EXPECT_THROW, since the text of the exception is checked too. Only
    // CUsageError counts as a refusal; another exception type leaves the loop and fails the test.
    try {
      ParseCommandLine(Words(c.line));
      // Reached only when the parser did not throw. It records the failure and goes on, so one run
      // shows every line wrongly accepted.
      ADD_FAILURE() << "accepted: " << c.fault;
    } catch (const CUsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << c.fault << ": " << e.what();
    }
  }
}

// The list is written out by hand and not taken from the parser, so a new command or option has to
// be added here as well to be covered.
TEST(CommandLine, HelpNamesEveryCommandAndOption) {
  const std::string help = UsageText();
  for (const char* word : {"scan", "idn", "list", "get", "set", "acquire", "setup", "scpi", "--resource", "--timeout",
                           "--json", "--all", "--points", "--records", "--pre-arm", "--channels", "--output", "--count",
                           "--quiet", "--help", "--version", "Exit status"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
}

}  // namespace
