// A recording fake of the driver library's entry points. Every call is kept as
// "entry: text" (the command or query, or the arguments), answers come from
// tables, any call can be made to fail by its recorded form or its entry name,
// and a hook can run inside the next call (to call the digitizer re-entrantly).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "instrument/driver_api.h"
#include "instrument/session_info.h"

struct CFakeDriver {
  std::vector<std::string> calls;               // "ztq3071_cmd: TRIG:SOUR BUS"
  std::vector<std::string> lookups;             // names the resolver was asked for
  std::map<std::string, std::string> texts;     // cmdString_Q answers by query
  std::map<std::string, int32_t> ints;          // cmdInt32_Q answers by query
  std::map<std::string, double> reals;          // cmdReal64_Q answers by query
  std::map<std::string, int32_t> failures;      // recorded form or entry name -> status
  std::vector<int16_t> words;                   // cmdInt16Arr_Q answer
  std::vector<std::string> missing;             // names the resolver does not find
  int16_t selfTestResult = 0;
  std::string selfTestMessage = "Self test passed";
  int16_t battery = 0;
  int32_t delivered = -1;                       // recover_Q: -1 delivers the count
  std::vector<std::pair<int32_t, std::string>> errors;  // error_query answers, then 0
  std::function<void()> during;                 // runs inside the next call, once
  int16_t reopened = 0;                         // reopened_Q answers it once (not recorded)

  // The calls of one entry point, by name ("ztq3071_cmd"), in order.
  std::vector<std::string> Of(const std::string& entry) const;
  void Clear() { calls.clear(); }
};

// The fake every test uses; tests run one at a time in a process.
CFakeDriver& Fake();
// Resolver over the fake entry points (records each name it is asked for).
void* FakeResolve(HMODULE, const char* name);

// Session information as session opening would give it.
struct CFakeSessionInfo : CSessionInfo {
  std::string resource = "VXI0::24::INSTR";
  int32_t slot = 3, la = 24;
  int16_t type = 2;
  std::string GetResourceText() const override { return resource; }
  int32_t GetSlot() const override { return slot; }
  int32_t GetLogicalAddress() const override { return la; }
  int16_t GetInterfaceType() const override { return type; }
};
