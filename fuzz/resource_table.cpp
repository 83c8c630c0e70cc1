// The stand-in VISA's resource table, read from the input as a table file.
// Properties of every line it accepts: the canonical name fits VI_FIND_BUFLEN,
// parses again to itself, is found by viFindRsrc expressions that match it
// ("?*", and the name itself with every character quoted), and viOpen by that
// name takes this very entry.
#include "check.h"
#include "internal.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <string>

using namespace ztvisa;

namespace {

bool iequal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* quiet = std::fopen("/dev/null", "w");
  static const int fd = memfd_create("resources", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const std::vector<TableEntry> table = loadTable(path.c_str(), quiet);

  const std::optional<Expression> all = Expression::compile("?*");
  for (size_t k = 0; k < table.size(); ++k) {
    const std::string& name = table[k].canonical;
    FUZZ_CHECK(name.size() < VI_FIND_BUFLEN, "%zu characters", name.size());
    const std::optional<Descriptor> again = parseDescriptor(name);
    FUZZ_CHECK(again && again->canonical() == name, "%s does not read back", name.c_str());
    FUZZ_CHECK(all->matches(name), "\"?*\" misses %s", name.c_str());
    std::string quoted;
    for (char c : name) quoted += std::string("\\") + c;
    if (quoted.size() <= kMaxDescriptor) {
      const std::optional<Expression> self = Expression::compile(quoted);
      FUZZ_CHECK(self && self->matches(name), "the quoted name does not find %s", name.c_str());
    }
    // viOpen parses the name and takes the last entry of the same name in any case.
    size_t opened = table.size();
    for (size_t j = 0; j < table.size(); ++j)
      if (iequal(table[j].canonical, again->canonical())) opened = j;
    FUZZ_CHECK(opened == k, "opening %s takes line entry %zu's %s", name.c_str(), opened,
               table[opened].canonical.c_str());
  }
  return 0;
}
