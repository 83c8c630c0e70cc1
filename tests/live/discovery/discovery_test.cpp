// Discovery and session opening through the real VISA and driver libraries,
// with resource tables pointing at the simulated instrument and at a peer
// whose identity differs: which resource is taken, when the chooser is asked
// and with what, and the non-live fallback with and without its message.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instrument/digitizer.h"
#include "instrument/driver_digitizer.h"
#include "instrument/nonlive_digitizer.h"
#include "instrument/session.h"
#include "instrument/the_digitizer.h"
#include "platform/recording_desktop.h"
#include "support/live_support.h"

namespace {

// These texts are compared in full, including the two spaces after the first sentence.
const char* const kNoDriver = "Could not find the instrument driver dll.  Creating non live panel.";
const char* const kNoVisa = "Could not find VISA.DLL.  Creating non live panel.";
const char* const kNoInstrument = "Did not find instrument.  Creating non live panel.";

using Texts = std::vector<std::string>;

// The working pair of libraries, used by Open unless a test passes other names to make one of them
// fail.
CInstrumentSession::LibraryNames BuiltLibraries() {
  CInstrumentSession::LibraryNames names;
  names.visa = ZT_VISA_LIBRARY;
  names.driver = ZT_DRIVER_LIBRARY;
  return names;
}

// Owns the digitizer that Open returns. A test that opens again must first delete it and set the
// pointer to null. TearDown deletes the last one while the session and the simulator still exist,
// because the members are destroyed only afterwards.
class Discovery : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without an instrument.
  void SetUp() override { ASSERT_TRUE(sim.Running()) << "the simulator did not start"; }
  void TearDown() override { delete digitizer; }

  // Replaces {SIM}, {FOREIGN} and {DEAD} in table lines and command lines.
  std::string Fill(std::string text) {
    for (auto [key, value] : {std::pair<std::string, std::string>{"{SIM}", sim.Endpoint()},
                              {"{FOREIGN}", foreign.Endpoint()},
                              {"{DEAD}", std::to_string(ClosedPort())}}) {
      // Replaces every occurrence of the key. The loop ends because the replacement text does not
      // contain the key again.
      for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    }
    return text;
  }

  // Opens with a table and a command line; the chooser records its candidates
  // and answers with `choice` (an index, or -1 for Cancel).
  int Open(const Texts& lines, const std::string& commandLine, int choice = 0,
           CInstrumentSession::LibraryNames names = BuiltLibraries()) {
    Texts filled;
    for (const std::string& l : lines) filled.push_back(Fill(l));
    // Lives only until Open returns, so the table covers the search and the opening but not what a
    // test does later.
    CResourceTable table(filled);
    // The assignment destroys the previous session, which is why a digitizer opened through it has
    // to be deleted before Open is called again.
    session = std::make_unique<CInstrumentSession>(names);
    return session->OpenInstrument(Fill(commandLine), digitizer,
                                   [&](const Texts& candidates) -> std::optional<std::string> {
                                     // Kept even when the answer is Cancel, so a test can check
                                     // what was offered separately from what was taken.
                                     offered = candidates;
                                     ++chooserCalls;
                                     // An index outside the candidates counts as Cancel too, so an
                                     // empty list cannot be indexed.
                                     if (choice < 0 || choice >= static_cast<int>(candidates.size()))
                                       return std::nullopt;
                                     return candidates[static_cast<size_t>(choice)];
                                   });
  }
  // The cast of a null pointer gives null, so this is also false when nothing was opened.
  bool Live() const { return dynamic_cast<CDriverDigitizer*>(digitizer) != nullptr; }

  CSimulatorProcess sim;
  CIdentityPeer foreign{"ZELTRANIC,Q3070A,0,1.0"};  // differs in the 15th character
  CScopedRecordingDesktop desktop;
  CScopedTheDigitizer restoreTheDigitizer{nullptr};
  std::unique_ptr<CInstrumentSession> session;
  CDigitizer* digitizer = nullptr;
  Texts offered;
  int chooserCalls = 0;
};

// A line holds the resource name, the endpoint it leads to and its attributes. The tests expect
// intf back as the interface type, and slot and la as the slot and logical address.
const char* const kVxi24 = "VXI0::24::INSTR {SIM} intf=2 manf=0x0F17 model=0x0BFF slot=3 la=24";
const char* const kVxi40 = "VXI0::40::INSTR {SIM} intf=2 manf=0x0F17 model=0x0BFF slot=5 la=40";
const char* const kGpib9 = "GPIB0::9::INSTR {SIM} intf=1";
const char* const kForeignGpib = "GPIB0::7::INSTR {FOREIGN} intf=1";

// One row of the table test. With an empty taken, boxes tells a silent fallback from one that
// shows a message.
struct Case {
  const char* name;
  Texts table;
  std::string commandLine;
  int choice;           // the chooser's answer: index, or -1 for Cancel
  Texts offered;        // what the chooser must be shown (empty: not asked)
  std::string taken;    // resource of the live session, empty for non-live
  Texts boxes;
};

