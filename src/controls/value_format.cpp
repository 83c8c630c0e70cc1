#include "controls/value_format.h"

#include <locale.h>

#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

// "%g" in the C locale, whatever locale the application runs in (a decimal
// comma would otherwise appear, and ReadValue would stop at the point).
std::string PrintG(double v) {
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  return std::string(buf, result.ptr);
}

double StrtodC(const std::string& number) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c ? strtod_l(number.c_str(), nullptr, c) : std::strtod(number.c_str(), nullptr);
}

const char* PrefixText(int e) {
  switch (e) {
    case -12: return " p";
    case -9: return " n";
    case -6: return " u";
    case -3: return " m";
    case 0: return " ";
    case 3: return " k";
    case 6: return " M";
    case 9: return " G";
    case 12: return " T";
    default: return nullptr;
  }
}

// Length of the longest leading decimal floating-point number in s (after
// leading white space), in the syntax strtod accepts for decimals: no hex, no
// infinity or NaN. 0 if there is none.
size_t DecimalNumberLength(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    size_t expDigits = 0;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j, ++expDigits;
    if (expDigits > 0) i = j;
  }
  return i;
}

// Text as it reads on a desktop with a decimal comma, in the point syntax:
// the leading number's first comma becomes its point, and grouping points
// before it are dropped when they group in threes.
std::string CommaAsPoint(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t start = i;
  size_t comma = std::string::npos;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ',') {
      comma = i;
      break;
    }
    if (c != '.' && !std::isdigit(static_cast<unsigned char>(c))) break;
  }
  if (comma == std::string::npos) return text;
  const std::string whole = text.substr(start, comma - start);
  std::string digits;
  size_t groups = 0, first = 0, last = 0;  // points, the first and the last group's length
  for (size_t from = 0;; ++groups) {
    const size_t point = whole.find('.', from);
    const size_t length = (point == std::string::npos ? whole.size() : point) - from;
    if (groups == 0) first = length;
    else if (point != std::string::npos && length != 3) return text;
    last = length;
    digits += whole.substr(from, length);
    if (point == std::string::npos) break;
    from = point + 1;
  }
  // Grouped: 1 to 3 digits, then groups of 3; other points stay points.
  if (groups > 0 && (first < 1 || first > 3 || last != 3)) return text;
  return text.substr(0, start) + digits + "." + text.substr(comma + 1);
}

}  // namespace

char DesktopDecimalSeparator() {
  const lconv* numeric = localeconv();
  return numeric && numeric->decimal_point && numeric->decimal_point[0] == ',' ? ',' : '.';
}

std::string FormatPlainValue(double v, const std::string& unit) { return PrintG(v) + " " + unit; }

std::string FormatEngineeringValue(double v, const std::string& unit) {
  double s = 1.0, a = v;
  if (v < 0) {
    s = -1.0;
    a = -v;
  }
  // NaN fails every comparison: it keeps e = 0 and prints "nan" with the blank.
  if (a < 1e-12) return "0 " + unit;
  int e = 0;
  while (a < 1) {
    a *= 1000;
    e -= 3;
  }
  // Stops at infinity's own exponent instead of looping for ever.
  while (a >= 1000 && e < 400) {
    a *= 0.001;
    e += 3;
  }
  if (const char* prefix = PrefixText(e)) return PrintG(s * a) + prefix + unit;
  return PrintG(v) + unit;
}

double ParseValue(const std::string& typed, char decimalSeparator) {
  const std::string text = decimalSeparator == ',' ? CommaAsPoint(typed) : typed;
  const size_t n = DecimalNumberLength(text);
  if (n == 0) return 0.0;
  const std::string number = text.substr(0, n);
  double value = StrtodC(number);
  // Out of range: the largest finite value, so no infinity reaches the limits or the instrument.
  if (std::isinf(value)) value = value > 0 ? DBL_MAX : -DBL_MAX;
  const std::string rest = text.substr(n);
  if (rest.empty()) return value;
  size_t i = 0;
  while (rest[i] == ' ' && i + 1 < rest.size()) ++i;
  double factor = 1.0;
  switch (rest[i]) {
    case 'T': factor = 1e12; break;
    case 'G': factor = 1e9; break;
    case 'M': factor = 1e6; break;
    case 'k': factor = 1e3; break;
    case 'm': factor = 1e-3; break;
    case 'u': factor = 1e-6; break;
    case 'n': factor = 1e-9; break;
    case 'p': factor = 1e-12; break;
    default: break;
  }
  const double scaled = value * factor;
  if (std::isinf(scaled)) return scaled > 0 ? DBL_MAX : -DBL_MAX;
  return scaled;
}
