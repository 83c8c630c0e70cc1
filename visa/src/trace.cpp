// The I/O trace: with ZTVISA_TRACE=FILE every write and read is appended to FILE,
//   12:34:56.789 s3 write "*IDN?\n"
//   12:34:56.791 s3 read 17 "ZELTRANIC,Q3071\n"
// one line per operation, written with a single write() so that lines of
// concurrent sessions never interleave.
#include "internal.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/time.h>
#include <unistd.h>

namespace ztvisa {

namespace {

// Guards the descriptor and the path below, and is held for the whole of a line's output.
std::mutex gTraceMutex;
int gTraceFd = -1;
std::string gTracePath;

std::string timestamp() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tm;
    localtime_r(&tv.tv_sec, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03ld", tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<long>(tv.tv_usec / 1000));
    return buf;
}

// Writes one finished line. The descriptor is tested again under the lock because traceConfigure
// may have closed it since the caller's traceEnabled.
void emit(ViObject vi, const std::string &body) {
    std::string line = timestamp() + " s" + std::to_string(vi) + " " + body + "\n";
    std::lock_guard<std::mutex> lock(gTraceMutex);
    if (gTraceFd < 0) return;
    const char *p = line.data();
    size_t left = line.size();
    while (left > 0) {
        // A short write is continued under the same lock, so other threads cannot get in between.
        // On an error the rest of the line is dropped and the I/O call being traced is not
        // affected.
        ssize_t n = ::write(gTraceFd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

// `limit` counts input bytes, not output characters, and one byte can become four characters. The
// bytes 41 0A 00 give A\n\x00. Nothing marks a cut, so callers that care add their own note.
std::string escapeBytes(const unsigned char *data, size_t n, size_t limit) {
    std::string out;
    size_t shown = n < limit ? n : limit;
    out.reserve(shown + 8);
    for (size_t i = 0; i < shown; ++i) {
        unsigned char c = data[i];
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        default:
            if (c >= 0x20 && c < 0x7F) {
                out += static_cast<char>(c);
            } else {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            }
        }
    }
    return out;
}

void traceConfigure(const char *path) {
    std::lock_guard<std::mutex> lock(gTraceMutex);
    std::string wanted = path ? path : "";
    // Nothing to do when this path is already open or tracing stays off. A path that failed to
    // open before is tried again.
    if (wanted == gTracePath && (gTraceFd >= 0 || wanted.empty())) return;
    if (gTraceFd >= 0) ::close(gTraceFd);
    gTraceFd = -1;
    gTracePath = wanted;
    if (wanted.empty()) return;
    gTraceFd = ::open(wanted.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (gTraceFd < 0)
        std::fprintf(stderr, "ztvisa: cannot open trace file %s: %s\n", wanted.c_str(), std::strerror(errno));
}

bool traceEnabled() {
    std::lock_guard<std::mutex> lock(gTraceMutex);
    return gTraceFd >= 0;
}

// For a write `n` is the count that went out, so a failed write shows how far it got. The early
// return saves building the text when tracing is off.
void traceIo(ViObject vi, const char *what, const unsigned char *data, size_t n, bool withCount,
             ViStatus status) {
    if (!traceEnabled()) return;
    constexpr size_t kLimit = 200;
    std::string body = what;
    if (withCount) body += " " + std::to_string(n);
    body += " \"" + escapeBytes(data, n, kLimit) + "\"";
    if (n > kLimit) body += "... (" + std::to_string(n) + " bytes in all)";
    // Only errors are negative; successful completions such as VI_SUCCESS_TERM_CHAR add nothing to
    // the line.
    if (status < 0) {
        const char *name = statusName(status);
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
        body += std::string(" -> ") + (name ? name : "error") + " (" + code + ")";
    }
    emit(vi, body);
}

// Logs events that carry no data, such as open, close and lock.
void traceNote(ViObject vi, const std::string &text) {
    if (!traceEnabled()) return;
    emit(vi, text);
}

}  // namespace ztvisa
