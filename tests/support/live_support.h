// Helpers of the live tests: the simulated instrument as a child process on an
// ephemeral loopback port, a tiny TCP peer answering "*IDN?" with a text of
// our choice, a resource table in a temporary directory, and a plain SCPI
// connection for looking at the instrument from the side.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// ztq3071-sim started with --port 0 and the given options; ended on destruction
// (SIGTERM, then SIGKILL after two seconds). Its first line of output must be
// "ztq3071-sim listening on 127.0.0.1:<port>" within ten seconds.
class CSimulatorProcess {
 public:
  // The executable: $ZTQ3071_SIM when set, else the one built with the tests.
  static std::string Executable();
  // The executable is there to be started.
  static bool Available();
  // Runs the executable with the arguments to its end; its exit code (-1 when
  // it did not exit), its standard output and error appended to `output`.
  static int Run(const std::vector<std::string>& arguments, std::string* output);

  explicit CSimulatorProcess(const std::vector<std::string>& options = {});
  ~CSimulatorProcess();
  CSimulatorProcess(const CSimulatorProcess&) = delete;
  CSimulatorProcess& operator=(const CSimulatorProcess&) = delete;

  // It said it was listening (it stays so once ended).
  bool Running() const { return m_port != 0; }
  int Port() const { return m_port; }
  // The VXI-11 core channel's port (started with --vxi11 or --vxi11-port; else 0).
  int Vxi11Port() const { return m_vxi11Port; }
  std::string Endpoint() const { return "127.0.0.1:" + std::to_string(m_port); }
  // Its first line of output ("" when it printed none in time).
  const std::string& StartLine() const { return m_startLine; }
  // Ends the process at once (SIGKILL) and reaps it.
  void Kill();
  // Sends a signal without waiting for the end (SIGSTOP, which returns once
  // the process has stopped, and SIGCONT pause and resume it).
  void Signal(int signal);
  // Sends the signal and waits for the end; the exit code, or 128 + the signal
  // that ended it; -1 when it is not running.
  int Terminate(int signal = SIGTERM);

 private:
  int m_pid = -1;
  int m_port = 0;
  int m_vxi11Port = 0;
  std::string m_startLine;
};

// Answers every line "*IDN?" with `identity` and a line feed, on any number of connections.
class CIdentityPeer {
 public:
  explicit CIdentityPeer(std::string identity);
  ~CIdentityPeer();
  std::string Endpoint() const { return "127.0.0.1:" + std::to_string(m_port); }

 private:
  void Run();
  std::string m_identity;
  int m_listen = -1;
  int m_port = 0;
  int m_wake[2] = {-1, -1};
  std::thread m_thread;
};

// A loopback port nothing listens on.
int ClosedPort();

// A temporary directory with a resource table in it; ZTVISA_RESOURCES points
// at it for the lifetime of the object (the previous value comes back after).
class CResourceTable {
 public:
  explicit CResourceTable(const std::vector<std::string>& lines);
  ~CResourceTable();

 private:
  std::string m_dir, m_file, m_previous;
  bool m_hadPrevious = false;
};

// One plain SCPI connection (lines end with a line feed).
class CScpiConnection {
 public:
  explicit CScpiConnection(int port);
  ~CScpiConnection();
  bool Connected() const { return m_fd >= 0; }
  void Send(const std::string& line);
  // Sends a query and returns its answer line without the line feed ("" on time-out).
  std::string Query(const std::string& line, int timeoutMs = 5000);
  // Reads exactly `count` bytes (false on time-out or a closed peer).
  bool ReadExactly(char* buffer, size_t count, int timeoutMs = 10000);

 private:
  int m_fd = -1;
  std::string m_pending;
};
