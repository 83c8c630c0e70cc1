/*
 * Opens the instrument for the tool, carries SCPI text to and from it, words its status codes and
 * searches for resources. CConsoleDesktop stands in for the program's desktop and holds messages
 * back while a session opens, so that a failed opening becomes one CFailure. From then on requests
 * go through the digitizer and its driver entry points, where a negative status means failure and
 * kStatusErrorQueue means that the details wait in the error queue. Scan talks to VISA directly,
 * through a session of its own.
 */
#include "instrument.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "instrument/digitizer.h"
#include "instrument/driver_digitizer.h"
#include "instrument/the_digitizer.h"
#include "resources/strings.h"

namespace {

// Room for an answer of scpi and for the identity.
constexpr int32_t kAnswerRoom = 1 << 20;
// The buffers are one byte longer than the room passed to the driver, so a terminator fits even
// after a full answer.
constexpr int32_t kIdentityRoom = 256;
// An instrument that never answers "no error" must not keep the tool reading.
constexpr int kMaxQueueEntries = 100;

// What the program's messages for a missing piece mean to the tool.
std::string WhyNoSession(const std::vector<std::string>& messages, const std::string& resource) {
  // Messages are recognised by their exact text in the string resources; the first known one
  // decides, and with none the general sentence below is used.
  for (const std::string& m : messages) {
    if (m == LoadString(IDS_NO_VISA))
      return "could not load the VISA library (libvisa.so, or the one ZTQ3071_VISA names)";
    if (m == LoadString(IDS_NO_DRIVER))
      return "could not load the instrument driver library (libztq3071.so, or the one ZTQ3071_DRIVER names)";
    if (m == LoadString(IDS_NO_DEFAULT_RM)) return "the VISA resource manager did not open";
    if (m == LoadString(IDS_NO_INSTRUMENT)) return "did not find the digitizer (ztq3071-cli scan --all lists what VISA knows)";
  }
  return "the driver refused a session on " + resource;
}

// The cast is unchecked: d must really be a CDriverDigitizer.
const CDriverEntryPoints& Entries(CDigitizer& d) { return static_cast<CDriverDigitizer&>(d).EntryPoints(); }

}  // namespace

// ---------------------------------------------------------------------------

CConsoleDesktop::CConsoleDesktop() : m_previous(SetDesktop(this)) {}

// Puts back the desktop found at construction, so nested ones must end in reverse order.
CConsoleDesktop::~CConsoleDesktop() { SetDesktop(m_previous); }

// Returns IDOK at once, so nothing waits for a user.
int CConsoleDesktop::MessageBox(const std::string& text, const std::string&, unsigned) {
  if (m_hold) {
    m_held.push_back(text);
  } else {
    std::fputs("ztq3071-cli: ", stderr);
    std::fputs(text.c_str(), stderr);
    std::fputc('\n', stderr);
  }
  return IDOK;
}

// The steady clock does not jump when the system time is set; only differences between two results
// mean anything.
int64_t CConsoleDesktop::Milliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string StatusText(int32_t status) {
  char hex[16];
  // The cast through uint32_t keeps a negative status at eight digits: -1 prints as FFFFFFFF even
  // where long has 64 bits.
  std::snprintf(hex, sizeof hex, "%08lX", static_cast<unsigned long>(static_cast<uint32_t>(status)));
  std::string text;
  if (status == kStatusBusy) text = LoadString(IDS_BUSY);
  else if (status == kStatusTimeout) text = "the instrument did not answer in time (VISA time-out)";
  else if (status == kStatusErrorQueue) text = "the instrument reports errors";
  else if (status == kStatusBadAnswer) text = "the instrument's answer lies outside its limits";
  else if (status == kStatusNoEntryPoint) text = "the driver library lacks the entry point";
  else if (status == kStatusConnectionLost) text = "the connection to the instrument was lost";
  else if (status == kStatusIoError) text = "an I/O error on the connection to the instrument";
  else text = "the driver or VISA failed";
  return text + " (status 0x" + hex + ")";
}

// ---------------------------------------------------------------------------

