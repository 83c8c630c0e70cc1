/*
 * Turns received bytes into SCPI program units and formats values for the answers. MessageFramer
 * cuts the byte stream into messages and keeps its state between calls, so a message may arrive in
 * pieces. MessageParser then walks one message with the position p_, and its caller takes one unit
 * per call of next() until that returns false. Syntax errors leave the parser as a thrown
 * ScpiError holding a code, for which errorText gives the wording. Values are only read here;
 * units are not applied and headers are not looked up.
 */
#include "scpi.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace ztsim {

std::string_view errorText(int code) {
    switch (code) {
    case 0: return "No error";
    case -100: return "Command error";
    case -101: return "Invalid character";
    case -102: return "Syntax error";
    case -103: return "Invalid separator";
    case -104: return "Data type error";
    case -108: return "Parameter not allowed";
    case -109: return "Missing parameter";
    case -112: return "Program mnemonic too long";
    case -113: return "Undefined header";
    case -114: return "Header suffix out of range";
    case -120: return "Numeric data error";
    case -121: return "Invalid character in number";
    case -123: return "Exponent too large";
    case -124: return "Too many digits";
    case -131: return "Invalid suffix";
    case -134: return "Suffix too long";
    case -138: return "Suffix not allowed";
    case -141: return "Invalid character data";
    case -144: return "Character data too long";
    case -151: return "Invalid string data";
    case -160: return "Block data error";
    case -161: return "Invalid block data";
    case -178: return "Expression data not allowed";
    case -200: return "Execution error";
    case -211: return "Trigger ignored";
    case -212: return "Arm ignored";
    case -213: return "Init ignored";
    case -221: return "Settings conflict";
    case -222: return "Data out of range";
    case -224: return "Illegal parameter value";
    case -225: return "Out of memory";
    case -230: return "Data corrupt or stale";
    case -240: return "Hardware error";
    case -241: return "Hardware missing";
    case -350: return "Queue overflow";
    case -363: return "Input buffer overrun";
    case -410: return "Query INTERRUPTED";
    case -420: return "Query UNTERMINATED";
    default: break;
    }
    // Codes without their own text fall back to their class by hundreds: -150 gives "Command
    // error" and -310 "Device-specific error". Positive codes reach the last line.
    if (code <= -100 && code > -200) return "Command error";
    if (code <= -200 && code > -300) return "Execution error";
    if (code <= -300 && code > -400) return "Device-specific error";
    if (code <= -400 && code > -500) return "Query error";
    return "Device-specific error";
}

// Changes ASCII letters only, whatever the locale; other bytes stay as they are.
std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// The pattern's capitals define the short form: "VOLTage" gives "VOLT" and "ECLTrg0" gives
// "ECLT0". After the lower-case run only digits are kept, and a name without lower-case letters
// comes back whole.
std::string shortForm(std::string_view longForm) {
    std::string r;
    std::size_t i = 0;
    while (i < longForm.size() && !(longForm[i] >= 'a' && longForm[i] <= 'z')) r += longForm[i++];
    while (i < longForm.size() && longForm[i] >= 'a' && longForm[i] <= 'z') ++i;
    // A numeric part after the lower-case letters belongs to both forms ("ECLTrg0").
    while (i < longForm.size()) {
        if (longForm[i] >= '0' && longForm[i] <= '9') r += longForm[i];
        ++i;
    }
    return r;
}

// Only the two exact forms match: "VOLTage" accepts VOLT and VOLTAGE but not VOLTA. The token must
// already be in upper case, as mnemonic() returns it.
bool mnemonicMatches(std::string_view pattern, std::string_view upperToken) {
    return upperToken == upper(pattern) || upperToken == shortForm(pattern);
}

// ---------------------------------------------------------------- parser

namespace {
bool isAlpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
[[noreturn]] void fail(int code) { throw ScpiError{code}; }
// Shared by header mnemonics, character data and suffix units, each of which reports an excess
// with its own code (-112, -144, -134).
constexpr std::size_t kMaxMnemonic = 12;
}  // namespace

void MessageParser::skipWhite() {
    while (!atEnd() && isWhite(peek())) ++p_;
}

// Returns an empty string and consumes nothing when no letter comes next, leaving the choice of
// error to header(). Trailing digits count towards the length limit.
std::string MessageParser::mnemonic() {
    std::string m;
    if (!isAlpha(peek())) return m;
    while (!atEnd() && (isAlpha(peek()) || isDigit(peek()) || peek() == '_')) m += static_cast<char>(s_[p_++]);
    if (m.size() > kMaxMnemonic) fail(-112);
    return upper(m);
}

