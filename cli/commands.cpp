/*
 * Runs the command-line tool: RunCli parses the arguments, picks the handler by command name and
 * turns each kind of exception into a message and an exit code. Apart from RunScan, the handlers
 * here open a CInstrument that lives as long as the call, so the session ends on return and on a
 * throw alike. RunList and RunSet load the digitizer's cache first, because the limit rules work
 * on it, while RunGet asks the instrument for each value. Results go to standard output and
 * diagnostics to standard error.
 */
#include "commands.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "instrument.h"
#include "instrument/digitizer.h"
#include "json.h"
#include "platform/user_exception.h"
#include "settings.h"

namespace {

void Print(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
}

// A session with the cache loaded from the instrument, as the program has it
// after start-up: the limit rules work on that cache.
void Synchronise(CInstrument& instrument) {
  // Failed builds its text from the digitizer's last status, so it is called straight from the
  // handler, before another instrument call can replace that status.
  try {
    instrument.Digitizer().Sync();
  } catch (const CUserException&) {
    throw instrument.Failed("reading the settings of " + instrument.Resource());
  }
}

// RunGet and RunSet keep the address of the result for the whole command, so the entry must stay
// where it is. An unknown name is a usage error and ends in exit code 2.
const CToolSetting& SettingNamed(const std::string& name) {
  const CToolSetting* s = FindSetting(name);
  if (!s) throw CUsageError("no setting named '" + name + "' (ztq3071-cli list shows them)");
  return *s;
}

}  // namespace

int RunScan(const CInvocation& inv) {
  const std::vector<CFoundResource> found = Scan(inv.all);
  if (inv.json) {
    CJson list = CJson::Array();
    for (const CFoundResource& r : found) {
      CJson o = CJson::Object();
      o.Set("resource", CJson::String(r.resource));
      o.Set("digitizer", CJson::Bool(r.digitizer));
      o.Set("interface_type", CJson::Number(r.interfaceType));
      o.Set("slot", CJson::Number(r.slot));
      o.Set("logical_address", CJson::Number(r.logicalAddress));
      // An empty identity means none was read; the default CJson value says so instead of an empty
      // string.
      o.Set("identity", r.identity.empty() ? CJson() : CJson::String(r.identity));
      list.Add(std::move(o));
    }
    // The JSON form returns here, so an empty scan prints just the empty list and no remark on
    // standard error.
    Print(list.Dump(2));
    return 0;
  }
  for (const CFoundResource& r : found) {
    std::string line = r.resource + "\tslot " + std::to_string(r.slot) + "\tla " + std::to_string(r.logicalAddress);
    // A "-" marks a digitizer that gave no identity; other resources were never asked for one.
    line += "\t" + (r.identity.empty() ? std::string(r.digitizer ? "-" : "(not a digitizer)") : r.identity);
    Print(line);
  }
  // Nothing found is an answer, not a failure; but say it where people look.
  if (found.empty()) std::fputs(inv.all ? "ztq3071-cli: VISA lists no resources\n" : "ztq3071-cli: no digitizer found\n", stderr);
  return 0;
}

int RunIdn(const CInvocation& inv) {
  // A time-out of 0 stands for "not given": CInstrument then keeps its standard one.
  CInstrument instrument(inv.resource, inv.timeoutMs.value_or(0));
  Print(instrument.Identity());
  return 0;
}

int RunList(const CInvocation& inv) {
  CInstrument instrument(inv.resource, inv.timeoutMs.value_or(0));
  Synchronise(instrument);
  CDigitizer& d = instrument.Digitizer();
  CJson list = CJson::Array();
  for (const CToolSetting& s : Settings()) {
    if (!s.present(d)) continue;
    if (inv.json) {
      CJson o = CJson::Object();
      o.Set("name", CJson::String(s.name));
      o.Set("type", CJson::String(KindName(s.kind)));
      o.Set("unit", CJson::String(s.unit));
      if (s.kind == SettingKind::kChoice) {
        CJson choices = CJson::Array();
        for (const std::string& c : s.choices) choices.Add(CJson::String(c));
        o.Set("choices", std::move(choices));
      }
      // The limits are worked out from the cache as it is now, so they can change with the values
      // of other settings.
      o.Set("limits", CJson::String(s.limits(d)));
      list.Add(std::move(o));
    } else {
      Print(s.name + "\t" + KindName(s.kind) + "\t" + (s.unit.empty() ? "-" : s.unit) + "\t" + s.limits(d));
    }
  }
  if (inv.json) Print(list.Dump(2));
  return 0;
}

