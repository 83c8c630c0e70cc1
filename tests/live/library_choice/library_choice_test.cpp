// The libraries named by ZTQ3071_VISA and ZTQ3071_DRIVER are the ones session
// opening loads; a named library that is missing, or lacks a needed function,
// gives the "could not find" message and the non-live panel, never a crash;
// and the driver library calls the VISA the program chose, not the stand-in.
// The test program lies in bin/ like the program, so the search finds the
// built libraries in ../lib: a named path that is missing shows the variable won.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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
#include "ztq3071.h"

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

// A temporary folder, removed with everything in it.
class CTempFolder {
 public:
  CTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ztq3071-libs-XXXXXX").string();
    if (mkdtemp(pattern.data())) m_path = pattern;
  }
  ~CTempFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  // Copies a file into a subfolder of its own, under the given name; the new path.
  std::string Put(const std::string& from, const std::string& subfolder, const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(m_path) / subfolder;
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(from, dir / name);
    return (dir / name).string();
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// The shared objects mapped into this process whose file name contains `part`.
std::vector<std::string> MappedLibraries(const std::string& part) {
  std::vector<std::string> found;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.find(part) == std::string::npos) continue;
    if (std::find(found.begin(), found.end(), path) == found.end()) found.push_back(path);
  }
  return found;
}

// Every VISA mapped: the stand-in under any folder, and the other-named one.
std::vector<std::string> MappedVisas() {
  std::vector<std::string> all = MappedLibraries("libvisa.so");
  for (const std::string& other : MappedLibraries("libothervisa.so")) all.push_back(other);
  return all;
}

bool DriverAlreadyLoaded() {
  if (HMODULE loaded = dlopen(ZT_DRIVER_LIBRARY, RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(loaded);
    return true;
  }
  return false;
}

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
  const char* reason;  // on standard error: why the library cannot be used
};

TEST_F(LibraryChoice, ANamedLibraryThatCannotBeUsedGivesCouldNotFind) {
  CTempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  const std::string notALibrary = folder.Path() + "/libztq3071.so";
  std::ofstream(notALibrary) << std::string(4096, 'x');  // long enough to be read as ELF
  const MissingCase cases[] = {
      {"a VISA that lacks viRead", ZT_PARTIAL_VISA_LIBRARY, ZT_DRIVER_LIBRARY, kNoVisa, "has no viRead"},
      {"a VISA path where no file is", "/nonexistent/libvisa.so", ZT_DRIVER_LIBRARY, kNoVisa,
       "/nonexistent/libvisa.so: cannot open shared object file: No such file or directory"},
      {"a driver that lacks every driver function", ZT_VISA_LIBRARY, ZT_PARTIAL_VISA_LIBRARY, kNoDriver,
       "has no ztq3071_"},
      {"a driver path where no file is", ZT_VISA_LIBRARY, "/nonexistent/libztq3071.so", kNoDriver,
       "/nonexistent/libztq3071.so: cannot open shared object file"},
      {"a driver file that is no library", ZT_VISA_LIBRARY, notALibrary.c_str(), kNoDriver,
       "libztq3071.so: invalid ELF header"},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.name);
    delete digitizer;
    digitizer = nullptr;
    desktop.boxes.clear();
    CScopedChoice choice(c.visa, c.driver);
    testing::internal::CaptureStderr();
    Open("/a VXI0::24::INSTR");
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(digitizer, nullptr);
    EXPECT_NE(dynamic_cast<CNonLiveDigitizer*>(digitizer), nullptr);
    EXPECT_EQ(desktop.BoxTexts(), std::vector<std::string>{c.box});
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
  }
  // Found by path or by the search rather than named: the reason is said too.
  for (const std::string& name : {notALibrary, std::string("libztq3071-nowhere.so")}) {
    SCOPED_TRACE(name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadLibrary(name), nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(name + ": "), std::string::npos) << said;
  }
}

