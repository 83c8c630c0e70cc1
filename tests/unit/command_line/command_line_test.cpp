// ztq3071-sfp --help and --version answer and exit 0 without a display (so
// without a window); any other command line still reaches the display check.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Outcome {
  int code = -1;
  std::string out;  // standard output and error together
};

// Runs the program with an empty environment: no DISPLAY, no Qt platform.
Outcome RunProgram(const std::string& arguments) {
  Outcome o;
  std::string command = "env -i " + std::string(ZT_PROGRAM) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return o;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) o.out.append(buffer, n);
  int status = pclose(pipe);
  if (WIFEXITED(status)) o.code = WEXITSTATUS(status);
  return o;
}

struct Case {
  const char* arguments;
  int code;
  std::vector<const char*> texts;  // each must appear in the output
  const char* fault;
};

}  // namespace

TEST(CommandLine, HelpAndVersionAnswerWithoutADisplay) {
  const Case cases[] = {
      {"--help", 0, {"/a ADDRESS", "/n", "/r", "/f", "ZTQ3071_VISA", "ZTQ3071_DRIVER", "ZTVISA_RESOURCES",
                     "ZTVISA_TRACE"}, "help missing a switch or a variable, or needing a display"},
      {"/n --help", 0, {"ZTQ3071_VISA"}, "help taken only as the first argument"},
      {"--version", 0, {"ztq3071-sfp A.02.04"}, "version not printed"},
      {"/a VXI0::24::INSTR --version", 0, {"A.02.04"}, "version taken only as the first argument"},
      {"/n", 1, {"no display found"}, "other switches no longer start the program"},
      {"--helpful", 1, {"no display found"}, "a longer word taken for --help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Outcome o = RunProgram(c.arguments);
    EXPECT_EQ(o.code, c.code) << c.fault << "\n" << o.out;
    for (const char* t : c.texts) EXPECT_NE(o.out.find(t), std::string::npos) << c.fault << ": " << t;
  }
}
