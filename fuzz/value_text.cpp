// The numeric fields' text: ParseValue (what ReadValue reads from typed text)
// and FormatEngineeringValue / FormatPlainValue (what ShowValue and SetValue
// show). Properties, on a desktop with a decimal point and on one with a
// decimal comma: no text reads as NaN or infinity; text without a comma reads
// the same on both; and a shown value reads back to the same value within the
// six digits it is shown with, or as 0 where the engineering form shows a value
// below 1e-12 as "0". (The plain form keeps such a value: ".9999998p" is shown
// there as "1e-12", within its six digits.)
#include "check.h"
#include "controls/value_format.h"

#include <cmath>
#include <string>

namespace {

void readsBack(double v, const std::string& shown, char separator) {
  const double back = ParseValue(shown, separator);
  FUZZ_CHECK(std::isfinite(back), "\"%s\" reads as %g", shown.c_str(), back);
  const bool withinSixDigits = std::fabs(back - v) <= 5.0000001e-6 * std::fabs(v);
  const bool tinyShownAsZero = std::fabs(v) < 1e-12 && back == 0.0;
  FUZZ_CHECK(withinSixDigits || tinyShownAsZero, "%.17g shown as \"%s\" reads back as %.17g", v, shown.c_str(),
             back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const double v = ParseValue(text);
  FUZZ_CHECK(std::isfinite(v), "\"%s\" reads as %g", text.c_str(), v);
  const double withComma = ParseValue(text, ',');
  FUZZ_CHECK(std::isfinite(withComma), "\"%s\" reads as %g on a comma desktop", text.c_str(), withComma);
  if (text.find(',') == std::string::npos)
    FUZZ_CHECK(withComma == v, "\"%s\" without a comma reads %.17g on a comma desktop, %.17g on a point desktop", text.c_str(),
               withComma, v);
  for (const char* unit : {"V", "s", "Hz", "Ohm", ""}) {
    for (char separator : {'.', ','}) {
      readsBack(v, FormatEngineeringValue(v, unit), separator);
      readsBack(v, FormatPlainValue(v, unit), separator);
    }
  }
  return 0;
}
