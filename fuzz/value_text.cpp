// The numeric fields' text: ParseValue (what ReadValue reads from typed text)
// and FormatEngineeringValue / FormatPlainValue (what ShowValue and SetValue
// show). Properties: no text reads as NaN or infinity, and a shown value reads
// back to the same value within the six digits it is shown with, or as 0 where
// the engineering form shows a value below 1e-12 as "0". (The plain form keeps
// such a value: ".9999998p" is shown there as "1e-12", within its six digits.)
#include "check.h"
#include "controls/value_format.h"

#include <cmath>
#include <string>

namespace {

void readsBack(double v, const std::string& shown) {
  const double back = ParseValue(shown);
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
  for (const char* unit : {"V", "s", "Hz", "Ohm", ""}) {
    readsBack(v, FormatEngineeringValue(v, unit));
    readsBack(v, FormatPlainValue(v, unit));
  }
  return 0;
}