int RunGet(const CInvocation& inv) {
  std::vector<const CToolSetting*> wanted;
  // The names are looked up before the instrument is opened, so a misspelt one fails without a
  // session.
  for (const std::string& name : inv.arguments) wanted.push_back(&SettingNamed(name));
  CInstrument instrument(inv.resource, inv.timeoutMs.value_or(0));
  CDigitizer& d = instrument.Digitizer();
  CJson object = CJson::Object();
  for (const CToolSetting* s : wanted) {
    // The instrument answers a query of what it lacks with an error and no
    // answer, which would hold the tool until the time-out.
    if (!s->present(d)) throw CFailure(s->name + ": this instrument has none (the model A has no local bus)");
    double v = 0;
    try {
      // The 1 asks the instrument itself; RunSet passes 0 where the cached value will do.
      v = s->get(d, 1);
    } catch (const CUserException&) {
      throw instrument.Failed("reading " + s->name);
    }
    if (inv.json) object.Set(s->name, s->kind == SettingKind::kChoice ? CJson::String(FormatSettingValue(*s, v))
                                                                      : CJson::Number(v));
    else Print(s->name + "=" + FormatSettingValue(*s, v));
  }
  // JSON is printed once everything has been read, so a failure half way leaves no partial object;
  // plain lines have gone out one by one.
  if (inv.json) Print(object.Dump(2));
  return 0;
}

int RunSet(const CInvocation& inv) {
  // Every name and value is checked before anything is sent.
  struct Change {
    const CToolSetting* setting;
    double value;
    std::string text;
  };
  std::vector<Change> changes;
  for (const std::string& a : inv.arguments) {
    // The first '=' splits the argument: "a=b=c" gives the name "a" and the value text "b=c".
    const size_t eq = a.find('=');
    const CToolSetting& s = SettingNamed(a.substr(0, eq));
    std::string why;
    const std::optional<double> v = ParseSettingValue(s, a.substr(eq + 1), why);
    if (!v) throw CUsageError(s.name + ": '" + a.substr(eq + 1) + "' is not " + why);
    changes.push_back({&s, *v, a.substr(eq + 1)});
  }
  CInstrument instrument(inv.resource, inv.timeoutMs.value_or(0));
  // Has to come before the loop below, since both the hold rules and the previous values are taken
  // from the cache.
  Synchronise(instrument);
  CDigitizer& d = instrument.Digitizer();
  // What each setting was, so a refusal can leave the instrument as it found it.
  struct Applied {
    const CToolSetting* setting;
    double previous;
  };
  std::vector<Applied> applied;
  std::vector<std::string> readBack;
  // Undoes in reverse order, because the limits of one setting can depend on another: with A and B
  // applied and C refused, B goes back first, then A. A restore that fails is reported and the
  // remaining ones are still tried.
  auto putBack = [&] {
    for (auto a = applied.rbegin(); a != applied.rend(); ++a) {
      const CToolSetting& s = *a->setting;
      try {
        s.set(d, a->previous);
        std::fprintf(stderr, "ztq3071-cli: %s put back to %s\n", s.name.c_str(),
                     FormatSettingValue(s, a->previous).c_str());
      } catch (const CUserException&) {
        std::fprintf(stderr, "ztq3071-cli: %s\n", instrument.Failed("putting " + s.name + " back").what());
      }
    }
  };
  for (const Change& c : changes) {
    const CToolSetting& s = *c.setting;
    // A setting the instrument lacks is sent all the same: its refusal is the answer.
    const double held = s.hold(d, c.value);
    // The comparison is on the formatted text, so a difference too small to be shown raises no
    // message.
    if (FormatSettingValue(s, held) != FormatSettingValue(s, c.value))
      std::fprintf(stderr, "ztq3071-cli: %s: %s held to %s by the limit rules\n", s.name.c_str(),
                   FormatSettingValue(s, c.value).c_str(), FormatSettingValue(s, held).c_str());
    // The cache holds every setting as read at the start, and as set since.
    const double previous = s.get(d, 0);
    try {
      s.set(d, held);
    } catch (const CUserException&) {
      // Built before putBack runs, because the restoring calls change the last status that Failed
      // reports.
      CFailure failure = instrument.Failed("setting " + s.name + "=" + FormatSettingValue(s, held) +
                                           " (nothing after it was sent)");
      std::fprintf(stderr, "ztq3071-cli: %s\n", failure.what());
      putBack();
      throw CFailure("the instrument refused " + s.name + "; it is as it was");
    }
    // Recorded only once the instrument has accepted the value, so the refused setting itself is
    // never in the list that putBack walks.
    applied.push_back({&s, previous});
    try {
      // Asks the instrument again, so the line shows what it holds and not merely what was sent.
      readBack.push_back(s.name + "=" + FormatSettingValue(s, s.get(d, 1)));
    } catch (const CUserException&) {
      throw instrument.Failed("reading " + s.name + " back");
    }
  }
  // Printed after the last change has succeeded, so a failed run writes no values to standard
  // output.
  for (const std::string& line : readBack) Print(line);
  return 0;
}

