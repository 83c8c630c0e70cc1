/*
 * Scales integers through a 64-bit product, so the multiplication cannot overflow.
 */
#include "platform/dialog_template.h"

#include <cstdlib>

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  long long product = static_cast<long long>(number) * numerator;
  long long q = product / denominator;
  // For 7 * 6 / 4, q is 10 and r is 2; 2 * 2 reaches 4, giving 11.
  long long r = product % denominator;
  // Round half away from zero.
  if (std::llabs(r) * 2 >= std::llabs(static_cast<long long>(denominator)))
    q += ((product < 0) != (denominator < 0)) ? -1 : 1;
  return static_cast<int>(q);
}
