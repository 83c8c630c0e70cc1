/*
 * Turns the text of instrument answers into numbers, lists and messages, and formats reals for
 * commands. Scalars are trimmed, lose one leading plus and must then be consumed to their last
 * character. The list parsers cut the text at commas and hand each field to the scalar parsers, so
 * one bad field fails the whole list. No state is kept between calls.
 */
#include "answer.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace ztq3071 {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Splits off the next comma-separated field; false once the text is used up.
bool nextField(std::string_view& rest, std::string_view& field, bool& more) {
  // The flag, not an empty rest, ends the list: "1,2," yields a third, empty field, which the
  // number parsers then refuse.
  if (!more) return false;
  size_t comma = rest.find(',');
  if (comma == std::string_view::npos) {
    field = rest;
    rest = {};
    more = false;
  } else {
    field = rest.substr(0, comma);
    rest.remove_prefix(comma + 1);
  }
  return true;
}

}  // namespace

std::string_view trim(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

namespace {

// Drops one leading "+"; false when what follows is no number's start.
bool dropPlus(std::string_view& text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Without this check "+-5" would lose its plus and pass as -5.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return false;
  }
  return !text.empty();
}

}  // namespace

bool parseReal(std::string_view text, double& value) {
  text = trim(text);
  if (!dropPlus(text)) return false;
  double parsed = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // from_chars stops quietly at the first foreign character and accepts "inf" and "nan", hence the
  // end and finiteness checks.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

bool parseInteger(std::string_view text, int64_t low, int64_t high, int64_t& value) {
  text = trim(text);
  if (!dropPlus(text)) return false;
  // Plain integers exactly; anything else through the real parser and rounded.
  int64_t whole = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), whole);
  if (ec == std::errc() && end == text.data() + text.size()) {
    if (whole < low || whole > high) return false;
    value = whole;
    return true;
  }
  double real = 0.0;
  if (!parseReal(text, real)) return false;
  // Rounding comes before the range check, halves going away from zero: 2.5 gives 3, and 65535.4
  // still fits a limit of 65535.
  real = std::round(real);
  if (real < static_cast<double>(low) || real > static_cast<double>(high)) return false;
  value = static_cast<int64_t>(real);
  return true;
}

bool parseRealList(std::string_view text, double* values, size_t count) {
  std::string_view rest = trim(text), field;
  bool more = !rest.empty();
  size_t n = 0;
  while (nextField(rest, field, more)) {
    // The count is tested first, so a surplus field never writes past the array; on failure,
    // earlier values stay stored.
    if (n == count || !parseReal(field, values[n])) return false;
    ++n;
  }
  return n == count;
}

bool parseWordList(std::string_view text, int16_t* words, size_t capacity, size_t& total) {
  std::string_view rest = trim(text), field;
  bool more = !rest.empty();
  total = 0;
  while (nextField(rest, field, more)) {
    int64_t v = 0;
    if (!parseInteger(field, -32768, 65535, v)) return false;
    // 65535 is stored as -1, while -1 itself gives the same pattern.
    if (total < capacity) words[total] = static_cast<int16_t>(static_cast<uint16_t>(v));
    ++total;
  }
  return true;
}

bool parseErrorAnswer(std::string_view text, int32_t& code, std::string& message) {
  text = trim(text);
  size_t comma = text.find(',');
  int64_t v = 0;
  // Without a comma, substr takes the whole text as the code.
  if (!parseInteger(text.substr(0, comma), INT32_MIN, INT32_MAX, v)) return false;
  code = static_cast<int32_t>(v);
  message.clear();
  if (comma == std::string_view::npos) return true;
  std::string_view rest = trim(text.substr(comma + 1));
  if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
    rest = rest.substr(1, rest.size() - 2);
    for (size_t i = 0; i < rest.size(); ++i) {
      message.push_back(rest[i]);
      // Skips the second quote of a pair: a""b becomes a"b.
      if (rest[i] == '"' && i + 1 < rest.size() && rest[i + 1] == '"') ++i;
    }
  } else {
    message.assign(rest);
  }
  return true;
}

std::string formatReal(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

}  // namespace ztq3071
