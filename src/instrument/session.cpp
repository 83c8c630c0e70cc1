#include "instrument/session.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "instrument/driver_digitizer.h"
#include "instrument/nonlive_digitizer.h"
#include "instrument/settings.h"
#include "instrument/the_digitizer.h"
#include "platform/desktop.h"
#include "resources/strings.h"

namespace {

// Longest identity answer read from a GPIB instrument.
constexpr ViUInt32 kIdentityRead = 100;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Where "/x" (mark '/') or "-x" (mark '-') first starts a word of the
// command line: at its beginning or after a blank. Inside a word (a host
// name such as "lab-rack") it is no switch.
size_t FindSwitch(const std::string& commandLine, char mark, char letter) {
  const char text[] = {mark, letter, '\0'};
  for (size_t at = commandLine.find(text); at != std::string::npos; at = commandLine.find(text, at + 1))
    if (at == 0 || IsBlank(commandLine[at - 1])) return at;
  return std::string::npos;
}

// A switch letter, as "/x" or "-x", anywhere in the command line where it starts a word.
bool HasSwitch(const std::string& commandLine, char letter) {
  return FindSwitch(commandLine, '/', letter) != std::string::npos ||
         FindSwitch(commandLine, '-', letter) != std::string::npos;
}

// The address after "/a" (else "-a"): past any blanks, up to the next blank,
// upper-cased. It is taken out of `commandLine`, with its switch, so that
// nothing in it reads as another switch.
std::optional<std::string> TakeAddressSwitch(std::string& commandLine) {
  size_t at = FindSwitch(commandLine, '/', 'a');
  if (at == std::string::npos) at = FindSwitch(commandLine, '-', 'a');
  if (at == std::string::npos) return std::nullopt;
  size_t begin = at + 2;
  while (begin < commandLine.size() && IsBlank(commandLine[begin])) ++begin;
  size_t end = begin;
  while (end < commandLine.size() && !IsBlank(commandLine[end])) ++end;
  std::string address = Upper(commandLine.substr(begin, end - begin));
  commandLine = commandLine.substr(0, at) + " " + commandLine.substr(end);
  return address;
}

// A 16-bit attribute. The value is read into a zeroed 64-bit cell, so a VISA
// that writes more than the attribute's width cannot overrun it; the low 16
// bits hold the value on this little-endian platform.
ViStatus GetAttribute16(const CVisaEntryPoints& visa, ViSession session, ViAttr attribute, uint16_t& value) {
  ViAttrState cell = 0;
  ViStatus status = visa.GetAttribute(session, attribute, &cell);
  value = static_cast<uint16_t>(cell & 0xFFFF);
  return status;
}

}  // namespace

CInstrumentSession::CInstrumentSession() = default;

CInstrumentSession::CInstrumentSession(LibraryNames names) : m_names(std::move(names)) {}

CInstrumentSession::~CInstrumentSession() = default;

// ---------------------------------------------------------------------------
// The record

bool CInstrumentSession::SessionOpen() const { return m_digitizer && m_digitizer->SessionOpen; }

std::string CInstrumentSession::GetResourceText() const {
  return SessionOpen() ? m_resourceText : "Addr Unknown";
}

int32_t CInstrumentSession::GetSlot() const { return SessionOpen() ? m_slot : -1; }

int32_t CInstrumentSession::GetLogicalAddress() const { return SessionOpen() ? m_logicalAddress : -1; }

int16_t CInstrumentSession::GetInterfaceType() const { return SessionOpen() ? m_interfaceType : 0; }

void CInstrumentSession::Store(CDigitizer* created, CDigitizer*& digitizer) {
  digitizer = created;
  m_digitizer = created;
  SetTheDigitizer(created);
}

// ---------------------------------------------------------------------------
// Opening

