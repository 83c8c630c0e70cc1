// The libraries named by ZTQ3071_VISA and ZTQ3071_DRIVER are the ones session
// opening loads; a named library that is missing, or lacks a needed function,
// gives the "could not find" message and the non-live panel, never a crash;
// and the driver library calls the VISA the program chose, not the stand-in.
// The test program lies in bin/ like the program, so the search finds the
// built libraries in ../lib: a named path that is missing shows the variable won.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instrument/digitizer.h"
#include "instrument/driver_digitizer.h"
#include "instrument/nonlive_digitizer.h"
#include "instrument/session.h"
#include "instrument/the_digitizer.h"
#include "platform/library.h"
#include "platform/recording_desktop.h"
#include "support/live_support.h"

namespace {

const char* const kNoDriver = "Could not find the instrument driver dll.  Creating non live panel.";
const char* const kNoVisa = "Could not find VISA.DLL.  Creating non live panel.";

// Sets or clears both variables for the lifetime of a scope.
class CScopedChoice {
 public:
  CScopedChoice(const char* visa, const char* driver) {
    Put("ZTQ3071_VISA", visa);
    Put("ZTQ3071_DRIVER", driver);
  }
  ~CScopedChoice() {
    unsetenv("ZTQ3071_VISA");
    unsetenv("ZTQ3071_DRIVER");
  }

 private:
  static void Put(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
};

class LibraryChoice : public ::testing::Test {
 protected:
  void TearDown() override { delete digitizer; }
  // Opens with the default library names, as the program does.
  void Open(const std::string& commandLine) {
    session = std::make_unique<CInstrumentSession>();
    session->OpenInstrument(commandLine, digitizer, [](const std::vector<std::string>& c) {
      return std::optional<std::string>(c.front());
    });
  }
  bool Live() const { return dynamic_cast<CDriverDigitizer*>(digitizer) != nullptr; }

  CScopedRecordingDesktop desktop;
  CScopedTheDigitizer restoreTheDigitizer{nullptr};
  std::unique_ptr<CInstrumentSession> session;
  CDigitizer* digitizer = nullptr;
};

}  // namespace

TEST_F(LibraryChoice, NamedLibrariesOpenTheLiveSession) {
  CSimulatorProcess sim;
  ASSERT_TRUE(sim.Running());
  CResourceTable table({"VXI0::24::INSTR " + sim.Endpoint() + " intf=2 manf=0x0F17 model=0x0BFF slot=3 la=24"});
  CScopedChoice choice(ZT_VISA_LIBRARY, ZT_DRIVER_LIBRARY);
  Open("");
  EXPECT_TRUE(Live()) << "the named libraries were not taken";
  EXPECT_EQ(desktop.BoxTexts(), std::vector<std::string>{});
  EXPECT_EQ(session->GetResourceText(), "VXI0::24::INSTR");
}

TEST_F(LibraryChoice, WithoutTheVariablesTheSearchFindsTheLibrariesBesideTheProgram) {
  CSimulatorProcess sim;
  ASSERT_TRUE(sim.Running());
  CResourceTable table({"VXI0::24::INSTR " + sim.Endpoint() + " intf=2 manf=0x0F17 model=0x0BFF slot=3 la=24"});
  CScopedChoice choice(nullptr, nullptr);
  Open("");
  EXPECT_TRUE(Live());
  EXPECT_EQ(desktop.BoxTexts(), std::vector<std::string>{});
}

// Each case the fault it catches: a named library that cannot be used must be
// reported as missing, not crash and not be replaced by the search.
struct MissingCase {
  const char* name;
  const char* visa;
  const char* driver;
  const char* box;
};

TEST_F(LibraryChoice, ANamedLibraryThatCannotBeUsedGivesCouldNotFind) {
  const MissingCase cases[] = {
      {"a VISA that lacks viRead", ZT_PARTIAL_VISA_LIBRARY, ZT_DRIVER_LIBRARY, kNoVisa},
      {"a VISA path where no file is", "/nonexistent/libvisa.so", ZT_DRIVER_LIBRARY, kNoVisa},
      {"a driver that lacks every driver function", ZT_VISA_LIBRARY, ZT_PARTIAL_VISA_LIBRARY, kNoDriver},
      {"a driver path where no file is", ZT_VISA_LIBRARY, "/nonexistent/libztq3071.so", kNoDriver},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.name);
    delete digitizer;
    digitizer = nullptr;
    desktop.boxes.clear();
    CScopedChoice choice(c.visa, c.driver);
    Open("/a VXI0::24::INSTR");
    ASSERT_NE(digitizer, nullptr);
    EXPECT_NE(dynamic_cast<CNonLiveDigitizer*>(digitizer), nullptr);
    EXPECT_EQ(desktop.BoxTexts(), std::vector<std::string>{c.box});
  }
}

TEST_F(LibraryChoice, TheDriverCallsTheVisaTheProgramChose) {
  // Without that, a vendor VISA named by the operator would find the
  // instrument while the driver opened its session through the stand-in.
  if (HMODULE loaded = dlopen(ZT_DRIVER_LIBRARY, RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(loaded);
    GTEST_SKIP() << "the driver library is already bound in this process; ctest runs this test on its own";
  }
  CScopedChoice choice(ZT_PARTIAL_VISA_LIBRARY, nullptr);
  HMODULE visa = LoadLibrary("libvisa.so");
  ASSERT_NE(visa, nullptr);
  auto calls = reinterpret_cast<int (*)()>(GetProcAddress(visa, "partial_visa_default_rm_calls"));
  ASSERT_NE(calls, nullptr) << "ZTQ3071_VISA was not taken";
  HMODULE driver = LoadLibrary(ZT_DRIVER_LIBRARY);
  ASSERT_NE(driver, nullptr);
  auto init = reinterpret_cast<decltype(&ztq3071_init)>(GetProcAddress(driver, "ztq3071_init"));
  ASSERT_NE(init, nullptr);
  ZtSession s = 0;
  EXPECT_LT(init("VXI0::24::INSTR", 0, 0, &s), 0);
  EXPECT_EQ(calls(), 1) << "the driver opened its resource manager through another VISA";
}
