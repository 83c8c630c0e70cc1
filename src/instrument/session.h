// Instrument discovery and session opening: finds the digitizer through VISA
// (or takes the address from the command line), opens the driver session and
// creates the driver-backed digitizer, or the non-live one whenever something
// is missing. Holds the session record the application shows (resource text,
// VXI slot and logical address, interface type, indicator colour, driver
// library). No Qt: the Select Instrument dialog comes in as a callback.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "instrument/driver_api.h"
#include "instrument/session_info.h"
#include "instrument/visa_api.h"
#include "platform/colorref.h"

class CDigitizer;

// The digitizer's VXI identification, as a VXI or GPIB-VXI instrument reports it.
inline constexpr uint16_t kVxiManufacturerId = 0x0F17;
inline constexpr uint16_t kVxiModelCode = 0x0BFF;

inline constexpr COLORREF kLiveColor = RGB(0, 255, 0);
inline constexpr COLORREF kNonLiveColor = RGB(64, 64, 64);

class CInstrumentSession : public CSessionInfo {
 public:
  // Shows the Select Instrument dialog over the candidates (the first one
  // selected); the chosen descriptor, or nothing on Cancel.
  using Chooser = std::function<std::optional<std::string>(const std::vector<std::string>& candidates)>;

  // File names of the two libraries, searched as LoadLibrary searches (a name
  // with a slash is taken as a path), and how they are loaded and looked into
  // (tests put fakes here).
  struct LibraryNames {
    std::string visa = kVisaLibraryName;
    std::string driver = kDriverLibraryName;
    HMODULE (*load)(const std::string& fileName) = LoadLibrary;
    ProcResolver resolve = GetProcAddress;
  };

  CInstrumentSession();
  explicit CInstrumentSession(LibraryNames names);
  ~CInstrumentSession() override;
  CInstrumentSession(const CInstrumentSession&) = delete;
  CInstrumentSession& operator=(const CInstrumentSession&) = delete;

  // Leaves a digitizer in `digitizer` (driver-backed or non-live; the caller
  // owns it) and sets it as TheDigitizer(). Returns 0 when `digitizer` was
  // already set (nothing is done), else 1.
  int OpenInstrument(const std::string& commandLine, CDigitizer*& digitizer, const Chooser& chooser);
  // Opens the driver session on a resource and creates the driver-backed
  // digitizer, or the non-live one when the driver refuses.
  void OpenDriverSession(const std::string& resource, HMODULE library, CDigitizer*& digitizer);
  // Indicator colour to the non-live one, the non-live digitizer, wait cursor off.
  void CreateNonLiveDigitizer(CDigitizer*& digitizer);

  // The session record; each answers its "unknown" value while the
  // digitizer has no open session.
  std::string GetResourceText() const override;
  int32_t GetSlot() const override;
  int32_t GetLogicalAddress() const override;
  int16_t GetInterfaceType() const override;
  // For a tool that lists what the search finds: loads VISA and opens its
  // resource manager as OpenInstrument does first (false when either fails),
  // then the descriptors viFindRsrc finds that qualify, in the order found.
  bool OpenResourceManager();
  std::vector<std::string> SearchResources(bool noIdentityCheck);
  const CVisaEntryPoints& Visa() const { return m_visa; }
  ViSession ResourceManager() const { return m_defaultRM; }

  COLORREF GetInstrumentColor() const { return m_instrumentColor; }
  HMODULE GetDriverLibrary() const { return m_driverLibrary; }

 private:
  bool SessionOpen() const;
  bool Qualifies(ViSession instrument, bool noIdentityCheck);
  // Fills the record from the resource and opens the driver session on it.
  void TakeResource(const std::string& resource, CDigitizer*& digitizer);
  void Store(CDigitizer* created, CDigitizer*& digitizer);

  LibraryNames m_names;
  std::string m_commandLine;  // lower-cased, without the "/a" address

  // The record.
  std::string m_resourceText;
  int32_t m_slot = 0;
  int32_t m_logicalAddress = 0;
  int16_t m_interfaceType = 0;
  COLORREF m_instrumentColor = 0;
  HMODULE m_driverLibrary = nullptr;

  CVisaEntryPoints m_visa;
  ViSession m_defaultRM = 0;
  const CDigitizer* m_digitizer = nullptr;
};