int CInstrumentSession::OpenInstrument(const std::string& commandLine, CDigitizer*& digitizer,
                                       const Chooser& chooser) {
  if (digitizer) return 0;
  Desktop().BeginWaitCursor();
  m_commandLine = Lower(commandLine);
  // The address comes out first: the other switches are looked for in the rest.
  const std::optional<std::string> address = TakeAddressSwitch(m_commandLine);

  HMODULE visa = m_names.load(m_names.visa);
  if (!visa) {
    AfxMessageBox(LoadString(IDS_NO_VISA));
    CreateNonLiveDigitizer(digitizer);
    return 1;
  }
  // A driver library counts only when it has every entry point the program calls.
  m_driverLibrary = m_names.load(m_names.driver);
  CDriverEntryPoints driverEntries;
  CDriverSessionEntryPoints sessionEntries;
  if (!m_driverLibrary || !driverEntries.Bind(m_driverLibrary, m_names.resolve) ||
      !sessionEntries.Bind(m_driverLibrary, m_names.resolve)) {
    // A library that did not load has said why; one that lacks a function says which.
    if (m_driverLibrary) {
      const std::string missing = driverEntries.FirstMissing();
      std::fprintf(stderr, "ztq3071-sfp: the driver library %s has no %s\n", m_names.driver.c_str(),
                   missing.empty() ? "ztq3071_init, ztq3071_timeOut or ztq3071_errorQueryDetect"
                                   : missing.c_str());
    }
    m_driverLibrary = nullptr;
    AfxMessageBox(LoadString(IDS_NO_DRIVER));
    CreateNonLiveDigitizer(digitizer);
    return 1;
  }
  if (!m_visa.Bind(visa, m_names.resolve)) {
    std::fprintf(stderr, "ztq3071-sfp: the VISA library %s has no %s\n", m_names.visa.c_str(),
                 m_visa.FirstMissing);
    AfxMessageBox(LoadString(IDS_NO_VISA));
    CreateNonLiveDigitizer(digitizer);
    return 1;
  }
  if (m_visa.OpenDefaultRM(&m_defaultRM) < 0) {
    AfxMessageBox(LoadString(IDS_NO_DEFAULT_RM));
    CreateNonLiveDigitizer(digitizer);
    return 1;
  }

  if (address) {
    TakeResource(*address, digitizer);
    return 1;
  }

  bool choose = HasSwitch(m_commandLine, 'n');
  const std::vector<std::string> candidates = SearchResources(choose);
  if (candidates.empty()) {
    AfxMessageBox(LoadString(IDS_NO_INSTRUMENT));
    CreateNonLiveDigitizer(digitizer);
    return 1;
  }
  if (candidates.size() == 1 && !choose) {
    TakeResource(candidates.front(), digitizer);
    return 1;
  }
  auto vxi = [](const std::string& d) { return d.find("VXI") != std::string::npos; };
  if (!choose && std::count_if(candidates.begin(), candidates.end(), vxi) == 1) {
    TakeResource(*std::find_if(candidates.begin(), candidates.end(), vxi), digitizer);
    return 1;
  }
  std::optional<std::string> chosen = chooser ? chooser(candidates) : std::nullopt;
  if (chosen)
    TakeResource(*chosen, digitizer);
  else
    CreateNonLiveDigitizer(digitizer);
  return 1;
}

std::vector<std::string> CInstrumentSession::SearchResources(bool noIdentityCheck) {
  ViFindList list = 0;
  ViUInt32 count = 0;
  char descriptor[VI_FIND_BUFLEN] = {};
  std::vector<std::string> candidates;
  if (m_visa.FindRsrc(m_defaultRM, "?*INSTR", &list, &count, descriptor) < 0) return candidates;
  ViSession instrument = 0;
  for (ViUInt32 i = 0; i < count; ++i) {
    if (i > 0 && m_visa.FindNext(list, descriptor) < 0) break;
    descriptor[VI_FIND_BUFLEN - 1] = '\0';
    if (instrument) {
      m_visa.Close(instrument);
      instrument = 0;
    }
    ViSession opened = 0;
    ViStatus status = m_visa.Open(m_defaultRM, descriptor, VI_NO_LOCK, 0, &opened);
    if (status != VI_SUCCESS) {
      // Only a clean open counts; one that opened with a warning is closed again.
      if (status > 0) m_visa.Close(opened);
      continue;
    }
    instrument = opened;
    if (Qualifies(instrument, noIdentityCheck)) candidates.push_back(descriptor);
  }
  if (instrument) m_visa.Close(instrument);
  m_visa.Close(list);

  return candidates;
}