void MessageParser::header(ProgramUnit& unit) {
    if (peek() == '*') {
        ++p_;
        unit.common = true;
        std::string m = mnemonic();
        if (m.empty()) fail(-102);
        // The star stays part of the name, so a common command cannot be confused with an ordinary
        // mnemonic. It has a single node, and a colon after it fails the check at the end.
        unit.nodes.push_back("*" + m);
    } else {
        if (peek() == ':') {
            unit.absolute = true;
            ++p_;
        }
        for (;;) {
            std::string m = mnemonic();
            // Bytes outside ASCII are reported as invalid characters, anything else as a syntax
            // error. A doubled colon ends up here too, since no mnemonic follows the first one.
            if (m.empty()) fail(peek() >= 0x80 ? -101 : -102);
            unit.nodes.push_back(std::move(m));
            if (peek() != ':') break;
            ++p_;
        }
    }
    if (peek() == '?') {
        unit.query = true;
        ++p_;
    }
    // The header needs a separator behind it: "VOLT,1" is a syntax error, not a header with a
    // parameter.
    if (atEnd() || peek() == ';' || isWhite(peek())) return;
    fail(peek() >= 0x80 ? -101 : -102);
}

// Returns false only when nothing but blanks and semicolons is left. The semicolon ending a unit
// is consumed with it. A throw leaves p_ inside the faulty unit; nothing here skips ahead to the
// next one.
bool MessageParser::next(ProgramUnit& unit) {
    unit = ProgramUnit{};
    for (;;) {
        skipWhite();
        if (atEnd()) return false;
        if (peek() != ';') break;
        ++p_;  // an empty unit is skipped
    }
    header(unit);
    skipWhite();
    if (atEnd()) return true;
    if (peek() == ';') {
        ++p_;
        return true;
    }
    for (;;) {
        unit.params.push_back(parameter());
        skipWhite();
        if (atEnd()) return true;
        if (peek() == ';') {
            ++p_;
            return true;
        }
        // Two parameters with only a blank between them, such as "1 2", arrive here and give -103.
        if (peek() != ',') fail(peek() >= 0x80 ? -101 : -103);
        ++p_;
        skipWhite();
        // A comma promises another parameter, so "1," and "1,,2" are both refused.
        if (atEnd() || peek() == ';' || peek() == ',') fail(-102);
    }
}

Param MessageParser::parameter() {
    const unsigned char c = peek();
    if (c == '"' || c == '\'') return stringData();
    if (c == '#') {
        const unsigned char d = peek(1);
        if (isDigit(d)) return blockData();
        if (d == 'H' || d == 'h' || d == 'Q' || d == 'q' || d == 'B' || d == 'b') return nonDecimal();
        fail(-102);
    }
    if (isDigit(c) || c == '+' || c == '-' || c == '.') return decimal();
    if (isAlpha(c)) {
        Param prm;
        prm.kind = ParamKind::Character;
        while (!atEnd() && (isAlpha(peek()) || isDigit(peek()) || peek() == '_')) prm.text += static_cast<char>(s_[p_++]);
        if (prm.text.size() > kMaxMnemonic) fail(-144);
        prm.text = upper(prm.text);
        return prm;
    }
    if (c == '(') fail(-178);
    fail(c >= 0x80 ? -101 : -102);
}