// Runs each row as a fresh opening and checks the choice from several sides: the kind of
// digitizer, the candidates offered, the message boxes and the session's own record.
TEST_F(Discovery, WhichResourceIsTaken) {
  // Some rows prove their point by contrast. For "-A", resource 24 has identification codes that a
  // search would reject and resource 40 has matching ones, so taking 24 shows that no search
  // decided. For "-N", the foreign instrument is offered although its identity does not match, and
  // the answer -1 then cancels.
  const std::vector<Case> cases = {
      {"GPIB with the identity", {kGpib9}, "", 0, {}, "GPIB0::9::INSTR", {}},
      {"GPIB whose identity differs within its first 15 characters", {kForeignGpib}, "", 0, {}, "", {kNoInstrument}},
      {"VXI with another model code", {"VXI0::24::INSTR {SIM} intf=2 manf=0x0F17 model=0x0BFE"}, "", 0, {}, "",
       {kNoInstrument}},
      {"VXI with another manufacturer", {"VXI0::24::INSTR {SIM} intf=2 manf=0x0F18 model=0x0BFF"}, "", 0, {}, "",
       {kNoInstrument}},
      {"GPIB-VXI qualifies by its VXI identification",
       {"GPIB-VXI0::72::INSTR {SIM} intf=3 manf=0x0F17 model=0x0BFF"}, "", 0, {}, "GPIB-VXI0::72::INSTR", {}},
      {"an interface of another type never qualifies", {"GPIB0::5::INSTR {SIM} intf=6"}, "", 0, {}, "",
       {kNoInstrument}},
      {"a resource that cannot be opened is left out", {"VXI0::9::INSTR 127.0.0.1:{DEAD} intf=2", kGpib9}, "", 0,
       {}, "GPIB0::9::INSTR", {}},
      {"VXI plus GPIB takes the VXI one", {kGpib9, kVxi24}, "", 0, {}, "VXI0::24::INSTR", {}},
      {"two VXI open the dialog", {kVxi24, kVxi40}, "", 1, {"VXI0::24::INSTR", "VXI0::40::INSTR"}, "VXI0::40::INSTR",
       {}},
      {"/n always opens the dialog", {kGpib9, kVxi24}, "/n", 0, {"GPIB0::9::INSTR", "VXI0::24::INSTR"},
       "GPIB0::9::INSTR", {}},
      {"-N skips the identity check", {kForeignGpib}, "-N", -1, {"GPIB0::7::INSTR"}, "", {}},
      {"-A takes the address without searching",
       {"VXI0::24::INSTR {SIM} intf=2 manf=0x0001 model=0x0001 slot=3 la=24", kVxi40}, "x -A vxi0::24::instr /q", 0,
       {}, "VXI0::24::INSTR", {}},
      {"/a with blanks before the address", {kVxi24}, "/a    vxi0::24::instr", 0, {}, "VXI0::24::INSTR", {}},
      {"Cancel gives the non-live panel silently", {kVxi24, kVxi40}, "", -1,
       {"VXI0::24::INSTR", "VXI0::40::INSTR"}, "", {}},
      {"a refused ztq3071_init gives the non-live panel silently", {}, "-a TCPIP0::127.0.0.1::{DEAD}::SOCKET", 0,
       {}, "", {}},
      {"no resource at all", {}, "", 0, {}, "", {kNoInstrument}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Frees the previous row's digitizer before Open replaces the session, and the lines below
    // clear what that row recorded.
    delete digitizer;
    digitizer = nullptr;
    offered.clear();
    chooserCalls = 0;
    desktop.boxes.clear();
    // The result is 1 for the non-live fallback as well, so it says only that a digitizer was
    // created; the checks below tell which kind.
    EXPECT_EQ(Open(c.table, c.commandLine, c.choice), 1);
    ASSERT_NE(digitizer, nullptr);
    EXPECT_EQ(TheDigitizer(), digitizer);
    EXPECT_EQ(offered, c.offered);
    // A row that expects candidates expects exactly one question: "/n" offers two resources and
    // gives 1, while a row with nothing offered gives 0.
    EXPECT_EQ(chooserCalls, c.offered.empty() ? 0 : 1);
    EXPECT_EQ(desktop.BoxTexts(), c.boxes);
    EXPECT_EQ(desktop.waitDepth, 0) << "wait cursor not removed exactly once";
    // The non-live record has fixed placeholders: dark grey, "Addr Unknown", slot -1 and interface
    // type 0.
    if (c.taken.empty()) {
      EXPECT_NE(dynamic_cast<CNonLiveDigitizer*>(digitizer), nullptr);
      EXPECT_EQ(session->GetInstrumentColor(), RGB(64, 64, 64));
      EXPECT_EQ(session->GetResourceText(), "Addr Unknown");
      EXPECT_EQ(session->GetSlot(), -1);
      EXPECT_EQ(session->GetInterfaceType(), 0);
    } else {
      ASSERT_TRUE(Live());
      EXPECT_EQ(session->GetInstrumentColor(), RGB(0, 255, 0));
      EXPECT_EQ(session->GetResourceText(), c.taken);
      // The address is checked on both the session and the digitizer, since they report it
      // separately. For "-A" the lower case address from the command line must come back in upper
      // case.
      EXPECT_EQ(digitizer->GetAddress(), c.taken);
      EXPECT_EQ(digitizer->ModelB, 1) << "the session does not reach the simulator";
    }
  }
}

// The VXI values come from the resource line, slot=3 and la=24. The GPIB line has neither, and
// both must then read -1.
TEST_F(Discovery, SessionRecordOfAVxiAndAGpibInstrument) {
  Open({kVxi24}, "");
  ASSERT_TRUE(Live());
  EXPECT_EQ(digitizer->GetSlot(), 3);
  EXPECT_EQ(digitizer->GetLogicalAddress(), 24);
  EXPECT_EQ(session->GetInterfaceType(), 2);
  // The second opening needs a clean start, as Open would otherwise overwrite the only pointer to
  // this digitizer.
  delete digitizer;
  digitizer = nullptr;
  Open({kGpib9}, "");
  ASSERT_TRUE(Live());
  EXPECT_EQ(digitizer->GetSlot(), -1);  // a GPIB instrument has no slot
  EXPECT_EQ(digitizer->GetLogicalAddress(), -1);
  EXPECT_EQ(session->GetInterfaceType(), 1);
}

// The resource table holds an instrument that would qualify, so the fallback can come only from
// the library. The last row passes the VISA library as the driver: the file exists but lacks the
// driver's functions.
TEST_F(Discovery, EachMissingLibraryGivesItsMessage) {
  struct Row {
    const char* name;
    std::string visa, driver, box;
  } rows[] = {
      {"no VISA", "/nonexistent/libvisa.so", ZT_DRIVER_LIBRARY, kNoVisa},
      {"no driver", ZT_VISA_LIBRARY, "/nonexistent/libztq3071.so", kNoDriver},
      {"a driver without the entry points", ZT_VISA_LIBRARY, ZT_VISA_LIBRARY, kNoDriver},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    delete digitizer;
    digitizer = nullptr;
    desktop.boxes.clear();
    // The braces fill LibraryNames in the order visa, driver.
    EXPECT_EQ(Open({kVxi24}, "", 0, {r.visa, r.driver}), 1);
    EXPECT_NE(dynamic_cast<CNonLiveDigitizer*>(digitizer), nullptr);
    EXPECT_EQ(desktop.BoxTexts(), Texts{r.box});
    EXPECT_EQ(desktop.waitDepth, 0);
    EXPECT_EQ(session->GetInstrumentColor(), RGB(64, 64, 64));
  }
}

// The second call gets an empty table and no chooser. If it searched again it would end in the
// non-live fallback with a message, so the result 0, the same pointer and no events show that it
// returned early.
TEST_F(Discovery, ASecondOpenChangesNothing) {
  Open({kVxi24}, "");
  CDigitizer* first = digitizer;
  // Drops what the first opening recorded, so that any event left at the end belongs to the
  // second.
  desktop.events.clear();
  CResourceTable table({});
  EXPECT_EQ(session->OpenInstrument("", digitizer, nullptr), 0);
  EXPECT_EQ(digitizer, first);
  EXPECT_TRUE(desktop.events.empty());
}

// Sets and reads the instrument over a separate connection, so the checks see its actual state and
// not a copy held by the program. The row without switches is the control: 500 points and disabled
// high speed must survive the opening.
TEST_F(Discovery, ResetAndHighSpeedSwitchesActWhenTheSessionOpens) {
  CScpiConnection side(sim.Port());
  struct Row {
    const char* commandLine;
    const char* points;    // "/r" resets the instrument
    const char* highSpeed; // "/f" enables high-speed transfer (mode 0)
  } rows[] = {{"", "500", "1"}, {"/R", "1", "0"}, {"-F", "500", "0"}};  // *RST enables high speed too
  for (const Row& r : rows) {
    SCOPED_TRACE(r.commandLine);
    // Restores the starting state in each round, because the "/R" row leaves 1 point and both
    // switch rows leave high speed enabled.
    side.Send("SENS:SWE:POIN 500");
    side.Send("DIAG:HSP:DIS 1");
    // Waiting for this answer also makes sure the instrument has handled the setup before the
    // program opens its own session.
    ASSERT_EQ(side.Query("SENS:SWE:POIN?"), "500");
    delete digitizer;
    digitizer = nullptr;
    // The rows mix "/" with "-" and use capitals, so they also check that either prefix and upper
    // case are accepted.
    Open({kVxi24}, r.commandLine);
    ASSERT_TRUE(Live());
    EXPECT_EQ(side.Query("SENS:SWE:POIN?"), r.points);
    EXPECT_EQ(side.Query("DIAG:HSP:DIS?"), r.highSpeed);
  }
}

}  // namespace
