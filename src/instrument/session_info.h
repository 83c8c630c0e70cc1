// What the driver-backed digitizer learns about its session from session
// opening: resource text, VXI slot and logical address, interface type.
#pragma once

#include <cstdint>
#include <string>

class CSessionInfo {
 public:
  virtual ~CSessionInfo() = default;
  // Each answers its "unknown" value ("Addr Unknown", -1, -1, 0) while no
  // driver session is open.
  virtual std::string GetResourceText() const = 0;
  virtual int32_t GetSlot() const = 0;
  virtual int32_t GetLogicalAddress() const = 0;
  virtual int16_t GetInterfaceType() const = 0;
};

// VI_ATTR_INTF_TYPE of a VXI instrument.
inline constexpr int16_t kInterfaceVxi = 2;
