/*
 * Runs an instrument simulator as a child process, answers identity queries from a thread, swaps
 * in a temporary resource table and speaks line-based text over a socket. Listening ports on
 * loopback are chosen by the kernel and learned afterwards: the simulator's from its first output
 * line, the others from the socket itself. A positive m_pid means a child that has not been
 * reaped, and the methods that signal it test that first. TCP may split or join lines, so both
 * socket classes keep unfinished input in a string between reads.
 */
#include "support/live_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef ZTQ3071_SIM_PATH
#define ZTQ3071_SIM_PATH ""  // no simulator in this build
#endif

extern char** environ;

namespace {

// Binds to port 0, so the kernel picks a free port, and reads the choice back with getsockname.
// The caller owns the returned socket; on failure the result is -1 and `port` is left as it was.
int ListenLoopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

// ---------------------------------------------------------------------------

std::string CSimulatorProcess::Executable() {
  // A variable that is set but empty still wins over the built-in path, and Available() then
  // answers false.
  if (const char* env = std::getenv("ZTQ3071_SIM")) return env;
  return ZTQ3071_SIM_PATH;
}

bool CSimulatorProcess::Available() {
  const std::string exe = Executable();
  return !exe.empty() && ::access(exe.c_str(), X_OK) == 0;
}

int CSimulatorProcess::Run(const std::vector<std::string>& arguments, std::string* output) {
  std::vector<std::string> args = {Executable()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  int p[2];
  if (::pipe(p) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, p[1], 1);
  posix_spawn_file_actions_adddup2(&fa, p[1], 2);
  posix_spawn_file_actions_addclose(&fa, p[0]);
  // These pointers lead into the strings of `args`, which must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(p[1]);
  if (rc != 0) {
    ::close(p[0]);
    throw std::runtime_error("cannot start " + args[0]);
  }
  // Read to the end before waitpid: a child whose output fills the pipe would block in its write
  // while the parent waited for its exit.
  char buf[4096];
  for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) output->append(buf, static_cast<size_t>(n));
  ::close(p[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Failure to start shows as Running() being false, not as an exception. A child that cannot
// execute the program exits with 127 and is reaped in the wait loop. The output file loses its
// name at the end, but the child can go on writing to it.
CSimulatorProcess::CSimulatorProcess(const std::vector<std::string>& options) {
  char path[] = "/tmp/road-sim-XXXXXX";
  int out = ::mkstemp(path);
  if (out < 0) return;
  std::string outPath = path;
  std::vector<std::string> args = {Executable(), "--port", "0"};
  args.insert(args.end(), options.begin(), options.end());
  // Made before the fork: the child of a process with threads may not allocate.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  m_pid = ::fork();
  // The kernel kills the child when the thread that forked it ends, so an aborted test leaves no
  // simulator behind.
  if (m_pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(out, 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out);
  // Standard output goes to the file, which never fills up; its first line names the port.
  const std::string key = "ztq3071-sim listening on 127.0.0.1:";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(outPath);
    std::string line;
    // good() is false when getline met the end of the file before a line feed. This rejects a
    // half-written line, where port 5025 could be read as 50.
    if (std::getline(in, line) && in.good()) {
      m_startLine = line;
      // atoi stops at the first non-digit: "...127.0.0.1:5025, VXI-11 on port 1024" gives 5025
      // here and 1024 below.
      if (line.rfind(key, 0) == 0) m_port = std::atoi(line.c_str() + key.size());
      const std::string vxi11Key = ", VXI-11 on port ";
      if (size_t at = line.find(vxi11Key); at != std::string::npos)
        m_vxi11Port = std::atoi(line.c_str() + at + vxi11Key.size());
      break;
    }
    if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
      // Already reaped, so the number may be reused by another process and must not be signalled
      // later.
      m_pid = -1;
      break;
    }
    ::usleep(10000);
  }
  ::unlink(outPath.c_str());
}

CSimulatorProcess::~CSimulatorProcess() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    // Two seconds to leave, then SIGKILL.
    for (int i = 0; i < 200 && m_pid > 0; ++i) {
      if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
        m_pid = -1;
      else
        ::usleep(10000);
    }
  }
  // Does nothing when the loop above has reaped the child.
  Kill();
}

void CSimulatorProcess::Kill() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  m_pid = -1;
}

void CSimulatorProcess::Signal(int signal) {
  if (m_pid <= 0) return;
  ::kill(m_pid, signal);
  // A stop takes effect asynchronously: wait until the process has stopped.
  if (signal == SIGSTOP) ::waitpid(m_pid, nullptr, WUNTRACED);
}

