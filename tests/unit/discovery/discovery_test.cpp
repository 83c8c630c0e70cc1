// CInstrumentSession against a fake VISA (a table of resources whose every
// call can fail) and the recording fake driver: which resources qualify, what
// the session record holds, what the driver session is opened with, and that
// every VISA session opened for a look is closed again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fake_driver.h"
#include "instrument/driver_digitizer.h"
#include "instrument/nonlive_digitizer.h"
#include "instrument/session.h"
#include "instrument/the_digitizer.h"
#include "platform/recording_desktop.h"

namespace {

using Texts = std::vector<std::string>;

// One entry of the fake resource table. The defaults describe a VXI instrument that qualifies, so
// a test changes just the property it is about.
struct CFakeResource {
  std::string descriptor;
  int16_t type = 2;
  uint16_t manf = 0x0F17, model = 0x0BFF;
  int16_t slot = 3, la = 24;
  std::string identity = "ZELTRANIC,Q3071B,0,1.0\n";
  // VISA statuses below zero are errors and those above zero are warnings. f_viOpen still hands
  // out a session with a warning, and none with an error.
  ViStatus open = VI_SUCCESS;
  std::set<ViAttr> failing;  // attributes whose query fails
  ViStatus write = VI_SUCCESS, read = VI_SUCCESS;
};

// The whole state of the fake library in one struct, so assigning a fresh CFakeVisa resets it
// between table rows.
struct CFakeVisa {
  std::vector<CFakeResource> resources;
  ViStatus rm = VI_SUCCESS, find = VI_SUCCESS;
  // The index next never equals -1, so by default the search runs to the end of the table.
  int failNextAt = -1;           // viFindNext fails when asked for this index
  // Holds the find list as well as instrument sessions, because viClose ends both. A test that
  // finds it empty knows that each of them was closed.
  std::set<ViSession> open;      // sessions not closed yet
  std::vector<std::string> log;  // "open X", "write X", "flush"
  size_t next = 0;
  ZtStatus init = 0;
  std::vector<std::string> missingVisa;  // vi* names the library lacks
};

// Global because the VISA entry points are plain functions with no argument that could carry the
// test's state.
CFakeVisa g_visa;

// Resource i gets the handle 100 + i, so a handle leads straight back to its table entry and
// cannot be mistaken for the manager or the find list.
constexpr ViSession kRm = 1, kFindList = 2, kFirstInstrument = 100;

// Gives null for the manager, the find list and handles past the end of the table; the calls that
// use it turn that into VI_ERROR_INV_OBJECT.
const CFakeResource* ResourceOf(ViSession vi) {
  if (vi < kFirstInstrument || vi - kFirstInstrument >= g_visa.resources.size()) return nullptr;
  return &g_visa.resources[vi - kFirstInstrument];
}

ViStatus f_viOpenDefaultRM(ViPSession vi) {
  *vi = kRm;
  return g_visa.rm;
}
// Follows the VISA protocol: the first match comes back from this call and the rest from
// f_viFindNext. The find list counts as open only when something was found, so a failed or empty
// search leaves nothing to close.
ViStatus f_viFindRsrc(ViSession, ViConstString expr, ViPFindList list, ViPUInt32 count, ViChar desc[]) {
  g_visa.log.push_back(std::string("find ") + expr);
  if (g_visa.find < 0) return g_visa.find;
  if (g_visa.resources.empty()) return VI_ERROR_RSRC_NFOUND;
  *list = kFindList;
  g_visa.open.insert(kFindList);
  *count = static_cast<ViUInt32>(g_visa.resources.size());
  std::snprintf(desc, VI_FIND_BUFLEN, "%s", g_visa.resources[0].descriptor.c_str());
  // Entry 0 has just been returned, so the next call continues with entry 1.
  g_visa.next = 1;
  return VI_SUCCESS;
}
ViStatus f_viFindNext(ViFindList, ViChar desc[]) {
  // With three resources and failNextAt = 2, the first call returns entry 1 and moves next to 2;
  // the second call then fails although entry 2 exists.
  if (static_cast<int>(g_visa.next) == g_visa.failNextAt || g_visa.next >= g_visa.resources.size())
    return VI_ERROR_RSRC_NFOUND;
  std::snprintf(desc, VI_FIND_BUFLEN, "%s", g_visa.resources[g_visa.next++].descriptor.c_str());
  return VI_SUCCESS;
}
// The name must match a descriptor exactly, including case. The attempt is logged before the
// lookup, so opens that fail appear in the log too.
ViStatus f_viOpen(ViSession, ViConstRsrc name, ViAccessMode, ViUInt32, ViPSession vi) {
  g_visa.log.push_back(std::string("open ") + name);
  for (size_t i = 0; i < g_visa.resources.size(); ++i) {
    if (g_visa.resources[i].descriptor != name) continue;
    // An error leaves before the session is recorded. A warning goes on and is recorded, so a
    // caller that refuses such a session must still close it.
    if (g_visa.resources[i].open < 0) return g_visa.resources[i].open;
    *vi = static_cast<ViSession>(kFirstInstrument + i);
    g_visa.open.insert(*vi);
    return g_visa.resources[i].open;
  }
  return VI_ERROR_RSRC_NFOUND;
}
// A handle can be closed once; a second close, or one of an unknown handle, reports an error.
ViStatus f_viClose(ViObject vi) { return g_visa.open.erase(vi) ? VI_SUCCESS : VI_ERROR_INV_OBJECT; }
ViStatus f_viGetAttribute(ViObject vi, ViAttr attr, void* value) {
  const CFakeResource* r = ResourceOf(vi);
  if (!r) return VI_ERROR_INV_OBJECT;
  // Checked before the switch, so a test can make a query fail that the fake would otherwise
  // answer.
  if (r->failing.count(attr)) return VI_ERROR_NSUP_ATTR;
  // 16-bit attributes are written with their own width, as VISA does.
  switch (attr) {
    case VI_ATTR_INTF_TYPE: *static_cast<ViUInt16*>(value) = static_cast<ViUInt16>(r->type); break;
    case VI_ATTR_MANF_ID: *static_cast<ViUInt16*>(value) = r->manf; break;
    case VI_ATTR_MODEL_CODE: *static_cast<ViUInt16*>(value) = r->model; break;
    case VI_ATTR_SLOT: *static_cast<ViInt16*>(value) = r->slot; break;
    case VI_ATTR_VXI_LA: *static_cast<ViInt16*>(value) = r->la; break;
    default: return VI_ERROR_NSUP_ATTR;
  }
  return VI_SUCCESS;
}
ViStatus f_viWrite(ViSession vi, ViConstBuf buf, ViUInt32 count, ViPUInt32 written) {
  const CFakeResource* r = ResourceOf(vi);
  // Logs exactly count bytes, so a terminator or line end sent along would show in the log entry.
  g_visa.log.push_back("write " + std::string(reinterpret_cast<const char*>(buf), count));
  *written = count;
  return r ? r->write : VI_ERROR_INV_OBJECT;
}
// Returns the start of the identity, as much as fits, without a closing zero; the caller has to go
// by the count in got. The rest of a long identity is not kept for a later read.
ViStatus f_viRead(ViSession vi, ViPBuf buf, ViUInt32 count, ViPUInt32 got) {
  const CFakeResource* r = ResourceOf(vi);
  if (!r) return VI_ERROR_INV_OBJECT;
  if (r->read < 0) return r->read;
  ViUInt32 n = std::min<ViUInt32>(count, static_cast<ViUInt32>(r->identity.size()));
  std::memcpy(buf, r->identity.data(), n);
  *got = n;
  // An answer that fills the buffer reports the count as the reason for stopping, a shorter one
  // the termination character. Both are successes with a positive status, so a caller that accepts
  // nothing but VI_SUCCESS would reject good answers.
  return n == count ? VI_SUCCESS_MAX_CNT : VI_SUCCESS_TERM_CHAR;
}
ViStatus f_viFlush(ViSession, ViUInt16) {
  g_visa.log.push_back("flush");
  return VI_SUCCESS;
}

// Records the arguments for the tests to compare. The session number is written even when the
// status is a failure, so the status alone tells whether the session may be used.
ZtStatus f_init(const char* resource, int16_t idQuery, int16_t reset, ZtSession* session) {
  Fake().calls.push_back("ztq3071_init: " + std::string(resource) + "," + std::to_string(idQuery) + "," +
                         std::to_string(reset));
  *session = 42;
  return g_visa.init;
}
ZtStatus f_errorQueryDetect(ZtSession, int16_t on) {
  Fake().calls.push_back("ztq3071_errorQueryDetect: " + std::to_string(on));
  return 0;
}

// The two handles are compared but not used as pointers, so they just need to be different from
// each other and from null.
const HMODULE kVisaModule = reinterpret_cast<HMODULE>(1);
const HMODULE kDriverModule = reinterpret_cast<HMODULE>(2);

HMODULE FakeLoad(const std::string& name) {
  if (name == "visa") return kVisaModule;
  if (name == "driver") return kDriverModule;
  return nullptr;
}

// Looks up a function by name in either fake library. Null stands for an entry point the library
// does not have.
void* Resolve(HMODULE module, const char* name) {
  std::string n = name;
  if (module == kVisaModule) {
    if (std::find(g_visa.missingVisa.begin(), g_visa.missingVisa.end(), n) != g_visa.missingVisa.end())
      return nullptr;
    const std::map<std::string, void*> table = {
        {"viOpenDefaultRM", reinterpret_cast<void*>(&f_viOpenDefaultRM)},
        {"viFindRsrc", reinterpret_cast<void*>(&f_viFindRsrc)},
        {"viFindNext", reinterpret_cast<void*>(&f_viFindNext)},
        {"viOpen", reinterpret_cast<void*>(&f_viOpen)},
        {"viClose", reinterpret_cast<void*>(&f_viClose)},
        {"viGetAttribute", reinterpret_cast<void*>(&f_viGetAttribute)},
        {"viWrite", reinterpret_cast<void*>(&f_viWrite)},
        {"viRead", reinterpret_cast<void*>(&f_viRead)},
        {"viFlush", reinterpret_cast<void*>(&f_viFlush)}};
    auto it = table.find(n);
    return it == table.end() ? nullptr : it->second;
  }
  if (module != kDriverModule) return nullptr;
  // Comes before the names handled here, so a test can also withhold ztq3071_init or
  // ztq3071_errorQueryDetect.
  if (std::find(Fake().missing.begin(), Fake().missing.end(), n) != Fake().missing.end()) return nullptr;
  if (n == "ztq3071_init") return reinterpret_cast<void*>(&f_init);
  if (n == "ztq3071_errorQueryDetect") return reinterpret_cast<void*>(&f_errorQueryDetect);
  // The remaining driver functions come from the shared fake driver, which records into the same
  // Fake().calls as the two above, so the order across both is kept.
  return FakeResolve(module, name);
}

CFakeResource Vxi(const std::string& descriptor) {
  CFakeResource r;
  r.descriptor = descriptor;
  return r;
}
// A GPIB resource is told by its answer to the identity query, so the answer is a parameter here;
// type 1 is VISA's number for GPIB.
CFakeResource Gpib(const std::string& descriptor, const std::string& identity = "ZELTRANIC,Q3071B,0,1.0\n") {
  CFakeResource r;
  r.descriptor = descriptor;
  r.type = 1;
  r.identity = identity;
  return r;
}

// Runs a whole session opening against the two fakes. A test fills g_visa, calls Open with a
// command line and then looks at digitizer, session, offered, the message boxes and the recorded
// calls.
class SessionOpening : public ::testing::Test {
 protected:
  // The fakes are globals and would otherwise carry the calls and resources of the previous test
  // into this one.
  void SetUp() override {
    g_visa = CFakeVisa{};
    Fake() = CFakeDriver{};
  }
  // The digitizer belongs to the test. TearDown runs before the fixture's members are destroyed,
  // so the digitizer goes while session still exists.
  void TearDown() override { delete digitizer; }