// Gathers the number without its inner blanks and converts it at the end, because strtod would
// stop at the blank: "1.5 E-3" is collected as "1.5e-3" and gives 0.0015.
Param MessageParser::decimal() {
    std::string num;
    if (peek() == '+' || peek() == '-') num += static_cast<char>(s_[p_++]);
    std::size_t digits = 0;
    // There is no atEnd() test, so this relies on peek() giving a non-digit at the end of the
    // message.
    while (isDigit(peek())) {
        num += static_cast<char>(s_[p_++]);
        ++digits;
    }
    if (peek() == '.') {
        num += static_cast<char>(s_[p_++]);
        while (isDigit(peek())) {
            num += static_cast<char>(s_[p_++]);
            ++digits;
        }
    }
    // Digits on both sides of the point count together, so ".5" and "5." are numbers while "." and
    // "+" are not.
    if (digits == 0) fail(-121);
    if (digits > 255) fail(-124);
    // Exponent, possibly after white space: "1.5 E-3".
    std::size_t q = p_;
    while (q < s_.size() && isWhite(static_cast<unsigned char>(s_[q]))) ++q;
    // q and r look ahead while p_ stays put until a digit confirms the exponent. In "1 EV" the E
    // is therefore left to be read as the start of a unit.
    if (q < s_.size() && (s_[q] == 'e' || s_[q] == 'E')) {
        std::size_t r = q + 1;
        while (r < s_.size() && isWhite(static_cast<unsigned char>(s_[r]))) ++r;
        std::string exp;
        if (r < s_.size() && (s_[r] == '+' || s_[r] == '-')) exp += s_[r++];
        if (r < s_.size() && isDigit(static_cast<unsigned char>(s_[r]))) {
            long value = 0;
            while (r < s_.size() && isDigit(static_cast<unsigned char>(s_[r]))) {
                exp += s_[r];
                // Growth stops once the value reaches a million, so a long run of digits cannot
                // overflow it and still exceeds 32000 below.
                if (value < 1000000) value = value * 10 + (s_[r] - '0');
                ++r;
            }
            if (value > 32000) fail(-123);
            num += 'e';
            num += exp;
            p_ = r;
        } else if (q == p_) {
            fail(-121);  // "1E" or "1E+" with nothing after it
        }
    }
    Param prm;
    prm.kind = ParamKind::Decimal;
    prm.value = std::strtod(num.c_str(), nullptr);
    // Suffix unit, possibly after white space: "10 ns", "200mV".
    q = p_;
    while (q < s_.size() && isWhite(static_cast<unsigned char>(s_[q]))) ++q;
    if (q < s_.size() && isAlpha(static_cast<unsigned char>(s_[q]))) {
        std::size_t r = q;
        while (r < s_.size() && (isAlpha(static_cast<unsigned char>(s_[r])) || s_[r] == '/')) ++r;
        if (r - q > kMaxMnemonic) fail(-134);
        // The unit is stored in upper case and the value is not scaled: "200mV" gives 200 and
        // "MV".
        prm.unit = upper(s_.substr(q, r - q));
        p_ = r;
    }
    const unsigned char c = peek();
    // Catches leftovers such as the 2 in "1V2", where the unit ended at the digit.
    if (!(atEnd() || isWhite(c) || c == ',' || c == ';')) fail(c >= 0x80 ? -101 : -121);
    return prm;
}

Param MessageParser::nonDecimal() {
    ++p_;  // '#'
    const char base = static_cast<char>(upper(std::string(1, static_cast<char>(s_[p_++])))[0]);
    // parameter() has already checked the letter, so whatever is not H or Q is B.
    const unsigned radix = base == 'H' ? 16 : base == 'Q' ? 8 : 2;
    std::uint64_t v = 0;
    std::size_t n = 0;
    for (;;) {
        const unsigned char c = peek();
        unsigned d;
        if (isDigit(c)) d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else break;
        // Hex digits are decoded for every base, so "#B12" and "#QA" are reported as bad digits
        // instead of ending the number early.
        if (d >= radix) fail(-121);
        // Tested before multiplying: up to this bound, v times 16 plus 15 still fits in 64 bits.
        if (v > (UINT64_MAX >> 4)) fail(-120);
        v = v * radix + d;
        ++p_;
        ++n;
    }
    if (n == 0) fail(-121);
    const unsigned char c = peek();
    if (!(atEnd() || isWhite(c) || c == ',' || c == ';')) fail(-121);
    Param prm;
    prm.kind = ParamKind::Decimal;
    // A double holds integers exactly up to 2^53; larger values are rounded.
    prm.value = static_cast<double>(v);
    return prm;
}

// The opening quote decides which one closes the string, so the other kind is plain text inside
// it. A doubled quote stands for one: 'it''s' gives it's. Unlike character data, the case is kept.
Param MessageParser::stringData() {
    const char q = static_cast<char>(s_[p_++]);
    Param prm;
    prm.kind = ParamKind::String;
    for (;;) {
        if (atEnd()) fail(-151);
        const char c = static_cast<char>(s_[p_]);
        if (c == q) {
            if (p_ + 1 < s_.size() && s_[p_ + 1] == q) {
                prm.text += q;
                p_ += 2;
                continue;
            }
            ++p_;
            break;
        }
        prm.text += c;
        ++p_;
    }
    return prm;
}

// The digit after '#' says how many digits the length has: "#13ABC" has a one-digit length of 3
// and the data ABC. The data is copied unread, so semicolons and quotes in it have no meaning.
Param MessageParser::blockData() {
    ++p_;  // '#'
    const int d = s_[p_++] - '0';
    Param prm;
    prm.kind = ParamKind::Block;
    if (d == 0) {  // indefinite length: the rest of the message
        prm.text = std::string(s_.substr(p_));
        p_ = s_.size();
        return prm;
    }
    std::uint64_t len = 0;
    for (int i = 0; i < d; ++i) {
        if (!isDigit(peek())) fail(-161);
        // At most nine digits are read, so len stays below 1,000,000,000 and cannot overflow.
        len = len * 10 + (s_[p_++] - '0');
    }
    // Compared with the bytes that remain, so a block that claims more than the message holds is
    // refused before the copy.
    if (len > s_.size() - p_) fail(-161);
    prm.text = std::string(s_.substr(p_, static_cast<std::size_t>(len)));
    p_ += static_cast<std::size_t>(len);
    return prm;
}

