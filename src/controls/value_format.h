// Text of numeric fields, without Qt: the value with an engineering prefix and
// a unit, and the value typed text denotes.
#pragma once

#include <string>

// v printed with "%g", a blank and the unit, unscaled (SetValue's text).
std::string FormatPlainValue(double v, const std::string& unit);

// v with an engineering prefix (ShowValue's text): magnitudes below 1e-12 are
// "0 " and the unit; otherwise the mantissa in [1, 1000) printed with "%g"
// (six significant digits, so 999.9999 prints as 1000), then " p", " n", " u",
// " m", " ", " k", " M", " G" or " T", then the unit; from 1e15 up v printed
// unscaled with "%g" followed directly by the unit.
std::string FormatEngineeringValue(double v, const std::string& unit);

// The value typed text denotes (ReadValue's parsing): the longest leading
// decimal number (leading white space, sign, digits, point, exponent), times
// the factor of a prefix letter T G M k m u n p that follows it, after any
// blanks; any other character leaves it unscaled. Text that does not begin
// with a number gives 0.0.
double ParseValue(const std::string& text);
