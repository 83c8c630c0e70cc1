// The resource table: descriptors that stand for socket endpoints.
//
//   <descriptor> <host>:<port> [intf=<n>] [manf=<n>] [model=<n>] [slot=<n>] [la=<n>]
//
// '#' starts a comment, blank lines are ignored, numbers are decimal or 0x-hex.
#include "internal.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

namespace ztvisa {

namespace {

// Splits at runs of white space and returns views into `line`, so the text behind it must outlive
// the result. A carriage return counts as white space, which lets files with CRLF line ends parse.
// A blank line gives an empty vector.
std::vector<std::string_view> splitBlanks(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Makes a piece of the table printable for a message: control bytes are escaped and at most 40
// input bytes are shown.
std::string quoted(std::string_view token) {
    return "\"" + escapeBytes(reinterpret_cast<const unsigned char *>(token.data()), token.size(), 40) + "\"";
}

std::string upperKey(std::string_view s) {
    std::string r(s);
    for (char &c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

std::string lowerKey(std::string_view s) {
    std::string r(s);
    for (char &c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

}  // namespace

// Accepts digits only, with no sign or blanks. "0x1F" gives 31, "010" is decimal 10, and a bare
// "0x" fails because the prefix needs a digit after it to count.
std::optional<unsigned long> parseNumber(std::string_view text, unsigned long max) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text.size() > 10) return std::nullopt;
    unsigned long v = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        v = v * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
        // Checked after each digit, so `v` is at most `max` before the next multiplication. With
        // the limits used in this file, up to 65535, the product cannot overflow.
        if (v > max) return std::nullopt;
    }
    return v;
}

// Turns one line, already stripped of its comment, into an entry. On failure it returns nothing
// and leaves the reason in `why`, which loadTable prints with the line number.
std::optional<TableEntry> parseTableLine(std::string_view line, std::string &why) {
    std::vector<std::string_view> tokens = splitBlanks(line);
    if (tokens.size() < 2) {
        why = tokens.empty() ? "empty entry" : "missing endpoint after " + quoted(tokens[0]);
        return std::nullopt;
    }

    TableEntry e;
    std::optional<Descriptor> d = parseDescriptor(tokens[0]);
    if (!d) {
        why = "bad resource descriptor " + quoted(tokens[0]);
        return std::nullopt;
    }
    e.desc = *d;
    e.canonical = d->canonical();
    // The interface type follows from the descriptor unless an intf= attribute below replaces it.
    e.intf = d->intf;
    // viFindRsrc gives the canonical name back, and viOpen must take it again.
    if (e.canonical.size() > kMaxDescriptor) {
        why = "resource name " + quoted(e.canonical) + " is longer than " + std::to_string(kMaxDescriptor) + " characters";
        return std::nullopt;
    }
    if (std::optional<Descriptor> again = parseDescriptor(e.canonical); !again || again->canonical() != e.canonical) {
        why = "resource name " + quoted(e.canonical) + " does not read back as itself";
        return std::nullopt;
    }

    std::string_view endpoint = tokens[1];
    if (isVxi11Endpoint(endpoint)) {
        if (!parseVxi11Endpoint(endpoint, e, why)) return std::nullopt;
    } else {
    // The last colon separates the port, because an IPv6 host has colons of its own: "[::1]:5025"
    // splits at index 5 into "[::1]" and "5025".
    size_t colon = endpoint.rfind(':');
    if (colon == std::string_view::npos || colon == 0) {
        why = "endpoint " + quoted(endpoint) + " is not host:port";
        return std::nullopt;
    }
    std::string_view host = endpoint.substr(0, colon);
    // The brackets only mark where the address ends; getaddrinfo wants "::1" without them.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    std::optional<unsigned long> port = parseNumber(endpoint.substr(colon + 1), 65535);
    // The host must be non-empty and made of these characters; '%' is there for scoped IPv6
    // addresses such as fe80::1%eth0.
    bool plainHost = !host.empty();
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_' && c != ':' && c != '%')
            plainHost = false;
    if (!port || *port == 0 || !plainHost) {
        why = "endpoint " + quoted(endpoint) + " has no valid host and port";
        return std::nullopt;
    }
    e.host = std::string(host);
    e.port = static_cast<uint16_t>(*port);
    }

    // Keys are stored in lower case, so "slot=1 SLOT=2" counts as given twice.
    std::set<std::string> seen;
    for (size_t i = 2; i < tokens.size(); ++i) {
        std::string_view t = tokens[i];
        size_t eq = t.find('=');
        // Without an '=' this takes the whole token, which the next test then refuses.
        std::string key = lowerKey(t.substr(0, eq));
        if (eq == std::string_view::npos) {
            why = "attribute " + quoted(t) + " is not key=value";
            return std::nullopt;
        }
        if (!seen.insert(key).second) {
            why = "attribute " + quoted(key) + " given twice";
            return std::nullopt;
        }
        std::string_view value = t.substr(eq + 1);
        // The limit is chosen per key so that the casts below cannot lose bits: 0x7FFF is the
        // largest value of a signed 16-bit field, 0xFFFF of an unsigned one.
        unsigned long max;
        if (key == "intf") max = VI_INTF_USB;
        else if (key == "manf" || key == "model") max = 0xFFFF;
        else if (key == "slot" || key == "la") max = 0x7FFF;
        else {
            why = "unknown attribute " + quoted(key);
            return std::nullopt;
        }
        std::optional<unsigned long> v = parseNumber(value, max);
        // An empty value, as in "slot=", ends here too, since parseNumber refuses empty text. For
        // intf zero is refused as well.
        if (!v || (key == "intf" && *v == 0)) {
            why = "bad number " + quoted(value) + " for " + key;
            return std::nullopt;
        }
        if (key == "intf") e.intf = static_cast<ViUInt16>(*v);
        else if (key == "manf") e.manf = static_cast<ViUInt16>(*v);
        else if (key == "model") e.model = static_cast<ViUInt16>(*v);
        else if (key == "slot") e.slot = static_cast<ViInt16>(*v);
        else e.la = static_cast<ViInt16>(*v);
    }
    return e;
}

namespace {

// A table is a short text file. Reading stops after this many bytes, and a file
// that is not a regular one (a pipe, a device) is read for this long in all
// before the rest is given up: neither /dev/zero, nor a FIFO without a writer,
// nor one that trickles can hold up viOpenDefaultRM.
constexpr size_t kMaxTableBytes = 1 << 20;
// Counted anew for each wait, so a slow writer that keeps sending is read to its end or to the
// size limit.
constexpr int kTableWaitMs = 2000;

// Reads at most kMaxTableBytes of the file into text; false with errno set when
// it cannot be opened or read. `cut` tells why the rest was not read, if it was not.
bool readTable(const char *path, std::string &text, std::string &cut) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buf[65536];
    const Deadline deadline(kTableWaitMs);
    for (;;) {
        if (!regular && deadline.pollMs() == 0) {
            cut = "not read to its end within " + std::to_string(kTableWaitMs / 1000) + " s";
            break;
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, std::min(static_cast<size_t>(n), kMaxTableBytes + 1 - text.size()));
            if (text.size() > kMaxTableBytes) {
                text.resize(kMaxTableBytes);
                cut = "longer than " + std::to_string(kMaxTableBytes) + " bytes";
                break;
            }
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (errno == EAGAIN && !regular) {
            pollfd p{fd, POLLIN, 0};
            const int r = ::poll(&p, 1, deadline.pollMs());
            if (r != 0) continue;  // data, an interruption, or the deadline checked above
            cut = "not read to its end within " + std::to_string(kTableWaitMs / 1000) + " s";
            break;
        }
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    ::close(fd);
    return true;
}

}  // namespace

// Builds the table from the good lines, in file order. A null or empty path means no table. Bad
// lines and an unreadable file are reported to `err` but are no failure for the caller.
std::vector<TableEntry> loadTable(const char *path, FILE *err) {
    std::vector<TableEntry> table;
    if (!path || !*path) return table;
    std::string text, cut;
    if (!readTable(path, text, cut)) {
        std::fprintf(err, "ztvisa: cannot read resource table %s: %s\n", path, std::strerror(errno));
        return table;
    }
    unsigned lineNo = 1;
    if (!cut.empty()) {
        // The last line read may be a piece of a longer one: it goes with the rest.
        const size_t lastFeed = text.rfind('\n');
        // With "a\nbc" read so far, "bc" is dropped and "a\n" stays. Without a line feed nothing
        // is kept.
        text.resize(lastFeed == std::string::npos ? 0 : lastFeed + 1);
    }
    std::set<std::string> names;
    size_t pos = 0;
    for (; pos < text.size(); ++lineNo) {
        size_t feed = text.find('\n', pos);
        // The last line may lack its line feed; `pos` then moves past the end and the loop stops.
        if (feed == std::string::npos) feed = text.size();
        std::string_view view(text.data() + pos, feed - pos);
        pos = feed + 1;
        size_t hash = view.find('#');
        // The comment is cut before splitting, so a '#' inside a token also ends the line there.
        if (hash != std::string_view::npos) view = view.substr(0, hash);
        if (splitBlanks(view).empty()) continue;
        std::string why;
        std::optional<TableEntry> e = parseTableLine(view, why);
        // viOpen looks names up in any case: two that differ only in case are one.
        if (e && !names.insert(upperKey(e->canonical)).second) {
            why = "resource " + e->canonical + " listed before";
            // Dropping the entry sends a duplicate through the same report as a line that did not
            // parse; the first listing stays.
            e.reset();
        }
        if (!e) {
            std::fprintf(err, "ztvisa: %s:%u: %s; line skipped\n", path, lineNo, why.c_str());
            continue;
        }
        table.push_back(std::move(*e));
    }
    // By now `lineNo` is one past the last complete line, so the message names the first line that
    // was not taken.
    if (!cut.empty())
        std::fprintf(err, "ztvisa: %s:%u: resource table %s; the rest is not read\n", path, lineNo, cut.c_str());
    return table;
}

}  // namespace ztvisa