// ---------------------------------------------------------------- framer

void MessageFramer::feed(const char* data, std::size_t n, const std::function<void(std::string&&)>& onMessage,
                         const std::function<void()>& onOverrun) {
    // One call may complete several messages or none; onMessage runs inside the loop, before the
    // following byte is looked at.
    for (std::size_t i = 0; i < n; ++i) {
        const char c = data[i];
        // The rest of an overlong message is dropped up to the next line feed. Quotes and blocks
        // are not tracked meanwhile, so a line feed within block data ends the dropping too.
        if (discarding_) {
            if (c == '\n') {
                discarding_ = false;
                state_ = State::Text;
            }
            continue;
        }
        // Inside a block of known length a line feed is data. Inside quotes it still ends the
        // message, so an unclosed string cannot swallow the messages after it. The line feed
        // itself is not passed on.
        if (c == '\n' && state_ != State::BlockData) {
            std::string msg;
            msg.swap(buf_);
            state_ = State::Text;
            onMessage(std::move(msg));
            continue;
        }
        buf_ += c;
        switch (state_) {
        case State::Text:
            if (c == '"' || c == '\'') {
                state_ = State::Quote;
                quote_ = c;
            } else if (c == '#') {
                state_ = State::Hash;
            }
            break;
        case State::Quote:
            // A doubled quote needs no case of its own: the first closes the string and the second
            // opens it again at once.
            if (c == quote_) state_ = State::Text;
            break;
        case State::Hash:
            // "#0" goes back to plain text, so a block of indefinite length ends at the next line
            // feed.
            if (c >= '1' && c <= '9') {
                digitsLeft_ = c - '0';
                blockLeft_ = 0;
                state_ = State::BlockDigits;
            } else if (c == '"' || c == '\'') {
                state_ = State::Quote;
                quote_ = c;
            } else {
                state_ = State::Text;
            }
            break;
        case State::BlockDigits:
            if (c >= '0' && c <= '9') {
                // Once past limit_ the count stops growing; it is already large enough for the
                // overrun check to strike before the block ends.
                if (blockLeft_ <= limit_) blockLeft_ = blockLeft_ * 10 + static_cast<unsigned>(c - '0');
                // A zero length must skip BlockData, where the decrement would run before the test
                // for zero.
                if (--digitsLeft_ == 0) state_ = blockLeft_ > 0 ? State::BlockData : State::Text;
            } else {
                state_ = State::Text;
            }
            break;
        case State::BlockData:
            if (--blockLeft_ == 0) state_ = State::Text;
            break;
        }
        // Checked after the byte is stored, so a message of exactly limit_ bytes still passes.
        if (buf_.size() > limit_) {
            buf_.clear();
            buf_.shrink_to_fit();
            state_ = State::Text;
            // A line feed can be the overrunning byte only as block data; it then counts as the
            // end, and the next byte starts a new message.
            discarding_ = c != '\n';
            onOverrun();
        }
    }
}

// Delivers an unterminated rest as a message, but not the remains of an overrun, and resets the
// state so that the framer can be used again.
void MessageFramer::end(const std::function<void(std::string&&)>& onMessage) {
    const bool pending = !buf_.empty() && !discarding_;
    discarding_ = false;
    state_ = State::Text;
    if (!pending) return;
    std::string msg;
    msg.swap(buf_);
    onMessage(std::move(msg));
}

// ---------------------------------------------------------------- formatting

std::string formatReal(double v) {
    // SCPI has no text for these values and uses fixed numbers instead: 9.91E+37 for not-a-number
    // and 9.9E+37 for infinity.
    if (std::isnan(v)) return "9.91E+37";
    if (std::isinf(v)) return v > 0 ? "9.9E+37" : "-9.9E+37";
    char buf[64];
    // Without a precision, to_chars writes the shortest digits that read back as the same double,
    // so 0.05 becomes 5E-02.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, res.ptr);
    for (char& c : s)
        if (c == 'e') c = 'E';
    return s;
}

// A length of 1048576 gives "#71048576". The digit count has room for one character, so the length
// must stay below 1,000,000,000.
std::string blockHeader(std::size_t length) {
    const std::string len = std::to_string(length);
    return "#" + std::to_string(len.size()) + len;
}

std::string formatBlock(std::string_view bytes) { return blockHeader(bytes.size()).append(bytes); }

std::string quoteString(std::string_view s) {
    std::string r = "\"";
    for (char c : s) {
        // Doubling the quote is the counterpart of what stringData() undoes.
        if (c == '"') r += '"';
        r += c;
    }
    r += '"';
    return r;
}

}  // namespace ztsim
