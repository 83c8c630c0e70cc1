// The one exception type of the program: an instrument operation failed. It
// carries nothing; the cause is the digitizer's GetLastStatus.
#pragma once

class CUserException {};

// Raises the instrument-failure exception.
[[noreturn]] inline void AfxThrowUserException() { throw CUserException(); }

// Runs a handler the way the message dispatch does: an instrument-failure
// exception that escapes it ends the handler without a message.
template <typename F>
void DispatchHandler(F&& handler) {
  try {
    handler();
  } catch (const CUserException&) {
  }
}