  // Opens with the fake libraries and answers the chooser with entry number choice, counted from
  // 0; a negative choice cancels it. The digitizer pointer is overwritten, so a test that opens
  // repeatedly deletes the old one first.
  int Open(const std::string& commandLine, int choice = 0) {
    CInstrumentSession::LibraryNames names;
    names.visa = "visa";
    names.driver = "driver";
    names.load = FakeLoad;
    names.resolve = Resolve;
    session = std::make_unique<CInstrumentSession>(names);
    return session->OpenInstrument(commandLine, digitizer, [&](const Texts& candidates) -> std::optional<std::string> {
      // Set just when the chooser is called. An empty list after Open therefore means that nobody
      // was asked, provided it was empty before.
      offered = candidates;
      if (choice < 0) return std::nullopt;
      return candidates.at(static_cast<size_t>(choice));
    });
  }
  // Tells a panel driven by the instrument driver from the non-live one by the type of the
  // digitizer.
  bool Live() const { return dynamic_cast<CDriverDigitizer*>(digitizer) != nullptr; }
  // The driver calls of session opening, without those of the digitizer's construction.
  Texts SessionCalls() const {
    Texts calls;
    for (const std::string& c : Fake().calls)
      if (c.rfind("ztq3071_init", 0) == 0 || c.rfind("ztq3071_timeOut", 0) == 0 ||
          c.rfind("ztq3071_errorQueryDetect", 0) == 0 || c.rfind("ztq3071_disableHighSpeed", 0) == 0)
        calls.push_back(c);
    return calls;
  }