bool CInstrumentSession::OpenResourceManager() {
  if (m_defaultRM) return true;
  HMODULE visa = m_names.load(m_names.visa);
  return visa && m_visa.Bind(visa, m_names.resolve) && m_visa.OpenDefaultRM(&m_defaultRM) >= 0;
}

bool CInstrumentSession::Qualifies(ViSession instrument, bool noIdentityCheck) {
  uint16_t type = 0;
  if (GetAttribute16(m_visa, instrument, VI_ATTR_INTF_TYPE, type) < 0) return false;
  if (noIdentityCheck) return true;
  if (type == VI_INTF_GPIB) {
    ViUInt32 written = 0;
    const std::string query = scpi::kIdentity;
    if (m_visa.Write(instrument, reinterpret_cast<ViConstBuf>(query.data()), static_cast<ViUInt32>(query.size()),
                     &written) < 0)
      return false;
    ViByte answer[kIdentityRead + 1] = {};
    ViUInt32 got = 0;
    if (m_visa.Read(instrument, answer, kIdentityRead, &got) < 0) return false;
    std::string identity(reinterpret_cast<const char*>(answer), std::min(got, kIdentityRead));
    const std::string expected = LoadString(IDS_IDENTITY);
    return identity.substr(0, expected.size()) == expected;
  }
  if (type == VI_INTF_VXI || type == VI_INTF_GPIB_VXI) {
    uint16_t manufacturer = 0, model = 0;
    if (GetAttribute16(m_visa, instrument, VI_ATTR_MANF_ID, manufacturer) < 0) return false;
    if (GetAttribute16(m_visa, instrument, VI_ATTR_MODEL_CODE, model) < 0) return false;
    return manufacturer == kVxiManufacturerId && model == kVxiModelCode;
  }
  return false;
}

void CInstrumentSession::TakeResource(const std::string& resource, CDigitizer*& digitizer) {
  m_resourceText = resource;
  m_slot = m_logicalAddress = -1;
  ViSession session = 0;
  if (m_visa.Open(m_defaultRM, resource.c_str(), VI_NO_LOCK, 0, &session) >= 0) {
    // Slot and logical address are signed in VISA (-1 = unknown).
    uint16_t value = 0;
    if (GetAttribute16(m_visa, session, VI_ATTR_SLOT, value) >= 0) m_slot = static_cast<int16_t>(value);
    if (GetAttribute16(m_visa, session, VI_ATTR_VXI_LA, value) >= 0)
      m_logicalAddress = static_cast<int16_t>(value);
    if (GetAttribute16(m_visa, session, VI_ATTR_INTF_TYPE, value) >= 0)
      m_interfaceType = static_cast<int16_t>(value);
    m_visa.Close(session);
  }
  OpenDriverSession(resource, m_driverLibrary, digitizer);
}

void CInstrumentSession::OpenDriverSession(const std::string& resource, HMODULE library,
                                           CDigitizer*& digitizer) {
  CDriverSessionEntryPoints entries;
  if (!entries.Bind(library, m_names.resolve)) {
    CreateNonLiveDigitizer(digitizer);
    return;
  }
  int16_t reset = HasSwitch(m_commandLine, 'r') ? 1 : 0;
  ZtSession session = 0;
  if (entries.init(resource.c_str(), 0, reset, &session) != 0) {
    CreateNonLiveDigitizer(digitizer);
    return;
  }
  m_instrumentColor = kLiveColor;
  entries.timeOut(session, kStandardTimeoutMs);
  entries.errorQueryDetect(session, 1);
  Store(new CDriverDigitizer(session, library, this, m_names.resolve), digitizer);
  if (HasSwitch(m_commandLine, 'f')) entries.disableHighSpeed(session, 0);
  Desktop().EndWaitCursor();
}

void CInstrumentSession::CreateNonLiveDigitizer(CDigitizer*& digitizer) {
  m_instrumentColor = kNonLiveColor;
  Store(new CNonLiveDigitizer(), digitizer);
  Desktop().EndWaitCursor();
}
