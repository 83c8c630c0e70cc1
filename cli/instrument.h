// The tool's way to the instrument: the digitizer, driver and VISA of the
// program, found and opened the same way, with failures said on standard
// error instead of in message boxes, and no non-live stand-in.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "instrument/session.h"
#include "platform/desktop.h"

class CDigitizer;

// An instrument or I/O failure (exit code 1); the text says what failed and why.
class CFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Desktop services of a program without a window: message boxes go to
// standard error as lines, the clock is real, nothing else happens.
class CConsoleDesktop final : public CDesktop {
 public:
  CConsoleDesktop();
  ~CConsoleDesktop() override;
  int MessageBox(const std::string& text, const std::string& caption, unsigned type) override;
  void MessageBeep(unsigned) override {}
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  bool IsKeyDown(int) override { return false; }
  void SetTimer1(unsigned) override {}
  void KillTimer1() override {}
  int64_t Milliseconds() override;
  void ProcessEvents() override {}
  void StopAutoUpdate() override {}
  bool AutoUpdateOn() override { return false; }

  // While set, messages are kept rather than printed.
  bool m_hold = false;
  std::vector<std::string> m_held;

 private:
  CDesktop* m_previous;
};

// An open driver session on the digitizer.
class CInstrument {
 public:
  // Opens `resource`, or the digitizer the program's search takes (the first
  // where the program would ask). `timeoutMs` > 0 replaces the standard time-out.
  // Throws CFailure when no session opens.
  CInstrument(const std::string& resource, int timeoutMs);
  ~CInstrument();
  CInstrument(const CInstrument&) = delete;
  CInstrument& operator=(const CInstrument&) = delete;

  CDigitizer& Digitizer() { return *m_digitizer; }
  const std::string& Resource() const { return m_resource; }
  HMODULE DriverLibrary() const { return m_session.GetDriverLibrary(); }
  // The driver's session handle.
  uint32_t Session() const;
  int TimeoutMs() const { return m_timeoutMs; }
  // Puts the time-out asked for back on the session (a long fetch raises it
  // and then restores the standard one).
  void ApplyTimeout();

  // The instrument's identity ("*IDN?" through the driver).
  std::string Identity();
  // Sends SCPI through the driver: a text with a '?' is a query and its
  // answer is returned. Throws CFailure with the status's text.
  std::string Scpi(const std::string& text);
  // The instrument's error queue, drained: "code,message" a line. Up to 100 entries.
  std::vector<std::string> ErrorQueue();

  // Reports the digitizer's last status on standard error (with the
  // instrument's error queue where it holds the cause) and returns it as a
  // CFailure to throw, after `what` failed.
  CFailure Failed(const std::string& what);

 private:
  CConsoleDesktop m_desktop;
  CInstrumentSession m_session;
  std::unique_ptr<CDigitizer> m_digitizer;
  std::string m_resource;
  int m_timeoutMs;
  bool m_timeoutGiven;
};

// One line of scan.
struct CFoundResource {
  std::string resource;
  bool digitizer = false;  // qualifies as the digitizer
  int32_t slot = -1, logicalAddress = -1;
  int16_t interfaceType = 0;
  std::string identity;    // "" when not asked or not answered
};

// What the program's search finds (with `all`, every VISA resource, the
// digitizers marked). Throws CFailure when VISA or its resource manager is missing.
std::vector<CFoundResource> Scan(bool all);

// The text of a status word, as the program's error report gives it.
std::string StatusText(int32_t status);
