// viFindRsrc expressions. Input: the expression, a zero byte, the name.
// Properties: matching takes time linear in the name whatever the expression
// (a 255-character name is matched in well under a second of processor time, nested groups and
// repetitions included), and on short names without character classes the
// matcher agrees with a plain backtracking regular-expression engine.
#include "check.h"
#include "internal.h"

#include <ctime>
#include <cstring>
#include <regex>
#include <string>

using namespace ztvisa;

namespace {

// The expression as an ECMAScript regular expression; false for the forms
// where the two disagree by design (character classes: folding of ranges),
// and for repeated groups or more than three repetitions, on which the
// backtracking engine can take exponential time or loop on empty matches.
bool asRegex(const std::string& expr, std::string& out) {
  int repetitions = 0;
  for (size_t i = 0; i < expr.size(); ++i) {
    const char c = expr[i];
    if (c == '[' || c == ']') return false;
    if ((c == '*' || c == '+') && (++repetitions > 3 || (i > 0 && expr[i - 1] == ')'))) return false;
    if (c == '?') out += '.';
    else if (c == '*' || c == '+' || c == '(' || c == ')' || c == '|') out += c;
    else {
      const char lit = c == '\\' && i + 1 < expr.size() ? expr[++i] : c;
      if (!std::isalnum(static_cast<unsigned char>(lit))) out += '\\';
      out += lit;
    }
  }
  return true;
}

// Processor time of this thread, so that a loaded machine does not count.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double secondsToMatch(const Expression& e, const std::string& name) {
  const double t0 = threadSeconds();
  volatile bool r = e.matches(name);
  (void)r;
  return threadSeconds() - t0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const void* zero = std::memchr(data, 0, size);
  const size_t exprLen = zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : size;
  const std::string expr(text, exprLen);
  const std::string name = zero ? std::string(text + exprLen + 1, size - exprLen - 1) : std::string();
  const std::optional<Expression> e = Expression::compile(expr);
  if (!e) return 0;

  // Longest names: the input's name repeated, and one the expression's own
  // characters fill (its literals, so that its groups keep matching).
  std::string longest;
  while (!name.empty() && longest.size() + name.size() <= kMaxDescriptor) longest += name;
  std::string ownLetters;
  while (ownLetters.size() < kMaxDescriptor) ownLetters += expr.substr(0, kMaxDescriptor - ownLetters.size());
  for (const std::string* n : {&name, static_cast<const std::string*>(&longest), static_cast<const std::string*>(&ownLetters)}) {
    const double s = secondsToMatch(*e, *n);
    FUZZ_CHECK(s < 0.5, "%.3f s to match a %zu-character name", s, n->size());
  }

  std::string re;
  bool printable = name.size() <= 10;
  for (char c : name) printable = printable && c >= 0x20 && c < 0x7F;
  if (printable && expr.size() <= 24 && asRegex(expr, re)) {
    try {
      const bool want = std::regex_match(name, std::regex(re, std::regex::ECMAScript | std::regex::icase));
      FUZZ_CHECK(e->matches(name) == want, "\"%s\" on \"%s\": %d, the regex \"%s\": %d", expr.c_str(), name.c_str(),
                 e->matches(name), re.c_str(), want);
    } catch (const std::regex_error&) {
    }
  }
  return 0;
}