TEST_F(LibraryChoice, TheDriverCallsTheVisaTheProgramChose) {
  // Without that, a vendor VISA named by the operator would find the
  // instrument while the driver opened its session through the stand-in.
  if (DriverAlreadyLoaded())
    GTEST_SKIP() << "the driver library is already bound in this process; ctest runs this test on its own";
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

// Fault caught: a driver that needs a file named libvisa.so (it does not load
// beside a VISA of another soname) or that binds to the stand-in found through
// its own run path, so that two VISA libraries serve one program. The driver
// and the VISA lie in folders of their own, as a vendor installs them.
TEST_F(LibraryChoice, AVisaOfAnotherNameInAFolderOfItsOwn) {
  if (!MappedVisas().empty()) GTEST_SKIP() << "a VISA is already mapped; ctest runs this test on its own";
  CSimulatorProcess sim;
  ASSERT_TRUE(sim.Running());
  CResourceTable table({"VXI0::24::INSTR " + sim.Endpoint() + " intf=2 manf=0x0F17 model=0x0BFF slot=3 la=24"});
  CTempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  const std::string visa = folder.Put(ZT_OTHER_VISA_LIBRARY, "vendor", "libothervisa.so.7");
  const std::string driver = folder.Put(ZT_DRIVER_LIBRARY, "driver", "libztq3071.so");
  CScopedChoice choice(visa.c_str(), driver.c_str());
  testing::internal::CaptureStderr();
  Open("");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Live()) << said;
  EXPECT_EQ(desktop.BoxTexts(), std::vector<std::string>{});
  EXPECT_EQ(MappedVisas(), std::vector<std::string>{visa}) << "one VISA, the one named";
  EXPECT_EQ(MappedLibraries("libztq3071.so"), std::vector<std::string>{driver});
  EXPECT_EQ(said, "");
}

// The driver used alone (a script, another program) loads a VISA itself: the
// one ZTQ3071_VISA names, else libvisa.so beside the driver. One that cannot be
// loaded is said on standard error, and init fails with VISA's status for a
// library not found. Each case has a driver copy of its own, bound afresh.
TEST(DriverAlone, LoadsTheVisaItNeeds) {
  if (!MappedVisas().empty() || DriverAlreadyLoaded())
    GTEST_SKIP() << "a VISA or the driver is already mapped; ctest runs this test on its own";
  CSimulatorProcess sim;
  ASSERT_TRUE(sim.Running());
  CResourceTable table({"VXI0::24::INSTR " + sim.Endpoint() + " intf=2"});
  CTempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  const std::string other = folder.Put(ZT_OTHER_VISA_LIBRARY, "vendor", "libothervisa.so.7");
  struct Case {
    const char* name;
    std::string variable;  // ZTQ3071_VISA ("" unset)
    bool standInBeside;    // libvisa.so copied beside the driver
    int32_t status;
    std::string visa;      // the one VISA mapped after the case ("" none new)
    const char* reason;    // on standard error
  };
  const std::string beside = folder.Path() + "/alone2/libvisa.so";
  const Case cases[] = {
      {"ZTQ3071_VISA names a VISA of another name", other, false, 0, other, ""},
      {"ZTQ3071_VISA names no file", "/nonexistent/libvendorvisa.so.7", false,
       static_cast<int32_t>(0xBFFF009E), "", "/nonexistent/libvendorvisa.so.7: cannot open shared object file"},
      {"libvisa.so beside the driver", "", true, 0, beside, ""},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sub = "alone" + std::to_string(index++);
    if (c.standInBeside) folder.Put(ZT_VISA_LIBRARY, sub, "libvisa.so");
    const std::string driverPath = folder.Put(ZT_DRIVER_LIBRARY, sub, "libztq3071.so");
    if (c.variable.empty()) unsetenv("ZTQ3071_VISA");
    else setenv("ZTQ3071_VISA", c.variable.c_str(), 1);
    const std::vector<std::string> before = MappedVisas();
    void* driver = dlopen(driverPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(driver, nullptr) << dlerror();
    auto init = reinterpret_cast<decltype(&ztq3071_init)>(dlsym(driver, "ztq3071_init"));
    auto query = reinterpret_cast<decltype(&ztq3071_cmdString_Q)>(dlsym(driver, "ztq3071_cmdString_Q"));
    auto close = reinterpret_cast<decltype(&ztq3071_close)>(dlsym(driver, "ztq3071_close"));
    ASSERT_TRUE(init && query && close);
    testing::internal::CaptureStderr();
    ZtSession vi = 0;
    const ZtStatus status = init("VXI0::24::INSTR", 1, 0, &vi);
    const std::string said = testing::internal::GetCapturedStderr();
    unsetenv("ZTQ3071_VISA");
    EXPECT_EQ(status, c.status) << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    if (status == 0) {
      char identity[128] = {};
      EXPECT_EQ(query(vi, "*IDN?", 127, identity), 0);
      EXPECT_EQ(std::string(identity).rfind("ZELTRANIC,Q3071", 0), 0u) << identity;
      EXPECT_EQ(close(vi), 0);
    }
    std::vector<std::string> added;
    for (const std::string& v : MappedVisas())
      if (std::find(before.begin(), before.end(), v) == before.end()) added.push_back(v);
    EXPECT_EQ(added, c.visa.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.visa});
  }
}