int RunScpi(const CInvocation& inv, std::istream& input) {
  CInstrument instrument(inv.resource, inv.timeoutMs.value_or(0));
  std::vector<std::string> lines;
  // Needs at least one argument. For "-" the whole input is read before the first line is sent.
  if (inv.arguments[0] == "-") {
    std::string line;
    while (std::getline(input, line)) {
      // Input with CR LF line ends leaves a '\r' behind; it is dropped first, so that a blank line
      // of that kind also counts as empty.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back(line);
    }
  } else {
    lines.push_back(inv.arguments[0]);
  }
  bool errors = false;
  for (const std::string& line : lines) {
    const std::string answer = instrument.Scpi(line);
    // The same test by which Scpi decides whether to read an answer; without a '?' it returns an
    // empty string, which is not worth a line.
    if (line.find('?') != std::string::npos) Print(answer);
    // The queue is emptied after each line, so errors appear below the line that caused them.
    const std::vector<std::string> queue = instrument.ErrorQueue();
    for (const std::string& e : queue) Print(e);
    if (queue.empty()) Print("0,\"No error\"");
    errors = errors || !queue.empty();
  }
  // An error does not stop the remaining lines; it only turns the exit code to 1.
  return errors ? 1 : 0;
}

int RunCli(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  CInvocation inv;
  try {
    inv = ParseCommandLine(arguments);
    if (inv.help) {
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    }
    if (inv.version) {
      std::printf("ztq3071-cli %s\n", kCliVersion);
      return 0;
    }
    if (inv.command == "scan") return RunScan(inv);
    if (inv.command == "idn") return RunIdn(inv);
    if (inv.command == "list") return RunList(inv);
    if (inv.command == "get") return RunGet(inv);
    if (inv.command == "set") return RunSet(inv);
    if (inv.command == "scpi") return RunScpi(inv, std::cin);
    if (inv.command == "setup") return RunSetup(inv);
    if (inv.command == "acquire") return RunAcquire(inv);
    throw CUsageError("unknown command '" + inv.command + "'");
  } catch (const CUsageError& e) {
    std::fprintf(stderr, "ztq3071-cli: %s\nTry 'ztq3071-cli --help'.\n", e.what());
    // Exit code 2 is kept for a wrong command line; failures while running give 1.
    return 2;
  } catch (const CFailure& e) {
    std::fprintf(stderr, "ztq3071-cli: %s\n", e.what());
    return 1;
  } catch (const CUserException&) {
    std::fprintf(stderr, "ztq3071-cli: an instrument operation failed\n");
    return 1;
  } catch (const std::exception& e) {
    // Has to stay the last handler: further up it would also take the exceptions derived from
    // std::exception.
    std::fprintf(stderr, "ztq3071-cli: %s\n", e.what());
    return 1;
  }
}
