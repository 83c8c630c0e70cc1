// The SCPI the driver sends on its own account, in one place (see driver/SCPI.md).
// Entries with %d take a channel or an integer argument; %s takes a number
// already formatted by the driver.
#ifndef ZTQ3071_COMMANDS_H
#define ZTQ3071_COMMANDS_H

namespace ztq3071::scpi {

inline constexpr const char* kIdentify = "*IDN?";
inline constexpr const char* kIdentityPrefix = "ZELTRANIC,Q3071";
inline constexpr const char* kResetOnly = "*RST";
inline constexpr const char* kClearStatus = "*CLS";
inline constexpr const char* kReset = "*RST;*CLS";
inline constexpr const char* kEventStatus = "*ESR?";
inline constexpr const char* kSelfTest = "*TST?";
inline constexpr const char* kErrorQuery = "SYST:ERR?";
inline constexpr const char* kOperationComplete = "*OPC?";
inline constexpr const char* kStatusByte = "*STB?";
inline constexpr const char* kOperCondition = "STAT:OPER:COND?";
inline constexpr const char* kQuesEvent = "STAT:QUES:EVEN?";
inline constexpr const char* kQuesCondition = "STAT:QUES:COND?";
inline constexpr const char* kFetchPacked = "FORM PACK;:FETC%d?";
inline constexpr const char* kFetchAscii = "FORM ASC;:FETC%d?";
inline constexpr const char* kFormatPacked = "FORM PACK";
inline constexpr const char* kRecoverPacked = "FORM PACK;:FETC%d:REC?";
inline constexpr const char* kInitiate = "INIT";
inline constexpr const char* kTrigger = "TRIG:IMM";
inline constexpr const char* kArm = "ARM:IMM";
inline constexpr const char* kAbort = "ABOR";
inline constexpr const char* kCalZero = "CAL%d:ZERO %d,%s,ONE";  // channel, points, period
inline constexpr const char* kBatteryOn = "MEM:BATT ON";
inline constexpr const char* kBatteryOff = "MEM:BATT OFF";
inline constexpr const char* kBatteryQuery = "MEM:BATT?";
inline constexpr const char* kHighSpeedDisable = "DIAG:HSP:DIS %d";
inline constexpr const char* kHighSpeedQuery = "DIAG:HSP?";
inline constexpr const char* kA24Query = "DIAG:A24?";
inline constexpr const char* kTransferTime = "DIAG:XTIM?";
inline constexpr const char* kMaxMin = "CALC%d:MAXM?";

// Texts the driver reports.
inline constexpr const char* kSelfTestPassed = "Self test passed";
inline constexpr const char* kSelfTestFailed = "Self test failed";

// *ESR? bits that mean an error was queued: query, device-dependent,
// execution and command error.
inline constexpr int kEsrErrorMask = 0x3C;
// *ESR? bit: the instrument was powered on (restarted) since the register was last read.
inline constexpr int kEsrPowerOn = 0x80;
// Status byte bit: the error queue is not empty.
inline constexpr int kStbErrorQueue = 0x04;
// DIAG:HSP? flag: the fast (high-speed) fetch path is disabled.
inline constexpr int kHighSpeedDisabledFlag = 0x1000;

}  // namespace ztq3071::scpi

#endif