  // Declared before session and therefore destroyed after it.
  CScopedRecordingDesktop desktop;
  CScopedTheDigitizer restoreTheDigitizer{nullptr};
  std::unique_ptr<CInstrumentSession> session;
  CDigitizer* digitizer = nullptr;
  Texts offered;
};

const char* const kNoInstrument = "Did not find instrument.  Creating non live panel.";

struct QualifyCase {
  const char* name;
  std::vector<CFakeResource> resources;
  std::string taken;  // empty: none qualifies
};

TEST_F(SessionOpening, WhatQualifiesAndWhatIsLeftOut) {
  // Takes the resource by value, applies one change and returns it, so a row differs from a
  // qualifying resource in just the point its name gives.
  auto with = [](CFakeResource r, auto change) {
    change(r);
    return r;
  };
  const std::vector<QualifyCase> cases = {
      {"VXI with the identification", {Vxi("VXI0::24::INSTR")}, "VXI0::24::INSTR"},
      {"an open that only warns is refused",
       {with(Vxi("VXI0::24::INSTR"), [](auto& r) { r.open = VI_SUCCESS_MAX_CNT; })}, ""},
      {"an open that fails", {with(Vxi("VXI0::24::INSTR"), [](auto& r) { r.open = VI_ERROR_RSRC_BUSY; })}, ""},
      {"no interface type", {with(Vxi("VXI0::24::INSTR"), [](auto& r) { r.failing = {VI_ATTR_INTF_TYPE}; })}, ""},
      {"no manufacturer id", {with(Vxi("VXI0::24::INSTR"), [](auto& r) { r.failing = {VI_ATTR_MANF_ID}; })}, ""},
      {"no model code", {with(Vxi("VXI0::24::INSTR"), [](auto& r) { r.failing = {VI_ATTR_MODEL_CODE}; })}, ""},
      {"GPIB-VXI with another model", {with(Vxi("GPIB-VXI0::1::INSTR"), [](auto& r) { r.type = 3, r.model = 1; })},
       ""},
      {"GPIB whose identity is exactly the 15 characters", {Gpib("GPIB0::9::INSTR", "ZELTRANIC,Q3071")},
       "GPIB0::9::INSTR"},
      {"GPIB whose identity is shorter", {Gpib("GPIB0::9::INSTR", "ZELTRANIC,Q307")}, ""},
      {"GPIB with a long answer", {Gpib("GPIB0::9::INSTR", "ZELTRANIC,Q3071" + std::string(300, 'x'))},
       "GPIB0::9::INSTR"},
      {"GPIB in other case", {Gpib("GPIB0::9::INSTR", "zeltranic,q3071b")}, ""},
      {"GPIB write fails", {with(Gpib("GPIB0::9::INSTR"), [](auto& r) { r.write = VI_ERROR_TMO; })}, ""},
      {"GPIB read fails", {with(Gpib("GPIB0::9::INSTR"), [](auto& r) { r.read = VI_ERROR_TMO; })}, ""},
      {"USB never qualifies", {with(Vxi("USB0::1::INSTR"), [](auto& r) { r.type = 7; })}, ""},
      {"a failed look leaves the others", {with(Vxi("VXI0::1::INSTR"), [](auto& r) { r.open = VI_ERROR_IO; }),
                                           Gpib("GPIB0::9::INSTR")},
       "GPIB0::9::INSTR"},
  };
  for (const QualifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Open would overwrite the pointer and lose the digitizer of the previous row.
    delete digitizer;
    digitizer = nullptr;
    g_visa = CFakeVisa{};
    g_visa.resources = c.resources;
    desktop.boxes.clear();
    // The result is 1 for a live panel and for a non-live one alike, so the kind has to be read
    // from the digitizer.
    EXPECT_EQ(Open(""), 1);
    // A single candidate is taken without asking, and none leads to the non-live panel, also
    // without asking.
    EXPECT_TRUE(offered.empty());
    if (c.taken.empty()) {
      EXPECT_FALSE(Live());
      EXPECT_EQ(desktop.BoxTexts(), Texts{kNoInstrument});
    } else {
      ASSERT_TRUE(Live());
      EXPECT_EQ(session->GetResourceText(), c.taken);
      EXPECT_TRUE(desktop.boxes.empty());
    }
    // Holds for refused resources as well, including the one whose open succeeded with a warning.
    EXPECT_TRUE(g_visa.open.empty()) << "a VISA session or the find list was left open";
    EXPECT_EQ(std::count(g_visa.log.begin(), g_visa.log.end(), "flush"), 0);
    // Each start of the wait cursor must have been matched by an end, on the failing paths too.
    EXPECT_EQ(desktop.waitDepth, 0);
  }
}

TEST_F(SessionOpening, GpibIdentityQueryIsFiveBytes) {
  g_visa.resources = {Gpib("GPIB0::9::INSTR")};
  Open("");
  EXPECT_NE(std::find(g_visa.log.begin(), g_visa.log.end(), "write *IDN?"), g_visa.log.end());
  // The search is the first entry because opening the resource manager is not logged.
  EXPECT_EQ(g_visa.log.front(), "find ?*INSTR");
}

TEST_F(SessionOpening, VisaFailuresGiveTheirMessages) {
  struct Row {
    const char* name;
    // A plain function pointer is enough, as the lambdas capture nothing and change just the
    // global fakes.
    void (*arrange)();
    std::string box;
  } rows[] = {
      {"default RM", [] { g_visa.rm = VI_ERROR_SYSTEM_ERROR; }, "Open of default RM failed, creating non live panel."},
      {"search", [] { g_visa.find = VI_ERROR_INV_EXPR; }, kNoInstrument},
      {"nothing found", [] {}, kNoInstrument},
      {"a VISA function missing", [] { g_visa.missingVisa = {"viFindNext"}; },
       "Could not find VISA.DLL.  Creating non live panel."},
      {"a driver entry point missing", [] { Fake().missing = {"ztq3071_maxMin"}; },
       "Could not find the instrument driver dll.  Creating non live panel."},
      {"a session entry point missing", [] { Fake().missing = {"ztq3071_errorQueryDetect"}; },
       "Could not find the instrument driver dll.  Creating non live panel."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    delete digitizer;
    digitizer = nullptr;
    g_visa = CFakeVisa{};
    Fake() = CFakeDriver{};
    desktop.boxes.clear();
    // Has to come after both fakes are reset, or the reset would wipe out the failure it sets up.
    r.arrange();
    EXPECT_EQ(Open(""), 1);
    EXPECT_NE(dynamic_cast<CNonLiveDigitizer*>(digitizer), nullptr);
    EXPECT_EQ(desktop.BoxTexts(), Texts{r.box});
    EXPECT_EQ(desktop.waitDepth, 0);
    EXPECT_EQ(session->GetInstrumentColor(), RGB(64, 64, 64));
  }
}

// The VISA library must have what session opening calls, and nothing more.
TEST_F(SessionOpening, AVisaLibraryNeedsOnlyTheFunctionsTheProgramCalls) {
  const Texts called = {"viOpenDefaultRM", "viFindRsrc", "viFindNext", "viOpen",
                        "viGetAttribute",  "viWrite",    "viRead",     "viClose"};
  for (const std::string& missing : called) {
    SCOPED_TRACE(missing);
    delete digitizer;
    digitizer = nullptr;
    g_visa = CFakeVisa{};
    // A resource that would give a live panel, so the missing function is the one possible cause
    // of the non-live result.
    g_visa.resources = {Vxi("VXI0::24::INSTR")};
    g_visa.missingVisa = {missing};
    desktop.boxes.clear();
    Open("");
    EXPECT_FALSE(Live());
    EXPECT_EQ(desktop.BoxTexts(), Texts{"Could not find VISA.DLL.  Creating non live panel."});
  }
  delete digitizer;
  digitizer = nullptr;
  g_visa = CFakeVisa{};
  g_visa.resources = {Vxi("VXI0::24::INSTR")};
  g_visa.missingVisa = {"viFlush"};  // never called
  desktop.boxes.clear();
  Open("");
  EXPECT_TRUE(Live()) << "a library without viFlush must be taken";
  EXPECT_TRUE(desktop.boxes.empty());
}

TEST_F(SessionOpening, ASearchCutShortKeepsWhatWasFound) {
  g_visa.resources = {Vxi("VXI0::1::INSTR"), Vxi("VXI0::2::INSTR"), Vxi("VXI0::3::INSTR")};
  // Entries 0 and 1 are delivered and the step to entry 2 fails. The two already found still reach
  // the chooser.
  g_visa.failNextAt = 2;
  Open("");
  EXPECT_EQ(offered, (Texts{"VXI0::1::INSTR", "VXI0::2::INSTR"}));
}

// The identities would not qualify, so all 25 appear because /N drops the check. The number is
// high enough to show that the list is not cut off at a small size.
TEST_F(SessionOpening, ManyCandidatesAllReachTheChooserInOrder) {
  Texts names;
  for (int i = 1; i <= 25; ++i) {
    names.push_back("GPIB0::" + std::to_string(i) + "::INSTR");
    g_visa.resources.push_back(Gpib(names.back(), "unrelated"));
  }
  // Choice 24 counts from 0 and is the last of the 25, hence address 25 below.
  Open("/N", 24);
  EXPECT_EQ(offered, names);
  EXPECT_EQ(session->GetResourceText(), "GPIB0::25::INSTR");
}

// One VXI descriptor among several candidates is taken without asking. With two or none the
// chooser opens, and the default choice 0 takes the first one offered.
TEST_F(SessionOpening, VxiPreferenceNeedsExactlyOneVxiDescriptor) {
  struct Row {
    const char* name;
    Texts descriptors;
    Texts offered;
    std::string taken;
  } rows[] = {
      {"one VXI among GPIB", {"GPIB0::1::INSTR", "VXI0::5::INSTR", "GPIB0::2::INSTR"}, {}, "VXI0::5::INSTR"},
      {"GPIB-VXI counts as VXI", {"GPIB-VXI0::7::INSTR", "VXI0::5::INSTR"}, {"GPIB-VXI0::7::INSTR", "VXI0::5::INSTR"},
       "GPIB-VXI0::7::INSTR"},
      {"no VXI", {"GPIB0::1::INSTR", "GPIB0::2::INSTR"}, {"GPIB0::1::INSTR", "GPIB0::2::INSTR"}, "GPIB0::1::INSTR"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    delete digitizer;
    digitizer = nullptr;
    offered.clear();
    g_visa = CFakeVisa{};
    for (const std::string& d : r.descriptors) {
      // "GPIB-VXI0" does not start with "GPIB0", so it is built as a VXI resource, and the next
      // line gives it the GPIB-VXI type.
      CFakeResource res = d.rfind("GPIB0", 0) == 0 ? Gpib(d) : Vxi(d);
      if (d.rfind("GPIB-VXI", 0) == 0) res.type = 3;
      g_visa.resources.push_back(res);
    }
    Open("");
    EXPECT_EQ(offered, r.offered);
    EXPECT_EQ(session->GetResourceText(), r.taken);
  }
}

TEST_F(SessionOpening, TakingAResourceFillsTheRecordAndOpensTheDriverSession) {
  g_visa.resources = {Vxi("VXI0::24::INSTR")};
  g_visa.resources[0].slot = -1;  // VISA's "unknown" slot stays -1
  // A slash and a dash, a small and a capital letter: both forms must work. The r becomes the 1 at
  // the end of the init call, the F the call that disables high speed.
  Open("/r -F");
  ASSERT_TRUE(Live());
  EXPECT_EQ(session->GetSlot(), -1);
  EXPECT_EQ(session->GetLogicalAddress(), 24);
  EXPECT_EQ(session->GetInterfaceType(), 2);
  EXPECT_EQ(session->GetInstrumentColor(), RGB(0, 255, 0));
  // The number f_init handed out, which shows that the driver's session reached the digitizer.
  EXPECT_EQ(digitizer->Session, 42u);
  EXPECT_EQ(TheDigitizer(), digitizer);
  // The order is part of the check: init creates the session that the other three calls work on.
  EXPECT_EQ(SessionCalls(), (Texts{"ztq3071_init: VXI0::24::INSTR,0,1", "ztq3071_timeOut: 12000",
                                   "ztq3071_errorQueryDetect: 1", "ztq3071_disableHighSpeed: 0"}));
}

TEST_F(SessionOpening, AddressSwitchTakesTheAddressUpperCasedWithoutSearching) {
  struct Row {
    std::string commandLine, resource;
  } rows[] = {
      {"-A vxi0::24::instr", "VXI0::24::INSTR"},
      {"/n /a   gpib0::9::instr /r", "GPIB0::9::INSTR"},
      {"-a\tvxi0::7", "VXI0::7"},
      {"/a", ""},  // no address: the driver refuses it and the panel is non-live
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.commandLine);
    delete digitizer;
    digitizer = nullptr;
    g_visa = CFakeVisa{};
    // Two VXI resources would open the chooser if a search were made, so the empty offered list
    // below confirms that the address was used directly.
    g_visa.resources = {Vxi("VXI0::24::INSTR"), Vxi("VXI0::40::INSTR")};
    // The fake driver accepts any name, so the refusal of an empty address has to be arranged
    // here.
    g_visa.init = r.resource.empty() ? static_cast<ZtStatus>(VI_ERROR_INV_RSRC_NAME) : 0;
    Fake() = CFakeDriver{};
    offered.clear();
    Open(r.commandLine);
    EXPECT_TRUE(offered.empty());
    EXPECT_EQ(std::count(g_visa.log.begin(), g_visa.log.end(), "find ?*INSTR"), 0);
    ASSERT_FALSE(SessionCalls().empty());
    // The comparison ends before the reset flag, because one of the rows also carries /r.
    EXPECT_EQ(SessionCalls().front().rfind("ztq3071_init: " + r.resource + ",0,", 0), 0u) << SessionCalls().front();
    EXPECT_TRUE(desktop.boxes.empty());
    EXPECT_EQ(desktop.waitDepth, 0);
  }
}

// A switch counts only where it starts a word, and the address after "/a" is
// taken out before the others are looked for: host names hold every letter.
TEST_F(SessionOpening, SwitchLettersInsideTheAddressOrAWordAreNoSwitches) {
  struct Row {
    std::string commandLine, resource;
    // The last argument expected in the init call, 1 when the command line holds a real r switch.
    int reset;
    bool highSpeedOff;
  } rows[] = {
      {"/a TCPIP0::lab-rack::inst0::INSTR", "TCPIP0::LAB-RACK::INST0::INSTR", 0, false},
      {"/a TCPIP0::scope-f1::inst0::INSTR", "TCPIP0::SCOPE-F1::INST0::INSTR", 0, false},
      {"-a TCPIP0::bench-n2-a::inst0::INSTR", "TCPIP0::BENCH-N2-A::INST0::INSTR", 0, false},
      {"/a tcpip0::x/r/f::inst0::instr", "TCPIP0::X/R/F::INST0::INSTR", 0, false},
      {"-R /a tcpip0::lab-rack::inst0::instr -f", "TCPIP0::LAB-RACK::INST0::INSTR", 1, true},
      {"/f\t-a TCPIP0::rig-r::inst0::INSTR\t/r", "TCPIP0::RIG-R::INST0::INSTR", 1, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.commandLine);
    delete digitizer;
    digitizer = nullptr;
    g_visa = CFakeVisa{};
    Fake() = CFakeDriver{};
    Open(r.commandLine);
    // The table of VISA resources is empty here; the address still goes to the driver, upper-cased
    // but otherwise unchanged.
    Texts expected = {"ztq3071_init: " + r.resource + ",0," + std::to_string(r.reset), "ztq3071_timeOut: 12000",
                      "ztq3071_errorQueryDetect: 1"};
    if (r.highSpeedOff) expected.push_back("ztq3071_disableHighSpeed: 0");
    EXPECT_EQ(SessionCalls(), expected);
  }

  // Without "/a": "-n" inside a word neither opens the chooser nor drops the identity check.
  delete digitizer;
  digitizer = nullptr;
  g_visa = CFakeVisa{};
  // If the "-n" counted, the unrelated resource would be let in and the chooser opened. As it does
  // not, two candidates remain and the single VXI one is taken.
  g_visa.resources = {Gpib("GPIB0::9::INSTR"), Vxi("VXI0::24::INSTR"), Gpib("GPIB0::3::INSTR", "unrelated")};
  offered.clear();
  Open("lab-n");
  EXPECT_TRUE(offered.empty());
  EXPECT_EQ(session->GetResourceText(), "VXI0::24::INSTR");
}

TEST_F(SessionOpening, ResourceThatCannotBeOpenedStillGoesToTheDriver) {
  Open("-a VXI0::99::INSTR");  // not in the VISA table
  ASSERT_TRUE(Live());
  EXPECT_EQ(session->GetResourceText(), "VXI0::99::INSTR");
  // The values of a record that VISA could not fill: -1 for slot and address, 0 for the interface
  // type.
  EXPECT_EQ(session->GetSlot(), -1);
  EXPECT_EQ(session->GetLogicalAddress(), -1);
  EXPECT_EQ(session->GetInterfaceType(), 0);
}

TEST_F(SessionOpening, RefusedInitGivesTheNonLivePanelSilently) {
  g_visa.resources = {Vxi("VXI0::24::INSTR")};
  // The value is positive, which VISA would treat as success with a warning, but here anything
  // except 0 refuses the session.
  g_visa.init = 1;  // any nonzero result, a warning too
  Open("");
  EXPECT_NE(dynamic_cast<CNonLiveDigitizer*>(digitizer), nullptr);
  EXPECT_TRUE(desktop.boxes.empty());
  EXPECT_EQ(session->GetInstrumentColor(), RGB(64, 64, 64));
  EXPECT_EQ(session->GetResourceText(), "Addr Unknown");
  // The list ends with init: after a refusal neither the timeout nor error detection is set,
  // although f_init did write a session number.
  EXPECT_EQ(SessionCalls(), (Texts{"ztq3071_init: VXI0::24::INSTR,0,0"}));
  EXPECT_EQ(desktop.waitDepth, 0);
}

}  // namespace