// Waits without a time limit, so the signal has to be one that ends the process.
int CSimulatorProcess::Terminate(int signal) {
  if (m_pid <= 0) return -1;
  ::kill(m_pid, signal);
  int status = 0;
  ::waitpid(m_pid, &status, 0);
  m_pid = -1;
  // For example, SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// ---------------------------------------------------------------------------

CIdentityPeer::CIdentityPeer(std::string identity) : m_identity(std::move(identity)) {
  m_listen = ListenLoopback(m_port);
  if (::pipe2(m_wake, O_CLOEXEC) != 0) m_wake[0] = m_wake[1] = -1;
  // Started last, because Run() uses the listening socket and the wake pipe at once.
  m_thread = std::thread([this] { Run(); });
}

// The byte makes the pipe readable, which ends the poll in Run(). The descriptors are closed only
// after the join, since the thread uses them until then.
CIdentityPeer::~CIdentityPeer() {
  char stop = 'x';
  if (::write(m_wake[1], &stop, 1) < 0) {
  }
  m_thread.join();
  ::close(m_listen);
  ::close(m_wake[0]);
  ::close(m_wake[1]);
}

void CIdentityPeer::Run() {
  std::vector<pollfd> fds = {{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
  // Runs parallel to `fds`: the same index means the same connection. Entries 0 and 1 belong to
  // the pipe and the listener and stay empty.
  std::vector<std::string> pending(2);
  for (;;) {
    if (::poll(fds.data(), fds.size(), 1000) < 0) continue;
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        fds.push_back({client, POLLIN, 0});
        pending.emplace_back();
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      char buffer[512];
      ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds.erase(fds.begin() + static_cast<long>(i));
        pending.erase(pending.begin() + static_cast<long>(i));
        // The next connection has moved into this slot; stepping back makes the loop visit it.
        --i;
        continue;
      }
      pending[i].append(buffer, static_cast<size_t>(n));
      size_t nl;
      // One read may hold several lines or part of one: "*IDN?\n*ID" is answered once and leaves
      // "*ID" for the next read.
      while ((nl = pending[i].find('\n')) != std::string::npos) {
        std::string line = pending[i].substr(0, nl);
        pending[i].erase(0, nl + 1);
        if (line.rfind("*IDN?", 0) == 0) {
          std::string answer = m_identity + "\n";
          ::send(fds[i].fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
      }
    }
  }
  for (size_t i = 2; i < fds.size(); ++i) ::close(fds[i].fd);
}

int ClosedPort() {
  int port = 0;
  int fd = ListenLoopback(port);
  ::close(fd);
  return port;
}

// ---------------------------------------------------------------------------

CResourceTable::CResourceTable(const std::vector<std::string>& lines) {
  char dir[] = "/tmp/road-res-XXXXXX";
  if (::mkdtemp(dir)) m_dir = dir;
  m_file = m_dir + "/resources.txt";
  std::ofstream out(m_file);
  for (const std::string& line : lines) out << line << "\n";
  out.close();
  // Copied before setenv replaces the value. The flag tells a variable that was unset from one
  // that was empty.
  if (const char* previous = std::getenv("ZTVISA_RESOURCES")) {
    m_previous = previous;
    m_hadPrevious = true;
  }
  ::setenv("ZTVISA_RESOURCES", m_file.c_str(), 1);
}

CResourceTable::~CResourceTable() {
  if (m_hadPrevious)
    ::setenv("ZTVISA_RESOURCES", m_previous.c_str(), 1);
  else
    ::unsetenv("ZTVISA_RESOURCES");
  std::error_code ec;
  std::filesystem::remove_all(m_dir, ec);
}

// ---------------------------------------------------------------------------

CScpiConnection::CScpiConnection(int port) {
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

CScpiConnection::~CScpiConnection() {
  if (m_fd >= 0) ::close(m_fd);
}

void CScpiConnection::Send(const std::string& line) {
  std::string text = line + "\n";
  if (m_fd >= 0) ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL);
}

// Looks in m_pending before reading, so answers are handed out in order of arrival, and text after
// the line feed is kept for the next call.
std::string CScpiConnection::Query(const std::string& line, int timeoutMs) {
  Send(line);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t nl = m_pending.find('\n');
    if (nl != std::string::npos) {
      std::string answer = m_pending.substr(0, nl);
      m_pending.erase(0, nl + 1);
      return answer;
    }
    // Recomputed on each pass, so an answer trickling in cannot stretch the total time.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || m_fd < 0) return {};
    pollfd p{m_fd, POLLIN, 0};
    // A signal (SIGCHLD when the simulator is stopped or continued) ends the
    // wait early; it is no answer and no time-out.
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return {};
    char buffer[4096];
    ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    m_pending.append(buffer, static_cast<size_t>(n));
  }
}

// Takes bytes that Query() read past its line feed first. With 4 pending and a count of 10, recv
// is asked for the remaining 6 and never for more. On false, the bytes already received are used
// up.
bool CScpiConnection::ReadExactly(char* buffer, size_t count, int timeoutMs) {
  size_t have = std::min(count, m_pending.size());
  std::memcpy(buffer, m_pending.data(), have);
  m_pending.erase(0, have);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (have < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{m_fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = ::recv(m_fd, buffer + have, count - have, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    have += static_cast<size_t>(n);
  }
  return true;
}