CInstrument::CInstrument(const std::string& resource, int timeoutMs)
    : m_timeoutMs(timeoutMs > 0 ? timeoutMs : kStandardTimeoutMs), m_timeoutGiven(timeoutMs > 0) {
  CDigitizer* digitizer = nullptr;
  m_desktop.m_hold = true;
  // The address through "/a", so the program's own opening takes it.
  const std::string commandLine = resource.empty() ? std::string() : "/a " + resource;
  // Where there are several candidates, the first is taken without asking.
  m_session.OpenInstrument(commandLine, digitizer,
                           [](const std::vector<std::string>& candidates) { return candidates.front(); });
  // Must be off before the held messages are replayed below: while holding, MessageBox would
  // append to the very vector being walked.
  m_desktop.m_hold = false;
  // Takes ownership before the check, so a digitizer whose session did not open is freed when the
  // constructor throws.
  m_digitizer.reset(digitizer);
  m_resource = m_session.GetResourceText();
  if (!m_digitizer || !m_digitizer->SessionOpen) {
    // The destructor does not run after a throw from the constructor, so the global pointer is
    // cleared here as well.
    SetTheDigitizer(nullptr);
    throw CFailure(WhyNoSession(m_desktop.m_held, resource));
  }
  // What construction reported (a failed first query) still goes to standard error.
  for (const std::string& m : m_desktop.m_held) m_desktop.MessageBox(m, "", MB_OK);
  ApplyTimeout();
}

void CInstrument::ApplyTimeout() {
  // Without a time-out on the command line the driver's own setting is left alone. RunAcquire
  // calls this again after each fetch.
  if (!m_timeoutGiven) return;
  if (auto entry = Entries(*m_digitizer).timeOut) entry(Session(), m_timeoutMs);
}

CInstrument::~CInstrument() {
  // The global pointer is cleared first, so it never points at a destroyed digitizer.
  SetTheDigitizer(nullptr);
  m_digitizer.reset();
}

uint32_t CInstrument::Session() const { return m_digitizer->Session; }

CFailure CInstrument::Failed(const std::string& what) {
  // Read before ErrorQueue, whose queries can replace the last status. ErrorQueue also empties the
  // queue, so the entries appear in this failure and not in a later one.
  const int32_t status = m_digitizer->GetLastStatus();
  std::string text = what + ": " + StatusText(status);
  if (status == kStatusErrorQueue) {
    for (const std::string& e : ErrorQueue()) text += "\n  instrument error " + e;
  }
  return CFailure(text);
}

std::string CInstrument::Identity() {
  std::vector<char> text(kIdentityRoom + 1, '\0');
  const int32_t status = Entries(*m_digitizer).cmdString_Q(Session(), "*IDN?", kIdentityRoom, text.data());
  text[kIdentityRoom] = '\0';
  // Unlike Scpi, this treats a waiting instrument error as a failure too.
  if (status < 0) throw CFailure("*IDN? on " + m_resource + ": " + StatusText(status));
  std::string identity(text.data());
  while (!identity.empty() && (identity.back() == '\n' || identity.back() == '\r')) identity.pop_back();
  return identity;
}

std::string CInstrument::Scpi(const std::string& text) {
  const CDriverEntryPoints& e = Entries(*m_digitizer);
  if (text.find('?') == std::string::npos) {
    const int32_t status = e.cmd(Session(), text.c_str());
    // A status that only says the instrument reports errors is let through, so that RunScpi can
    // print the queue entries itself.
    if (status < 0 && status != kStatusErrorQueue) throw CFailure("sending '" + text + "': " + StatusText(status));
    return {};
  }
  std::vector<char> answer(static_cast<size_t>(kAnswerRoom) + 1, '\0');
  const int32_t status = e.cmdString_Q(Session(), text.c_str(), kAnswerRoom, answer.data());
  answer[static_cast<size_t>(kAnswerRoom)] = '\0';
  if (status < 0 && status != kStatusErrorQueue) throw CFailure("query '" + text + "': " + StatusText(status));
  std::string result(answer.data());
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
  return result;
}

