/*
 * Turns the command line into a CInvocation and writes the help, both from the same two tables of
 * commands and options. ParseCommandLine goes through the words once: Store checks and files each
 * option's value, and the other words become the command and its arguments. Since options may
 * stand before the command, whether the command takes them is checked only after the whole line
 * has been read. A word that cannot be taken ends the parse with a CUsageError.
 */
#include "options.h"

#include "platform/library.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

#ifndef ZTQ3071_VERSION_TEXT
#define ZTQ3071_VERSION_TEXT "unknown"
#endif
const char* const kCliVersion = ZTQ3071_VERSION_TEXT;

namespace {

// The synopsis also completes the message for too few arguments, as in "get needs NAME...". The
// two bounds count the words after the command, not the options.
struct CommandSpec {
  const char* name;
  const char* synopsis;  // what follows the name in the usage
  const char* help;
  int minArguments;
  int maxArguments;      // -1: any number
};

// The order of the rows is their order in the help. A new command needs a row here and its name in
// the "no command given" message of ParseCommandLine, which is written out by hand.
constexpr CommandSpec kCommands[] = {
    {"scan", "[--all]",
     "List the digitizers the search finds (resource, slot, logical address, identity), one a line; "
     "--all lists every VISA resource.",
     0, 0},
    {"idn", "", "Print the instrument's identity.", 0, 0},
    {"list", "", "List every setting: its name, type, unit and limits (as they stand now).", 0, 0},
    {"get", "NAME...", "Print settings as NAME=VALUE, read from the instrument.", 1, -1},
    {"set", "NAME=VALUE...",
     "Set settings in the order given, held within the limit rules of the panels, and print what the "
     "instrument reads back. A value takes SI prefixes and the unit (2.5u, 1.0235V, 50nS, 2k). At a "
     "refused value the instrument's error is printed, nothing further is sent and what was set before "
     "it is put back.",
     1, -1},
    {"acquire", "--output FILE [OPTION]...",
     "Set what is given, initiate, wait for the data, fetch and write the records of each channel to "
     "FILE: CSV for .csv, HDF5 for .h5 or .hdf5. With --count K: K acquisitions, into FILE-1.csv ... "
     "FILE-K.csv, or as K groups of one HDF5 file. A failed acquisition leaves no partial file (the CSV "
     "files of the acquisitions before it stay whole); an HDF5 file is written only when all are in.",
     0, 0},
    {"setup", "save FILE | load FILE",
     "Save every setting, with the instrument's identity and the date, to a JSON file; or load one: "
     "apply its settings in an order the limit rules accept, read each back and report any that differ.",
     2, 2},
    {"scpi", "TEXT | -",
     "Send a command or query through the driver and print the answer, then the instrument's error "
     "queue; with - every line of standard input in turn.",
     1, 1},
};

enum class Arg { kNone, kText, kCount };

struct OptionSpec {
  const char* longName;
  char shortName;    // 0: none
  Arg arg;
  const char* argName;
  const char* commands;  // the commands that take it, blank-separated; empty: every one
  const char* help;
};

// A new row also needs a branch in Store, which goes by the long name; without one a kCount value
// is checked and then dropped. The defaults in the help texts are words only: an option that is
// not given leaves its member of CInvocation at the initial value.
constexpr OptionSpec kOptions[] = {
    {"resource", 'r', Arg::kText, "RSRC", "", "the VISA resource to open (otherwise the search's digitizer)"},
    {"timeout", 0, Arg::kCount, "MS", "", "the I/O time-out of the session in milliseconds (1 to 3600000; 12000)"},
    {"json", 0, Arg::kNone, nullptr, "scan get list", "print JSON"},
    {"all", 0, Arg::kNone, nullptr, "scan", "list every VISA resource, not only the digitizers"},
    {"points", 0, Arg::kCount, "N", "acquire", "trigger points (readings) per record"},
    {"records", 0, Arg::kCount, "M", "acquire", "records per acquisition (the arm count)"},
    {"pre-arm", 0, Arg::kCount, "P", "acquire", "pre-arm points of each record"},
    {"channels", 0, Arg::kText, "LIST", "acquire", "the channels to fetch: 1, 2 or 1,2 (1,2)"},
    {"output", 'o', Arg::kText, "FILE", "acquire", "the file to write (.csv, .h5 or .hdf5)"},
    {"count", 0, Arg::kCount, "K", "acquire", "the number of acquisitions (1)"},
    {"quiet", 'q', Arg::kNone, nullptr, "acquire", "no progress bar (there is none either when stderr is no terminal)"},
    {"help", 'h', Arg::kNone, nullptr, "", "print this help and exit"},
    {"version", 'V', Arg::kNone, nullptr, "", "print the version and exit"},
};

// One hour. The help row and the error message in Store spell the number out, so the three must
// change together.
constexpr int kMaxTimeoutMs = 3600000;

// Text in lines of at most 80 columns, each indented by `indent` blanks.
std::string Wrapped(const std::string& text, size_t indent) {
  constexpr size_t kWidth = 80;
  std::string out, line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    // The 1 is the blank before the word. At indent 6 a line of 69 characters still takes a word
    // of 4, as 6 + 69 + 1 + 4 = 80; a line of 70 is written out first. A word too long for a line
    // is not split.
    if (!line.empty() && indent + line.size() + 1 + word.size() > kWidth) {
      out += std::string(indent, ' ') + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    at = end + 1;
  }
  if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
  return out;
}

const CommandSpec* FindCommand(const std::string& name) {
  for (const CommandSpec& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

// Blanks around both the list and the name make the search match whole words; otherwise set would
// be found inside setup.
bool TakesOption(const OptionSpec& o, const std::string& command) {
  const std::string list = std::string(" ") + o.commands + " ";
  return *o.commands == '\0' || list.find(" " + command + " ") != std::string::npos;
}

// A whole decimal number, 0 to INT_MAX, and nothing else.
std::optional<int> WholeNumber(const std::string& text) {
  // INT_MAX has ten digits. Refusing longer texts first keeps stoll within its range, so it does
  // not throw; 9999999999 gets through here and is refused by the comparison with INT_MAX. A sign
  // or a blank fails the digit test.
  if (text.empty() || text.size() > 10) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
  const long long v = std::stoll(text);
  if (v > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(v);
}

std::string OptionName(const OptionSpec& o) { return std::string("--") + o.longName; }

// For the flags the value is ignored. A repeated option overwrites what the earlier one stored, so
// the last one stands.
void Store(CInvocation& inv, const OptionSpec& o, const std::string& value) {
  const std::string name = o.longName;
  if (name == "help") inv.help = true;
  else if (name == "version") inv.version = true;
  else if (name == "json") inv.json = true;
  else if (name == "all") inv.all = true;
  else if (name == "quiet") inv.quiet = true;
  else if (name == "resource") {
    if (value.empty()) throw CUsageError("--resource: the resource is empty");
    inv.resource = value;
  } else if (name == "output") {
    if (value.empty()) throw CUsageError("--output: the file name is empty");
    inv.output = value;
  } else if (name == "channels") {
    std::vector<int> channels;
    size_t begin = 0;
    // For "2,1" the first pass takes "2" and moves begin to 2, the second takes "1" and finds no
    // further comma; the sort below then gives 1, 2. An empty item, as in "1,", is refused because
    // it is neither channel.
    while (true) {
      const size_t comma = value.find(',', begin);
      const std::string item = value.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
      if (item != "1" && item != "2")
        throw CUsageError("--channels: '" + value + "' is not a list of the channels 1 and 2 (1, 2 or 1,2)");
      const int ch = item[0] - '0';
      if (std::find(channels.begin(), channels.end(), ch) != channels.end())
        throw CUsageError("--channels: channel " + item + " is named twice");
      channels.push_back(ch);
      if (comma == std::string::npos) break;
      begin = comma + 1;
    }
    std::sort(channels.begin(), channels.end());
    inv.channels = channels;
  } else {
    const std::optional<int> n = WholeNumber(value);
    if (!n) throw CUsageError(OptionName(o) + ": '" + value + "' is not a whole number");
    if (name == "timeout") {
      if (*n < 1 || *n > kMaxTimeoutMs) throw CUsageError("--timeout: " + value + " ms is outside 1 to 3600000");
      inv.timeoutMs = *n;
    } else if (name == "points") {
      if (*n < 1) throw CUsageError("--points: at least 1");
      inv.points = *n;
    } else if (name == "records") {
      if (*n < 1) throw CUsageError("--records: at least 1");
      inv.records = *n;
    } else if (name == "pre-arm") {
      // Zero is accepted here, unlike for the other counts, which start at 1.
      inv.preArm = *n;
    } else if (name == "count") {
      if (*n < 1) throw CUsageError("--count: at least 1");
      inv.count = *n;
    }
  }
}

}  // namespace

CInvocation ParseCommandLine(const std::vector<std::string>& arguments) {
  CInvocation inv;
  struct Given {
    const OptionSpec* option;
    std::string word;
  };
  std::vector<Given> given;
  bool optionsEnd = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // A lone "-" is an ordinary word, as scpi needs it for standard input. After "--" every word
    // is, which lets a file name begin with a dash.
    if (optionsEnd || word == "-" || word.size() < 2 || word[0] != '-') {
      if (inv.command.empty()) inv.command = word;
      else inv.arguments.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnd = true;
      continue;
    }
    const OptionSpec* option = nullptr;
    std::optional<std::string> value;
    if (word[1] == '-') {
      const size_t eq = word.find('=');
      // For --points=1000 the '=' is at 8, so the name is the 6 characters from 2 and the value
      // starts at 9.
      const std::string name = word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      for (const OptionSpec& o : kOptions)
        if (name == o.longName) option = &o;
      if (!option) throw CUsageError("unknown option '" + word + "'");
      if (eq != std::string::npos) {
        if (option->arg == Arg::kNone) throw CUsageError(OptionName(*option) + " takes no value");
        value = word.substr(eq + 1);
      }
    } else {
      for (const OptionSpec& o : kOptions)
        if (o.shortName != 0 && word[1] == o.shortName) option = &o;
      if (!option) throw CUsageError("unknown option '" + word + "'");
      // A short option can have its value joined on, as in -rVXI0::24::INSTR. Flags do not
      // combine: -qh is an unknown option.
      if (word.size() > 2) {
        if (option->arg == Arg::kNone) throw CUsageError("unknown option '" + word + "'");
        value = word.substr(2);
      }
    }
    // An empty value after '=' counts as given, so no further word is taken for it. Otherwise the
    // next word is the value even if it begins with a dash, and ++i keeps the loop from reading it
    // again.
    if (option->arg != Arg::kNone && !value) {
      if (i + 1 >= arguments.size()) throw CUsageError(OptionName(*option) + " needs " + option->argName);
      value = arguments[++i];
    }
    Store(inv, *option, value.value_or(""));
    given.push_back({option, word});
  }
  // Returns before the command is checked, so --help works with no command or an unknown one. The
  // caller must look at help and version first, as the command may be empty. Errors in the options
  // themselves have been thrown by now.
  if (inv.help || inv.version) return inv;
  if (inv.command.empty()) throw CUsageError("no command given (scan, idn, list, get, set, acquire, setup or scpi)");
  const CommandSpec* command = FindCommand(inv.command);
  if (!command) throw CUsageError("unknown command '" + inv.command + "'");
  for (const Given& g : given)
    if (!TakesOption(*g.option, inv.command))
      throw CUsageError(OptionName(*g.option) + " is no option of " + inv.command);
  const int n = static_cast<int>(inv.arguments.size());
  if (n < command->minArguments || (command->maxArguments >= 0 && n > command->maxArguments)) {
    // With too many words the message names the first surplus one: "setup save a b" has 3 for a
    // maximum of 2, so it names b. With too few it shows the synopsis.
    if (n > 0 && command->maxArguments >= 0 && n > command->maxArguments)
      throw CUsageError(inv.command + ": unexpected '" + inv.arguments[static_cast<size_t>(command->maxArguments)] + "'");
    throw CUsageError(inv.command + " needs " + command->synopsis);
  }
  if (inv.command == "setup" && inv.arguments[0] != "save" && inv.arguments[0] != "load")
    throw CUsageError("setup: '" + inv.arguments[0] + "' is neither save nor load");
  // The search for '=' comes first, so front() is not reached on an empty argument. Only the shape
  // is checked here, not whether the setting exists or takes the value.
  if (inv.command == "set")
    for (const std::string& a : inv.arguments)
      if (a.find('=') == std::string::npos || a.front() == '=')
        throw CUsageError("set: '" + a + "' is not NAME=VALUE");
  if (inv.command == "acquire" && inv.output.empty()) throw CUsageError("acquire needs --output FILE");
  return inv;
}

std::string UsageText() {
  std::string text =
      "Usage: ztq3071-cli [OPTION]... COMMAND [ARGUMENT]...\n"
      "Script the ZT Q3071 two-channel VXI waveform digitizer: find it, read and change its\n"
      "settings, capture waveforms to files, save and restore set-ups, speak SCPI to it.\n"
      "\n"
      "Commands:\n";
  for (const CommandSpec& c : kCommands) {
    text += "  " + std::string(c.name) + (*c.synopsis ? " " : "") + c.synopsis + "\n";
    text += Wrapped(c.help, 6);
  }
  text += "\nOptions:\n";
  for (const OptionSpec& o : kOptions) {
    std::string head = "  ";
    head += o.shortName ? std::string("-") + o.shortName + ", " : std::string("    ");
    head += OptionName(o);
    if (o.arg != Arg::kNone) head += std::string(" ") + o.argName;
    // Pads short heads so that the help texts line up; a head of 26 characters or more gets two
    // blanks instead.
    if (head.size() < 26) head.resize(26, ' ');
    else head += "  ";
    // The commands of a row become a suffix: "scan get list" turns into " [scan,get,list]". The
    // blank at index 0 is spared because it separates the suffix from the help text.
    std::string scope = *o.commands ? std::string(" [") + o.commands + "]" : std::string();
    for (char& ch : scope)
      if (ch == ' ' && &ch != &scope[0]) ch = ',';
    text += head + o.help + scope + "\n";
  }
  text +=
      "\n"
      "Settings have stable dotted names (trigger.points, trigger.source, timer1, arm.count,\n"
      "channel1.range, ...); 'ztq3071-cli list' shows them all with their limits.\n"
      "\n"
      "Exit status:\n"
      "  0   success\n"
      "  1   an instrument or I/O failure (the message on standard error says which and why)\n"
      "  2   a command line the tool cannot take\n"
      "\n";
  text += LibraryEnvironmentHelp("tool's");
  text +=
      "\n"
      "Examples:\n"
      "  ztq3071-cli scan\n"
      "  ztq3071-cli -r VXI0::24::INSTR set trigger.points=1000 timer1=2.5u channel1.range=1.0235V\n"
      "  ztq3071-cli acquire --points 1000 --records 2 --pre-arm 100 --count 10 --output run.h5\n"
      "  ztq3071-cli setup save bench.json && ztq3071-cli setup load bench.json\n"
      "  ztq3071-cli scpi '*IDN?'\n";
  return text;
}
