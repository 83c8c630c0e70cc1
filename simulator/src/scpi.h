// SCPI / IEEE 488.2 message handling: framing a byte stream into program
// messages, parsing program messages into units, and formatting responses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ztsim {

// Thrown by the parser and by command handlers; the code is a SCPI error number.
struct ScpiError {
    int code;
};

// Standard text of a SCPI error number ("No error" for 0).
std::string_view errorText(int code);

// Command errors (-100 to -199) end the program message they occur in.
inline bool isCommandError(int code) { return code <= -100 && code >= -199; }

enum class ParamKind { Decimal, Character, String, Block };

struct Param {
    ParamKind kind = ParamKind::Decimal;
    double value = 0.0;  // Decimal (also the non-decimal #H/#Q/#B forms)
    std::string unit;    // Decimal: suffix unit in upper case, empty if none
    std::string text;    // Character: upper case; String: content; Block: bytes
};

struct ProgramUnit {
    bool common = false;    // *XXX
    bool absolute = false;  // header began with ':'
    bool query = false;
    std::vector<std::string> nodes;  // header mnemonics in upper case (suffix digits kept)
    std::vector<Param> params;
};

// Parses one program message (the text between two line feeds) unit by unit.
class MessageParser {
public:
    explicit MessageParser(std::string_view message) : s_(message) {}
    // Fills the next unit; false at the end of the message. Throws ScpiError.
    bool next(ProgramUnit& unit);

private:
    bool atEnd() const { return p_ >= s_.size(); }
    unsigned char peek(std::size_t ahead = 0) const {
        return p_ + ahead < s_.size() ? static_cast<unsigned char>(s_[p_ + ahead]) : 0;
    }
    void skipWhite();
    std::string mnemonic();
    void header(ProgramUnit& unit);
    Param parameter();
    Param decimal();
    Param nonDecimal();
    Param stringData();
    Param blockData();

    std::string_view s_;
    std::size_t p_ = 0;
};

// 488.2 white space: every control character except line feed, and the blank.
inline bool isWhite(unsigned char c) { return c <= 0x20 && c != '\n'; }

// Splits a byte stream into program messages at line feeds that lie outside
// definite-length blocks. A message longer than the limit is discarded up to the
// next line feed and reported as an overrun.
class MessageFramer {
public:
    explicit MessageFramer(std::size_t limit) : limit_(limit) {}
    void feed(const char* data, std::size_t n, const std::function<void(std::string&&)>& onMessage,
              const std::function<void()>& onOverrun);
    // Ends the message in progress as a line feed would, also inside a block
    // (a message end signalled outside the bytes, as VXI-11's END flag).
    void end(const std::function<void(std::string&&)>& onMessage);
    bool midMessage() const { return !buf_.empty() || discarding_; }

private:
    enum class State { Text, Quote, Hash, BlockDigits, BlockData };
    std::size_t limit_;
    std::string buf_;
    bool discarding_ = false;
    State state_ = State::Text;
    char quote_ = 0;
    int digitsLeft_ = 0;
    std::uint64_t blockLeft_ = 0;
};

// Response formatting.
std::string formatReal(double v);  // NR3, shortest form that reads back exactly
std::string formatBlock(std::string_view bytes);
std::string blockHeader(std::size_t length);  // "#<d><length>" of a definite-length block
std::string quoteString(std::string_view s);

// Mnemonic matching: "VOLTage" matches "VOLT" or "VOLTAGE" (case-insensitive),
// "ECLTrg0" matches "ECLT0" or "ECLTRG0"; nothing in between.
std::string shortForm(std::string_view longForm);
bool mnemonicMatches(std::string_view pattern, std::string_view upperToken);
std::string upper(std::string_view s);

}  // namespace ztsim
