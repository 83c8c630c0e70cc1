// ztq3071-cli run as a program against the simulated instrument, reached as
// VXI0::24::INSTR over its raw socket and over VXI-11; a side connection looks
// at the instrument itself.
#include <fcntl.h>
#include <hdf5.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/live_support.h"

namespace fs = std::filesystem;

namespace {

// Runs the command line tool as a child process against a simulated instrument and checks its
// output, exit codes and files. RunTool connects the tool to pipes, RunToolOnTerminal to a
// pseudo-terminal, and both return a CRun. The CliLive fixture starts a simulator, lists it under
// a resource name for the tool, and opens a side connection. The tests compare what the tool says
// with what the side connection reads from the same instrument. Start has to finish before the
// tool is run, and the suite is run once for each transport.
struct CRun {
  // Stays -1 if the tool could not be started for want of pipes, a value no test expects.
  int code = -1;
  std::string out, err;
};

// The tool with the arguments, standard input from `input`; its exit code
// and what it wrote. `started` runs (in this process) once it is running.
CRun RunTool(const std::vector<std::string>& arguments, const std::string& input = "",
             const std::function<void(pid_t)>& started = {}) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // All six originals are closed once the copies are in place. If the child kept in[1], it would
    // hold its own standard input open and never see the end of it.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    std::vector<char*> argv;
    std::string tool = CLI_TOOL_PATH;
    argv.push_back(tool.data());
    // execv wants pointers to writable strings, so the arguments are copied. The pointers stay
    // good because neither the copy nor tool changes after they are taken.
    std::vector<std::string> copy = arguments;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv fails. _exit leaves out the exit handlers and buffered output
    // inherited from the test process, and 127 is what a shell gives for a command it cannot find.
    _exit(127);
  }
  // The parent gives up the child's ends; while it held the write ends, the reads below would
  // never reach end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Written in one go before any output is read, so the input has to be small enough for the pipe
  // to hold. The odd cast drops the result without a compiler warning.
  if (!input.empty()) (void)!write(in[1], input.data(), input.size());
  // Gives the tool end of file on standard input, which a command reading from "-" needs in order
  // to finish.
  close(in[1]);
  // Runs before the output is collected; what the tool writes meanwhile waits in the pipes.
  if (started) started(pid);
  CRun run;
  // Both streams are watched together, since reading one to its end first could leave the tool
  // blocked on a full pipe for the other.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&run.out, &run.err};
  int open = 2;
  // The 60 seconds start again with each wait, so they limit silence and not the length of the
  // run.
  while (open > 0 && poll(fds, 2, 60000) > 0) {
    for (int i = 0; i < 2; ++i) {
      // POLLHUP counts as well: a pipe closed with nothing left in it may report only that, and
      // the read then returns 0.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll ignores negative descriptors, so a finished stream drops out while the other goes
        // on.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal is reported the way shells do it, for example 128 + 11 = 139 for SIGSEGV, so
  // it cannot pass for the expected 0, 1 or 2.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// The tool on a terminal of its own (standard input, output and error); all
// it wrote there, and its exit code.
CRun RunToolOnTerminal(const std::vector<std::string>& arguments) {
  int master = -1;
  // forkpty makes the new terminal the child's standard input, output and error. Both output
  // streams therefore arrive mixed in run.out, and run.err stays empty.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::vector<std::string> copy = arguments;
    // The tool's path goes in before the pointers are taken, as an insertion moves the strings.
    copy.insert(copy.begin(), CLI_TOOL_PATH);
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  CRun run;
  pollfd fd = {master, POLLIN, 0};
  while (pid > 0 && poll(&fd, 1, 60000) > 0) {
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the tool has ended
    run.out.append(buffer, static_cast<size_t>(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  // Unlike in RunTool, a tool ended by a signal gives -1 here.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Splits at line feeds and drops a carriage return before them, which a terminal adds. A line feed
// at the end makes no extra empty line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// A readings line of "FORM ASC" as numbers.
std::vector<int> Numbers(const std::string& line) {
  std::vector<int> v;
  std::istringstream in(line);
  // A cell that is not a number becomes 0, so callers check the number of readings first and then
  // compare values.
  for (std::string cell; std::getline(in, cell, ',');) v.push_back(std::atoi(cell.c_str()));
  return v;
}

// A new directory under /tmp for one test, removed with its contents when the object goes.
class CScratchDir {
 public:
  CScratchDir() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/cli-live-XXXXXX";
    if (mkdtemp(dir)) m_path = dir;
  }
  ~CScratchDir() {
    // With an error code remove_all reports failures there and does not throw, which a destructor
    // must not let happen.
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_path)) names.push_back(e.path().filename().string());
    // A directory is listed in no particular order; sorting lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string m_path;
};

enum class Transport { kSocket, kVxi11 };

// The simulator, listed as VXI0::24::INSTR on the transport, and a side connection.
class CliLive : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override { Start({}); }

  // Also called from within tests that need a simulator with other options or a new one after a
  // kill; the instrument is then a different process with its own settings.
  void Start(std::vector<std::string> options) {
    // Dropped first, because assigning alone would build the new table while the old one still
    // existed and destroy the old one afterwards.
    table.reset();
    side.reset();
    // The port is given as 0 and the number in use is read back from Vxi11Port() for the endpoint
    // below.
    if (GetParam() == Transport::kVxi11) options.push_back("--vxi11-port=0");
    sim = std::make_unique<CSimulatorProcess>(options);
    ASSERT_TRUE(sim->Running()) << sim->StartLine();
    const std::string endpoint = GetParam() == Transport::kVxi11
                                     ? "vxi11://127.0.0.1:" + std::to_string(sim->Vxi11Port()) + "/inst0"
                                     : sim->Endpoint();
    table = std::make_unique<CResourceTable>(std::vector<std::string>{
        "VXI0::24::INSTR " + endpoint + " intf=2 manf=0x0F17 model=0x0BFF slot=3 la=24"});
    // The side connection takes the simulator's Port() on both transports, so the check does not
    // depend on the path the tool uses.
    side = std::make_unique<CScpiConnection>(sim->Port());
    ASSERT_TRUE(side->Connected());
  }

  // Every setting the tool lists, as "get" prints them.
  std::string AllSettings() {
    const CRun list = RunTool({"list"});
    EXPECT_EQ(list.code, 0) << list.err;
    std::vector<std::string> get = {"get"};
    // The name is the text before the first tab, so "trigger.points\tcount\t..." gives
    // "trigger.points".
    for (const std::string& line : Lines(list.out)) get.push_back(line.substr(0, line.find('\t')));
    const CRun values = RunTool(get);
    EXPECT_EQ(values.code, 0) << values.err;
    return values.out;
  }

  // Members are destroyed from the last to the first, so the side connection and the table go
  // before the simulator they refer to.
  std::unique_ptr<CSimulatorProcess> sim;
  std::unique_ptr<CResourceTable> table;
  std::unique_ptr<CScpiConnection> side;
  CScratchDir dir;
};

TEST_P(CliLive, ScanIdnListGetAndSetSpeakToTheInstrument) {
  // The expected identity comes from the instrument itself, so the test holds for whatever the
  // simulator calls itself.
  const std::string identity = side->Query("*IDN?");
  CRun r = RunTool({"scan"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "VXI0::24::INSTR\tslot 3\tla 24\t" + identity + "\n");
  r = RunTool({"scan", "--json"});
  EXPECT_NE(r.out.find("\"logical_address\": 24"), std::string::npos) << r.out;
  r = RunTool({"scan", "--all"});
  EXPECT_NE(r.out.find("VXI0::24::INSTR"), std::string::npos) << r.out;

  r = RunTool({"idn"});
  EXPECT_EQ(r.out, identity + "\n") << r.err;

  r = RunTool({"list"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("trigger.points\tcount\tPoints\t1 or 7 to 524288 Points\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("channel1.range\treal\tV\t0.10235 to 1.0235 V\n"), std::string::npos) << r.out;

  // Set with SI prefixes and units; the instrument holds what the tool printed.
  r = RunTool({"set", "trigger.points=1000", "timer1=2.5u", "channel1.range=500mV", "trigger.source=dtim",
               "arm.count=4"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The tool prints the value held and not the text typed: 500mV comes back as 0.51175, 2.5u as
  // 2.5e-06 and dtim as DTIM.
  EXPECT_EQ(r.out, "trigger.points=1000\ntimer1=2.5e-06\nchannel1.range=0.51175\ntrigger.source=DTIM\narm.count=4\n");
  EXPECT_EQ(side->Query("SENS:SWE:POIN?"), "1000");
  // Compared as a number, since the instrument may write the same value in another form.
  EXPECT_EQ(std::stod(side->Query("TRIG:TIM1?")), 2.5e-06);
  EXPECT_EQ(side->Query("TRIG:SOUR?"), "DTIM");
  EXPECT_EQ(side->Query("ARM:COUN?"), "4");

  // A value the limit rules move is sent as they hold it, and said so.
  r = RunTool({"set", "arm.count=600"});
  ASSERT_EQ(r.code, 0) << r.err;
  // With the 1000 points set above, 524 is the whole part of 524288 / 1000, the largest point
  // count listed over the points per record. Holding a value is no failure: the code is 0 and the
  // note goes to standard error.
  EXPECT_EQ(r.out, "arm.count=524\n");
  EXPECT_NE(r.err.find("600 held to 524"), std::string::npos) << r.err;

  r = RunTool({"get", "trigger.points", "trigger.source", "--json"});
  EXPECT_EQ(r.out, "{\n  \"trigger.points\": 1000,\n  \"trigger.source\": \"DTIM\"\n}\n") << r.err;
  r = RunTool({"list", "--json"});
  EXPECT_NE(r.out.find("\"name\": \"arm.count\""), std::string::npos);
}

TEST_P(CliLive, ScpiPrintsTheAnswerThenTheErrorQueue) {
  CRun r = RunTool({"scpi", "*IDN?"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, side->Query("*IDN?") + "\n0,\"No error\"\n");
  r = RunTool({"scpi", "-"}, "SENS:SWE:POIN 77\nSENS:SWE:POIN?\nBOGUS:HEADER\n");
  EXPECT_EQ(r.code, 1) << "an error in the queue is a failure";
  // Three input lines give four output lines. The setting prints only the queue entry, the query
  // prints 77 and then the entry, and the unknown header prints its error.
  EXPECT_EQ(r.out, "0,\"No error\"\n77\n0,\"No error\"\n-113,\"Undefined header\"\n") << r.err;
}

TEST_P(CliLive, ARefusedSetGivesTheInstrumentsErrorAndChangesNothing) {
  Start({"--model", "A"});  // no local bus
  // Kept for comparison, because timer1 comes after the refused setting in the command below and
  // must not change.
  const std::string timer = side->Query("TRIG:TIM1?");
  // The order matters: one good setting before the refused one shows the putting back, and one
  // after it shows that sending stops.
  const CRun r = RunTool({"set", "trigger.points=100", "vins.lbus.mode=APP", "timer1=1u"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "") << "no read-back is printed for a set that did not happen";
  EXPECT_NE(r.err.find("setting vins.lbus.mode=APP"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("instrument error -"), std::string::npos) << "the instrument's own error: " << r.err;
  EXPECT_NE(r.err.find("trigger.points put back to 1"), std::string::npos) << r.err;
  EXPECT_EQ(side->Query("SENS:SWE:POIN?"), "1") << "what was set before the refusal is put back";
  EXPECT_EQ(side->Query("TRIG:TIM1?"), timer) << "nothing after the refusal is sent";
  EXPECT_EQ(side->Query("SYST:ERR?"), "0,\"No error\"") << "the tool read the error queue empty";
  const CRun get = RunTool({"get", "vins.lbus.mode"});
  EXPECT_EQ(get.code, 1);
  EXPECT_NE(get.err.find("the model A has no local bus"), std::string::npos) << "said at once, not after a time-out";
}

TEST_P(CliLive, SetupSaveResetLoadBringsEverySettingBack) {
  CRun r = RunTool({"set", "memory.battery=on", "channel1.function=differential", "channel1.range=50",
                    "arm.level1.positive=20", "refosc.source=INT", "timer1=2u", "timer2=7u", "arm.count=4",
                    "trigger.points=1000", "trigger.pre-arm=100", "trigger.source=ECLT0", "arm1.source=TTLT2",
                    "arm2.slope=NEG", "input3.filter=on", "input2.impedance=75", "output.ttl3.state=on",
                    "output.ext.feed=TRIG", "vins.lbus.mode=PIP"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Every listed setting is compared, not just those set above, so one that the file leaves out
  // shows up if the reset changes it.
  const std::string before = AllSettings();
  r = RunTool({"setup", "save", dir / "bench.json"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::ifstream in(dir / "bench.json");
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Looked for as plain text. The date is checked only as far as "20", since the rest changes from
  // run to run.
  for (const char* member : {"\"format\": \"ztq3071-setup\"", "\"version\": 1", "\"identity\": \"ZELTRANIC,Q3071B",
                             "\"date\": \"20", "\"trigger.pre-arm\": 100"})
    EXPECT_NE(file.find(member), std::string::npos) << member << " in\n" << file;

  side->Send("*RST");
  // *OPC? answers 1 only when the reset is complete. The tool uses a connection of its own, so
  // without this wait it might read settings from before the reset.
  ASSERT_EQ(side->Query("*OPC?"), "1");
  ASSERT_NE(AllSettings(), before) << "the reset changed nothing, so the load would show nothing";
  r = RunTool({"setup", "load", dir / "bench.json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "") << "nothing differs";
  EXPECT_EQ(AllSettings(), before);
}

TEST_P(CliLive, SetupLoadRefusesABadFileBeforeSendingAnything) {
  // Where a case has a good trigger.points of 100 next to its fault, the 1 read back afterwards
  // shows that the whole file is checked before anything is sent.
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"{\"format\": \"ztq3071-setup\", \"version\": 1, \"settings\": {\"trigger.points\": 100,", "not JSON"},
      {"{\"format\": \"other\", \"version\": 1, \"settings\": {}}", "not a set-up file"},
      {"{\"format\": \"ztq3071-setup\", \"version\": 2, \"settings\": {}}", "newer"},
      {"{\"format\": \"ztq3071-setup\", \"version\": 1, \"settings\": {\"trigger.points\": 100, \"bogus\": 1}}",
       "unknown setting \"bogus\""},
      {"{\"format\": \"ztq3071-setup\", \"version\": 1, \"settings\": {\"trigger.points\": 100, \"trigger.source\": 3}}",
       "\"trigger.source\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the tool opens it. Each case overwrites the last.
    std::ofstream(dir / "bad.json") << c.text;
    const CRun r = RunTool({"setup", "load", dir / "bad.json"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(side->Query("SENS:SWE:POIN?"), "1") << "nothing was applied";
  }
  const CRun missing = RunTool({"setup", "load", dir / "none.json"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;
}

TEST_P(CliLive, AcquireWritesTheReadingsTheInstrumentHolds) {
  const CRun r = RunTool({"acquire", "--points", "1000", "--records", "2", "--pre-arm", "100", "--output", dir / "a.csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "") << "no progress bar off a terminal";
  EXPECT_EQ(side->Query("ARM:COUN?"), "2");
  // The instrument holds pre-arm points as a negative offset, so 100 reads back as -100.
  EXPECT_EQ(side->Query("SENS:SWE:OFFS:POIN?"), "-100");
  // Makes the instrument answer with comma-separated text, which Numbers can split.
  side->Send("FORM ASC");
  const std::vector<int> ch1 = Numbers(side->Query("FETC1?")), ch2 = Numbers(side->Query("FETC2?"));
  ASSERT_EQ(ch1.size(), 2000u);
  ASSERT_EQ(ch2.size(), 2000u);

  std::ifstream in(dir / "a.csv");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> rows;
  for (const std::string& line : Lines(text))
    if (!line.empty() && line[0] != '#') rows.push_back(line);
  // One heading row and 2 records of 1000 readings; the lines that start with # were left out
  // above.
  ASSERT_EQ(rows.size(), 2001u);
  EXPECT_EQ(rows[0], "index,record,time_s,channel 1 raw,channel 1 volts,channel 2 raw,channel 2 volts");
  EXPECT_NE(text.find("# channel 1 pre_arm_points: 100"), std::string::npos);
  for (size_t i = 0; i < 2000; ++i) {
    const std::vector<std::string> cells = [&] {
      std::vector<std::string> c;
      std::istringstream s(rows[i + 1]);
      for (std::string cell; std::getline(s, cell, ',');) c.push_back(cell);
      return c;
    }();
    ASSERT_EQ(cells.size(), 7u) << rows[i + 1];
    ASSERT_EQ(std::stoi(cells[3]), ch1[i]) << "reading " << i << " of channel 1";
    ASSERT_EQ(std::stoi(cells[5]), ch2[i]) << "reading " << i << " of channel 2";
    // Records count from 0 in the file: reading 999 belongs to record 0 and reading 1000 to record
    // 1.
    ASSERT_EQ(std::stoi(cells[1]), static_cast<int>(i / 1000)) << "record of reading " << i;
  }
}

TEST_P(CliLive, AcquireShowsProgressOnlyOnATerminalAndNotWhenQuiet) {
  CRun r = RunToolOnTerminal({"acquire", "--points", "100", "--count", "3", "--output", dir / "t.csv"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("\r["), std::string::npos) << "a bar redrawn in place: " << r.out;
  EXPECT_NE(r.out.find("3/3"), std::string::npos) << r.out;
  r = RunToolOnTerminal({"acquire", "--points", "100", "--quiet", "--output", dir / "q.csv"});
  EXPECT_EQ(r.code, 0) << r.out;
  // The terminal carries standard error as well, so an empty text means that neither stream was
  // written to.
  EXPECT_EQ(r.out, "") << "--quiet draws nothing";
  // With --count 3 the files are numbered from t-1.csv, while a single acquisition keeps the name
  // it was given.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"q.csv", "t-1.csv", "t-2.csv", "t-3.csv"}));
}

// An int64 attribute of an HDF5 object.
int64_t IntAttribute(hid_t object, const char* name) {
  // Left at -1 when the attribute cannot be opened, which differs from every value the caller
  // expects.
  int64_t v = -1;
  const hid_t a = H5Aopen(object, name, H5P_DEFAULT);
  if (a >= 0) {
    H5Aread(a, H5T_NATIVE_INT64, &v);
    H5Aclose(a);
  }
  return v;
}

TEST_P(CliLive, AcquireCountIntoOneHdf5FileHoldsEveryAcquisition) {
  const CRun r = RunTool({"acquire", "--points", "200", "--records", "2", "--channels", "1", "--count", "10",
                          "--output", dir / "run.h5"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"run.h5"}) << "no scratch files left beside it";
  side->Send("FORM ASC");
  // The instrument still holds the tenth acquisition, so only that one can be compared reading by
  // reading. The count of 400 is 2 records of 200 points.
  const std::vector<int> last = Numbers(side->Query("FETC1?"));
  ASSERT_EQ(last.size(), 400u);

  const hid_t file = H5Fopen((dir / "run.h5").c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  ASSERT_GE(file, 0);
  EXPECT_EQ(IntAttribute(file, "acquisitions"), 10);
  for (int k = 1; k <= 10; ++k) {
    const std::string group = "acquisition" + std::to_string(k) + "/channel1";
    const hid_t g = H5Gopen2(file, group.c_str(), H5P_DEFAULT);
    ASSERT_GE(g, 0) << group;
    EXPECT_EQ(IntAttribute(g, "acquisition"), k);
    EXPECT_EQ(IntAttribute(g, "record_count"), 2);
    EXPECT_EQ(IntAttribute(g, "pre_arm_points"), 0);
    // H5Lexists gives a positive number for a link that exists and 0 for one that does not; only
    // channel 1 was asked for.
    EXPECT_LT(H5Lexists(file, ("acquisition" + std::to_string(k) + "/channel2").c_str(), H5P_DEFAULT), 1);
    const hid_t data = H5Dopen2(g, "readings", H5P_DEFAULT);
    const hid_t space = H5Dget_space(data);
    hsize_t dims[2] = {};
    EXPECT_EQ(H5Sget_simple_extent_ndims(space), 2);
    H5Sget_simple_extent_dims(space, dims, nullptr);
    EXPECT_EQ(dims[0], 2u);
    EXPECT_EQ(dims[1], 200u);
    if (k == 10) {
      std::vector<int16_t> readings(400);
      // The rows of the dataset follow one another in memory, so record 0 fills elements 0 to 199
      // and record 1 fills 200 to 399, the order in which the instrument sends them.
      H5Dread(data, H5T_NATIVE_INT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, readings.data());
      for (size_t i = 0; i < 400; ++i) ASSERT_EQ(readings[i], last[i]) << "reading " << i;
    }
    H5Sclose(space);
    H5Dclose(data);
    H5Gclose(g);
  }
  H5Fclose(file);
}

TEST_P(CliLive, ALostInstrumentDuringAcquireLeavesNoFile) {
  // Arm source Hold: the acquisition waits until the instrument is gone.
  ASSERT_EQ(RunTool({"set", "arm1.source=HOLD"}).code, 0);
  // Both kinds of file are tried, as each must leave nothing behind.
  for (const char* name : {"lost.csv", "lost.h5"}) {
    SCOPED_TRACE(name);
    const CRun r = RunTool({"acquire", "--count", "3", "--timeout", "20000", "--output", dir / name}, "",
                           [this](pid_t) {
                             // Half a second lets the tool begin waiting, well inside its time-out
                             // of 20000; the kill then falls in the first acquisition.
                             std::this_thread::sleep_for(std::chrono::milliseconds(500));
                             sim->Kill();
                           });
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("acquisition 1"), std::string::npos) << r.err;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{}) << "no file, whole or partial, and no scratch file";
    // The killed simulator is replaced for the next round, and Hold has to be set again on the new
    // one.
    Start({});
    ASSERT_EQ(RunTool({"set", "arm1.source=HOLD"}).code, 0);
  }
}

TEST_P(CliLive, FailuresSayWhatFailedWithTheirExitCodes) {
  // Exit code 2 marks a command line wrong in itself, such as an unknown setting, an unreadable
  // value or a bad file ending. Code 1 marks a well-formed command that could not be carried out.
  const struct {
    std::vector<std::string> arguments;
    int code;
    const char* says;
  } cases[] = {
      {{"get", "no.such.setting"}, 2, "no setting named 'no.such.setting'"},
      {{"set", "timer1=fast"}, 2, "timer1: 'fast' is not"},
      {{"acquire", "--output", "x.txt"}, 2, ".csv, .h5 or .hdf5"},
      {{"-r", "TCPIP0::127.0.0.1::" + std::to_string(ClosedPort()) + "::SOCKET", "idn"}, 1, "refused a session"},
      {{"-r", "GPIB0::99::INSTR", "idn"}, 1, "refused a session"},
      {{"setup", "save", "/nonexistent-dir/x.json"}, 1, "cannot write /nonexistent-dir/x.json"},
      {{"acquire", "--points", "3", "--records", "1", "--output", "x.csv"}, 1, "--points 3: the limit rules allow"},
      {{"setup", "load", "/dev/zero"}, 1, "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const CRun r = RunTool(c.arguments);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Messages go to standard error, so a script reading the output never takes one for a result.
    EXPECT_EQ(r.out, "");
  }
  // No VISA at all.
  ::setenv("ZTQ3071_VISA", "/nonexistent/libvisa.so", 1);
  // The tool inherits the variable set just above through fork; it is removed again so that later
  // tests are not affected.
  const CRun r = RunTool({"idn"});
  ::unsetenv("ZTQ3071_VISA");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("could not load the VISA library"), std::string::npos) << r.err;
}

// Runs every TEST_P twice and ends the test names in Socket or Vxi11 in place of a bare index.
INSTANTIATE_TEST_SUITE_P(Transports, CliLive, ::testing::Values(Transport::kSocket, Transport::kVxi11),
                         [](const auto& info) { return info.param == Transport::kSocket ? "Socket" : "Vxi11"; });

}  // namespace