std::vector<std::string> CInstrument::ErrorQueue() {
  std::vector<std::string> entries;
  for (int i = 0; i < kMaxQueueEntries; ++i) {
    int32_t code = 0;
    std::string message;
    // A failed read becomes an entry instead of a throw, so Failed can still finish the message it
    // is building.
    if (m_digitizer->QueryError(code, message) < 0) {
      entries.push_back("(the error queue could not be read: " + StatusText(m_digitizer->GetLastStatus()) + ")");
      break;
    }
    // Code 0 means the queue is empty; it is not stored, so an empty result means no errors.
    if (code == 0) break;
    entries.push_back(std::to_string(code) + ",\"" + message + "\"");
  }
  return entries;
}

// ---------------------------------------------------------------------------

std::vector<CFoundResource> Scan(bool all) {
  // Declared before the session, so it is still installed while the session is being destroyed.
  CConsoleDesktop desktop;
  CInstrumentSession session;
  if (!session.OpenResourceManager())
    throw CFailure("could not load the VISA library or open its resource manager (libvisa.so, or ZTQ3071_VISA)");
  const CVisaEntryPoints& visa = session.Visa();
  // Needed with --all as well, since this list decides which names are marked as digitizers.
  const std::vector<std::string> digitizers = session.SearchResources(false);

  std::vector<std::string> names = digitizers;
  if (all) {
    names.clear();
    ViFindList list = 0;
    ViUInt32 count = 0;
    char descriptor[VI_FIND_BUFLEN] = {};
    // FindRsrc itself delivers the first match and FindNext the others: a count of 3 takes two
    // FindNext calls.
    if (visa.FindRsrc(session.ResourceManager(), "?*", &list, &count, descriptor) >= 0) {
      for (ViUInt32 i = 0; i < count; ++i) {
        if (i > 0 && visa.FindNext(list, descriptor) < 0) break;
        descriptor[VI_FIND_BUFLEN - 1] = '\0';
        names.emplace_back(descriptor);
      }
      visa.Close(list);
    }
  }
  std::vector<CFoundResource> found;
  for (const std::string& name : names) {
    CFoundResource r;
    r.resource = name;
    r.digitizer = std::find(digitizers.begin(), digitizers.end(), name) != digitizers.end();
    ViSession s = 0;
    // A resource that cannot be opened is still listed, with its fields at their defaults.
    if (visa.Open(session.ResourceManager(), name.c_str(), VI_NO_LOCK, 0, &s) >= 0) {
      auto attribute = [&](ViAttr a, int32_t& into) {
        ViAttrState cell = 0;
        // The low 16 bits are taken as a signed number, so 0xFFFF becomes -1. If the query fails,
        // the field keeps its value.
        if (visa.GetAttribute(s, a, &cell) >= 0) into = static_cast<int16_t>(cell & 0xFFFF);
      };
      int32_t type = 0;
      attribute(VI_ATTR_SLOT, r.slot);
      attribute(VI_ATTR_VXI_LA, r.logicalAddress);
      attribute(VI_ATTR_INTF_TYPE, type);
      r.interfaceType = static_cast<int16_t>(type);
      // Only a digitizer is asked who it is: an unknown device may not speak SCPI.
      if (r.digitizer) {
        ViUInt32 written = 0, got = 0;
        char answer[257] = {};
        // The 6 is the length of "*IDN?" with its newline, without the terminating null.
        if (visa.Write(s, reinterpret_cast<ViConstBuf>("*IDN?\n"), 6, &written) >= 0 &&
            visa.Read(s, reinterpret_cast<ViBuf>(answer), 256, &got) >= 0) {
          // Read reports a length and adds no terminator, so the text is cut by the count
          // received.
          r.identity.assign(answer, std::min<ViUInt32>(got, 256));
          while (!r.identity.empty() && (r.identity.back() == '\n' || r.identity.back() == '\r'))
            r.identity.pop_back();
        }
      }
      visa.Close(s);
    }
    found.push_back(r);
  }
  return found;
}
