// VXI-11 endpoints in the resource table: vxi11://host[:port][/device].
#include "internal.h"

#include <cctype>

namespace ztvisa {

namespace {

constexpr std::string_view kScheme = "vxi11://";

// Colons can only arrive here from a bracketed address, since an unbracketed host is cut at its
// first colon; '%' admits a zone, as in fe80::1%eth0.
bool plainHost(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_' && c != ':' && c != '%')
            return false;
    return true;
}

// Device names such as inst0 or a gateway's gpib0,9: printable, no blanks or quotes.
bool plainDevice(std::string_view device) {
    if (device.empty() || device.size() > 64) return false;
    for (char c : device) {
        unsigned char u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up fail as well, and refusing '/' turns down a second slash, because the
        // caller splits only at the first.
        if (u <= 0x20 || u >= 0x7F || c == '"' || c == '\\' || c == '/') return false;
    }
    return true;
}

}  // namespace

// Case is folded on the text alone, so kScheme must stay lower case.
bool isVxi11Endpoint(std::string_view text) {
    if (text.size() < kScheme.size()) return false;
    for (size_t i = 0; i < kScheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != kScheme[i]) return false;
    return true;
}

// The text must already have passed isVxi11Endpoint: the prefix is skipped unchecked, and substr
// throws on a shorter string. On failure only why is written; entry stays as it was.
bool parseVxi11Endpoint(std::string_view text, TableEntry &entry, std::string &why) {
    std::string_view rest = text.substr(kScheme.size());
    std::string_view device = "inst0";
    if (size_t slash = rest.find('/'); slash != std::string_view::npos) {
        // A trailing slash yields an empty device, which is rejected rather than replaced by
        // inst0.
        device = rest.substr(slash + 1);
        rest = rest.substr(0, slash);
    }
    std::string_view host = rest, portText;
    if (!rest.empty() && rest.front() == '[') {
        size_t close = rest.find(']');
        // An empty host marks bad syntax here and below; plainHost then refuses it.
        if (close == std::string_view::npos) host = {};
        else {
            host = rest.substr(1, close - 1);
            std::string_view after = rest.substr(close + 1);
            if (!after.empty() && after.front() == ':') portText = after.substr(1);
            else if (!after.empty()) host = {};
        }
    } else if (size_t colon = rest.find(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        portText = rest.substr(colon + 1);
    }
    std::optional<unsigned long> port = 0;
    // Colons inside brackets are not a port separator: [::1] keeps port 0, while [::1]:1024 passes
    // "1024" to parseNumber.
    if (rest.find(':') != std::string_view::npos && (rest.front() != '[' || !portText.empty()))
        port = parseNumber(portText, 65535);
    if (!plainHost(host) || !port || !plainDevice(device)) {
        why = "VXI-11 endpoint \"" + std::string(text.substr(0, 80)) + "\" is not vxi11://host[:port][/device]";
        return false;
    }
    entry.vxi11 = true;
    entry.host = std::string(host);
    entry.port = static_cast<uint16_t>(*port);
    entry.device = std::string(device);
    return true;
}

}  // namespace ztvisa
