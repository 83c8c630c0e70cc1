/*
 * Keeps a non-owning global pointer; replace it here before deleting the digitizer.
 */
#include "instrument/the_digitizer.h"

namespace {
CDigitizer* g_digitizer = nullptr;
}

CDigitizer* TheDigitizer() { return g_digitizer; }

CDigitizer* SetTheDigitizer(CDigitizer* digitizer) {
  CDigitizer* previous = g_digitizer;
  g_digitizer = digitizer;
  return previous;
}
