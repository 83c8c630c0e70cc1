// Parsing of instrument answers and locale-independent number formatting.
// Answers are outside input: every parser checks the whole text and reports
// failure instead of guessing a value.
#ifndef ZTQ3071_ANSWER_H
#define ZTQ3071_ANSWER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ztq3071 {

// Strips blanks, tabs, carriage returns and line feeds at both ends.
std::string_view trim(std::string_view text);

// One real number ("+1.5E-03", "-2", " 7 "); finite values only.
bool parseReal(std::string_view text, double& value);

// One integer; a real answer is rounded to the nearest integer. Fails when
// the value lies outside [low, high].
bool parseInteger(std::string_view text, int64_t low, int64_t high, int64_t& value);

// Exactly `count` comma-separated reals.
bool parseRealList(std::string_view text, double* values, size_t count);

// Comma-separated integers, each from -32768 to 65535 (unsigned words are taken
// as their 16-bit pattern). Stores at most `capacity`, counts all in `total`.
// An empty text is an empty list.
bool parseWordList(std::string_view text, int16_t* words, size_t capacity, size_t& total);

// `<code>,"<text>"` as SYST:ERR? answers; the text loses its quotes and doubled
// quotes inside it become one. A bare code gives an empty text.
bool parseErrorAnswer(std::string_view text, int32_t& code, std::string& message);

// %.15g without the C locale's influence (always a decimal point).
std::string formatReal(double value);

}  // namespace ztq3071

#endif
