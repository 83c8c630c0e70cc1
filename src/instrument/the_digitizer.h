// The application's one digitizer, reachable without the application object:
// the application sets it once the session is opened; the error reporter, the
// panels and tests read it here.
#pragma once

class CDigitizer;

// The current digitizer, or null before one is set.
CDigitizer* TheDigitizer();
// Sets the digitizer (not owned); returns the previous one.
CDigitizer* SetTheDigitizer(CDigitizer* digitizer);

// Sets the digitizer for the lifetime of a scope and puts the previous back.
class CScopedTheDigitizer {
 public:
  explicit CScopedTheDigitizer(CDigitizer* digitizer) : m_previous(SetTheDigitizer(digitizer)) {}
  ~CScopedTheDigitizer() { SetTheDigitizer(m_previous); }
  CScopedTheDigitizer(const CScopedTheDigitizer&) = delete;
  CScopedTheDigitizer& operator=(const CScopedTheDigitizer&) = delete;

 private:
  CDigitizer* m_previous;
};
