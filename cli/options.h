// The tool's command line: subcommands, their options and the common ones,
// declared once in a table that drives the parsing and the help text (from
// which the manual page is made).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A command line the tool cannot take (exit code 2).
class CUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CInvocation {
  std::string command;                 // "scan", "idn", "list", "get", "set", "acquire", "setup", "scpi"
  std::vector<std::string> arguments;  // the words after it
  bool help = false;
  bool version = false;
  // Common options.
  std::string resource;       // empty: the search's digitizer
  std::optional<int> timeoutMs;
  bool json = false;
  // scan
  bool all = false;
  // acquire
  std::optional<int> points, records, preArm, count;
  std::vector<int> channels;  // empty: both
  std::string output;
  bool quiet = false;
};

// Parses the arguments after the program's name. Throws CUsageError with a
// message that names the word and what was expected.
CInvocation ParseCommandLine(const std::vector<std::string>& arguments);

// The text --help prints.
std::string UsageText();
// The version --version prints.
extern const char* const kCliVersion;
