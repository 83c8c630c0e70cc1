// A temporary folder holding one file, made read-only for the lifetime of the
// object. Root writes into read-only folders regardless, so for root the
// calling thread also gives up its file-permission override meanwhile.
#pragma once

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class CReadOnlyFolder {
 public:
  // Creates the folder with `name` in it holding `contents`.
  CReadOnlyFolder(const std::string& name, const std::string& contents) {
    char pattern[] = "/tmp/sfp-readonly-XXXXXX";
    if (mkdtemp(pattern)) m_dir = pattern;
    m_file = m_dir + "/" + name;
    std::ofstream(m_file, std::ios::binary) << contents;
    chmod(m_dir.c_str(), 0555);
    m_header.version = _LINUX_CAPABILITY_VERSION_3;
    m_header.pid = 0;
    if (geteuid() == 0 && syscall(SYS_capget, &m_header, m_saved) == 0) {
      __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
      reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
      m_dropped = syscall(SYS_capset, &m_header, reduced) == 0;
    }
  }
  ~CReadOnlyFolder() {
    if (m_dropped) syscall(SYS_capset, &m_header, m_saved);
    chmod(m_dir.c_str(), 0755);
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }
  CReadOnlyFolder(const CReadOnlyFolder&) = delete;
  CReadOnlyFolder& operator=(const CReadOnlyFolder&) = delete;

  const std::string& Dir() const { return m_dir; }
  const std::string& File() const { return m_file; }
  // The file's bytes now.
  std::string Contents() const {
    std::ifstream in(m_file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Entries of the folder besides "." and "..".
  int Entries() const {
    std::error_code ignored;
    int n = 0;
    for (auto it = std::filesystem::directory_iterator(m_dir, ignored); it != std::filesystem::directory_iterator();
         ++it)
      ++n;
    return n;
  }

 private:
  std::string m_dir, m_file;
  __user_cap_header_struct m_header{};
  __user_cap_data_struct m_saved[2]{};
  bool m_dropped = false;
};
