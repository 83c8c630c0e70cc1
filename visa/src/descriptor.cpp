// Resource descriptor parsing and normalisation.
#include "internal.h"

#include <cctype>

namespace ztvisa {

namespace {

// One row of kPrefixes. The name is the upper-case spelling that ends up in Descriptor::prefix,
// whatever case the input had.
struct Prefix {
    const char *name;
    ViUInt16 intf;
};

// Longest first: "GPIB-VXI" must win over "GPIB".
const Prefix kPrefixes[] = {
    {"GPIB-VXI", VI_INTF_GPIB_VXI}, {"GPIB", VI_INTF_GPIB}, {"VXI", VI_INTF_VXI},
    {"TCPIP", VI_INTF_TCPIP},       {"ASRL", VI_INTF_ASRL}, {"PXI", VI_INTF_PXI},
    {"USB", VI_INTF_USB},
};

const char *const kClasses[] = {"INSTR", "SOCKET", "INTFC", "BACKPLANE", "MEMACC", "SERVANT", "RAW"};

// The cast to unsigned char matters: toupper is undefined for the negative values a plain char can
// hold.
std::string upper(std::string_view s) {
    std::string r(s);
    for (char &c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// Comparing the sizes first is what keeps b[i] within bounds in the loop.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// False for an empty string, so a caller that passes this check can hand the text to std::stoul.
bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Decimal field within [0, max], written back without leading zeros.
bool normaliseDecimal(std::string &field, unsigned long max) {
    // At most nine digits keeps std::stoul from overflowing and throwing. Leading zeros count
    // towards the nine.
    if (!allDigits(field) || field.size() > 9) return false;
    unsigned long v = std::stoul(field);
    if (v > max) return false;
    field = std::to_string(v);
    return true;
}

// Fields hold no blanks, control characters or quotes.
bool plainField(std::string_view s) {
    // An empty field comes from doubled or trailing separators, as in "GPIB0::::5" or
    // "GPIB0::5::".
    if (s.empty()) return false;
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || c == '"' || c == '\\') return false;
    }
    return true;
}

}  // namespace

// Gives one spelling per resource, so names can be compared as strings: "gpib::007" parses to
// board 0 and field "7" and comes out as "GPIB0::7::INSTR".
std::string Descriptor::canonical() const {
    std::string s = prefix + std::to_string(board);
    for (const std::string &f : fields) s += "::" + f;
    s += "::" + rclass;
    return s;
}

std::optional<Descriptor> parseDescriptor(std::string_view text) {
    if (text.empty() || text.size() > kMaxDescriptor) return std::nullopt;

    std::vector<std::string> tokens;
    size_t start = 0;
    // Splits at each "::" and always stores the last piece, even an empty one, so tokens.front()
    // below exists.
    for (;;) {
        size_t sep = text.find("::", start);
        tokens.emplace_back(text.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
        if (sep == std::string_view::npos) break;
        start = sep + 2;
    }

    Descriptor d;
    const std::string &head = tokens.front();
    const Prefix *prefix = nullptr;
    for (const Prefix &p : kPrefixes) {
        size_t n = std::char_traits<char>::length(p.name);
        if (head.size() >= n && iequals(std::string_view(head).substr(0, n), p.name)) {
            prefix = &p;
            break;
        }
    }
    if (!prefix) return std::nullopt;
    d.prefix = prefix->name;
    d.intf = prefix->intf;
    std::string boardText = head.substr(d.prefix.size());
    // Without a number the board stays 0, so "GPIB::5" and "GPIB0::5" are the same resource.
    if (!boardText.empty()) {
        if (!allDigits(boardText) || boardText.size() > 4) return std::nullopt;
        d.board = static_cast<unsigned>(std::stoul(boardText));
    }

    tokens.erase(tokens.begin());
    d.rclass = "INSTR";
    // Only the last token can be a class. If it is none, it stays a field and the class is INSTR,
    // as in "TCPIP0::host::inst0".
    if (!tokens.empty()) {
        for (const char *cls : kClasses) {
            if (iequals(tokens.back(), cls)) {
                d.rclass = cls;
                tokens.pop_back();
                break;
            }
        }
    }
    for (const std::string &t : tokens)
        if (!plainField(t)) return std::nullopt;
    d.fields = std::move(tokens);

    // Interface-specific shape of the INSTR and SOCKET resources.
    if (d.prefix == "GPIB" && d.rclass == "INSTR") {
        // A primary address and an optional secondary one, each from 0 to 30.
        if (d.fields.empty() || d.fields.size() > 2) return std::nullopt;
        for (std::string &f : d.fields)
            if (!normaliseDecimal(f, 30)) return std::nullopt;
    } else if ((d.prefix == "VXI" || d.prefix == "GPIB-VXI") && d.rclass == "INSTR") {
        if (d.fields.size() != 1 || !normaliseDecimal(d.fields[0], 255)) return std::nullopt;
    } else if (d.prefix == "TCPIP") {
        if (d.rclass == "SOCKET") {
            if (d.fields.size() != 2) return std::nullopt;
            // The zero test follows the normalising, so "000" is refused as well as "0".
            if (!normaliseDecimal(d.fields[1], 65535) || d.fields[1] == "0") return std::nullopt;
        } else if (d.rclass == "INSTR") {
            if (d.fields.empty() || d.fields.size() > 2) return std::nullopt;
            // Filling the name in gives the short and the full spelling the same canonical form.
            if (d.fields.size() == 1) d.fields.push_back("inst0");  // VXI-11's default device
        }
        return d;  // host names and device names keep their case
    } else if (d.rclass == "INSTR" && d.fields.empty()) {
        return std::nullopt;
    }
    // Done last, so that names differing only in case have equal canonical forms.
    for (std::string &f : d.fields) f = upper(f);
    return d;
}

}  // namespace ztvisa
