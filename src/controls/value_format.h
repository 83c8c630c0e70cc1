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
//
// With a decimal separator of ',' (a desktop that writes decimal commas) the
// first comma of the leading number is read as its decimal point as well: "1,5"
// is 1.5, "2,5u" 2.5e-6, "," alone no number. Points before that comma are
// digit grouping when they group as that desktop writes numbers (1 to 3 digits,
// then groups of 3: "1.234,5" is 1234.5); otherwise the number ends where a
// second separator would begin ("1.5,3" is 1.5). Text without a comma reads as
// it does with a point, so a value the field shows reads back unchanged.
double ParseValue(const std::string& text, char decimalSeparator = '.');

// The decimal separator of the desktop's number format: that of the process's
// numeric locale (the application takes the desktop's locale at start-up).
char DesktopDecimalSeparator();
