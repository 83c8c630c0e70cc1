/*
 * Simulates a two-channel digitizer behind a SCPI command set. registerCommands fills a table of
 * header patterns and handlers; find picks the handler for a header, and the handler reads its
 * parameters through Context and changes the settings, the acquisition or the status registers. No
 * thread drives the acquisition: advance moves its phases up to the present clock time, so code
 * that looks at phase, status or readings has to call it first. Readings are generated whole at
 * initiate and become visible as simulated time passes. Errors found by handlers leave as thrown
 * ScpiError codes, or go straight to pushError where an answer must still be given.
 */
#include "instrument.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <thread>

namespace ztsim {

namespace {

// Leaves a handler by exception, so a check placed before an assignment keeps the old setting when
// it refuses a value. Being noreturn, it also lets functions such as feedIndex end without a
// return value.
[[noreturn]] void fail(int code) { throw ScpiError{code}; }

constexpr double kLevelFactor = 0.998943312164;  // arm level limit per volt of range
constexpr double kTolerance = 1e-6;              // relative slack for limits sent as rounded text
constexpr double kPartitionSeconds = 0.005;
constexpr double kSignalLatency = 0.010;         // an external arm or trigger signal "arrives"
constexpr double kMaxAcquisitionSeconds = 1.0;   // simulated sampling time is compressed to this
constexpr double kCalSeconds = 0.3;
constexpr double kSelfTestSeconds = 0.1;
// The largest range with function 0; any other function goes up to kDifferentialMax. Both values
// and kMinRange are ranges that setRange can select, so MIN and MAX name real ranges.
constexpr double kSingleEndedMax = 1.0235;
constexpr double kDifferentialMax = 102.35;
constexpr double kMinRange = 0.10235;

// The position in each of these lists is the value kept in the settings and compared with the
// kTrig, kArm and kRosc constants, so entries must not be reordered or inserted without changing
// those. The eight TTL lines must also stay consecutive, because the claim functions compute a
// line number by subtraction.
const std::vector<std::string> kTrigSources = {
    "BUS", "ECLTrg0", "ECLTrg1", "DECL", "EXTernal1", "EXTernal2", "DEXTernal", "TIMer", "DTIMer",
    "TTLTrg0", "TTLTrg1", "TTLTrg2", "TTLTrg3", "TTLTrg4", "TTLTrg5", "TTLTrg6", "TTLTrg7", "HOLD", "VME"};
const std::vector<std::string> kArmSources = {
    "BUS", "ECLTrg0", "ECLTrg1", "TTLTrg0", "TTLTrg1", "TTLTrg2", "TTLTrg3", "TTLTrg4", "TTLTrg5",
    "TTLTrg6", "TTLTrg7", "EXTernal1", "INTernal1", "INTernal2", "HOLD", "IMMediate"};
const std::vector<std::string> kSlopes = {"POSitive", "NEGative", "EITHer"};
const std::vector<std::string> kRoscSources = {"CLK10", "ECLTrg0", "ECLTrg1", "EXTernal2", "INTernal"};
const std::vector<std::string> kEclFeeds = {"EXTernal", "ROSCillator", "TRIGger"};
const std::vector<std::string> kExtFeeds = {"ARM", "RFTRigger", "ROSCillator", "SWEep:OFFSet:POINts", "TRIGger"};
const std::vector<std::string> kTtlFeeds = {"ARM", "READy"};
const std::vector<std::string> kVmeFeeds = {"MEMory:CHANnel1", "MEMory:CHANnel2", "MEMory:BOTH",
                                            "MEMory:BOTH32", "CONVerter:CHANnel1", "CONVerter:CHANnel2",
                                            "CONVerter:BOTH", "CONVerter:BOTH32"};
// Entries 0 to 2 are memory feeds and 3 to 5 converter feeds. The tests for lbusFeed >= 3
// elsewhere rest on this order.
const std::vector<std::string> kLbusFeeds = {"MEMory:CHANnel1",    "MEMory:CHANnel2",    "MEMory:BOTH",
                                             "CONVerter:CHANnel1", "CONVerter:CHANnel2", "CONVerter:BOTH"};
const std::vector<std::string> kLbusModes = {"OFF", "APPend", "GENerate", "INSert", "PIPeline"};
const std::vector<std::string> kVmeModes = {"OFF", "GENerate"};

// Empty pieces are kept: "A::B" gives three pieces and an empty text gives one empty piece, so the
// result is never empty.
std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> r;
    std::size_t b = 0;
    for (;;) {
        const std::size_t e = s.find(sep, b);
        r.emplace_back(s.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
        if (e == std::string_view::npos) return r;
        b = e + 1;
    }
}

// A quoted feed such as "MEM:BOTH32": every colon-separated piece in short or long form.
int feedIndex(const std::string& text, const std::vector<std::string>& feeds) {
    // The text is folded to upper case before the mnemonics are compared. The piece counts must be
    // equal, so a feed cannot be shortened by leaving a piece out; text that fits no entry ends in
    // -224.
    const std::vector<std::string> got = split(upper(text), ':');
    for (std::size_t i = 0; i < feeds.size(); ++i) {
        const std::vector<std::string> want = split(feeds[i], ':');
        if (want.size() != got.size()) continue;
        bool ok = true;
        for (std::size_t k = 0; k < want.size() && ok; ++k) ok = mnemonicMatches(want[k], got[k]);
        if (ok) return static_cast<int>(i);
    }
    fail(-224);
}

std::string feedAnswer(const std::string& feed) {
    std::string r;
    for (const std::string& piece : split(feed, ':')) {
        if (!r.empty()) r += ':';
        r += shortForm(piece);
    }
    return quoteString(r);
}

// Gives the factor that brings a number with a unit to the base unit: "20 MHZ" is scaled by 1e6. M
// is mega for HZ and OHM but milli for S and V, which is why whole unit names are listed instead
// of parsing a prefix. An empty base marks a parameter that takes no unit (-138); a unit of
// another quantity, or an unknown one, gives -131.
double unitScale(std::string_view base, const std::string& unit) {
    struct U {
        const char* base;
        const char* name;
        double scale;
    };
    static const U table[] = {
        {"S", "S", 1.0},        {"S", "MS", 1e-3},      {"S", "US", 1e-6},       {"S", "NS", 1e-9},
        {"S", "PS", 1e-12},     {"S", "KS", 1e3},       {"V", "V", 1.0},         {"V", "MV", 1e-3},
        {"V", "UV", 1e-6},      {"V", "KV", 1e3},       {"HZ", "HZ", 1.0},       {"HZ", "KHZ", 1e3},
        {"HZ", "MHZ", 1e6},     {"HZ", "MAHZ", 1e6},    {"HZ", "GHZ", 1e9},      {"OHM", "OHM", 1.0},
        {"OHM", "KOHM", 1e3},   {"OHM", "MOHM", 1e6},
    };
    if (base.empty()) fail(-138);
    for (const U& u : table)
        if (base == u.base && unit == u.name) return u.scale;
    fail(-131);
}

// Brings v into lo..hi; values off by rounding of their text are snapped to the bound.
double limited(double v, double lo, double hi) {
    // The bounds must be positive, since the slack is a fraction of the bound itself. With lo =
    // 1e-7 the slack is 1e-13, so 9.9999995e-8 comes back as exactly 1e-7. setTimer relies on this
    // snapping when it compares a timer with the period by ==.
    if (!std::isfinite(v)) fail(-222);
    if (v < lo * (1 - kTolerance) || v > hi * (1 + kTolerance)) fail(-222);
    if (std::fabs(v - lo) <= lo * kTolerance) return lo;
    if (std::fabs(v - hi) <= hi * kTolerance) return hi;
    return v;
}

// The SplitMix64 mixing step: neighbouring inputs give unrelated outputs, and the same input gives
// the same output, so runs with the same seed can be repeated.
std::uint64_t splitmix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

double steadySeconds() {
    using namespace std::chrono;
    // A steady clock is used because phase ends are absolute times on it; a change of the wall
    // clock must not stretch or skip a phase.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// ---------------------------------------------------------------- Context

int Context::suffix(std::size_t i, int lo, int hi) const {
    const int v = i < suffixes_.size() && suffixes_[i] >= 0 ? suffixes_[i] : 1;
    if (v < lo || v > hi) fail(-114);
    return v;
}

// Too few parameters give -109 and too many -108. Handlers with optional parameters look at
// count() afterwards.
void Context::paramCount(std::size_t lo, std::size_t hi) const {
    if (count() < lo) fail(-109);
    if (count() > hi) fail(-108);
}

const Param& Context::param(std::size_t i) const {
    if (i >= count()) fail(-109);
    return unit.params[i];
}

// Takes a number with an optional unit, or one of the words MIN, MAX, DEF, INF, NINF and NAN.
// Numbers are not checked against min and max here; the two only supply the values of the words,
// so each caller has to check the range. INF comes back as 9.9e37, a finite number that passes
// isfinite and is stopped only by an upper bound.
double Context::number(std::size_t i, std::string_view baseUnit, double min, double max, double def) const {
    const Param& p = param(i);
    if (p.kind == ParamKind::Character) {
        if (p.text == "MIN" || p.text == "MINIMUM") return min;
        if (p.text == "MAX" || p.text == "MAXIMUM") return max;
        if (p.text == "DEF" || p.text == "DEFAULT") return def;
        if (p.text == "INF") return 9.9e37;
        if (p.text == "NINF") return -9.9e37;
        if (p.text == "NAN") return 9.91e37;
        fail(-141);
    }
    if (p.kind != ParamKind::Decimal) fail(-104);
    if (p.unit.empty()) return p.value;
    return p.value * unitScale(baseUnit, p.unit);
}

long Context::integer(std::size_t i, double min, double max, double def) const {
    // The empty base unit makes any unit suffix an error (-138). Fractions are allowed and rounded
    // to the nearest integer, so 3.6 reads as 4; NaN and infinity are refused before lround, which
    // has no defined result for them.
    const double v = number(i, "", min, max, def);
    if (!std::isfinite(v) || v < min - 0.5 || v > max + 0.5) fail(-222);
    return std::lround(v);
}

// For queries such as "RANG? MAX", which ask for a bound instead of the present setting. Only MIN
// and MAX are taken: DEF gives -141 and a number -104.
double Context::limit(std::size_t i, double min, double max) const {
    const Param& p = param(i);
    if (p.kind != ParamKind::Character) fail(-104);
    if (p.text == "MIN" || p.text == "MINIMUM") return min;
    if (p.text == "MAX" || p.text == "MAXIMUM") return max;
    fail(-141);
}

bool Context::boolean(std::size_t i) const {
    const Param& p = param(i);
    if (p.kind == ParamKind::Character) {
        if (p.text == "ON") return true;
        if (p.text == "OFF") return false;
        fail(-141);
    }
    if (p.kind != ParamKind::Decimal || !p.unit.empty()) fail(-104);
    return std::fabs(p.value) >= 0.5;  // rounds to nonzero
}

// Returns the position of the first mnemonic that matches, which is the value the settings store.
// Text that is not character data gives -104, an unknown word -141.
int Context::choice(std::size_t i, const std::vector<std::string>& mnemonics) const {
    const Param& p = param(i);
    if (p.kind != ParamKind::Character) fail(-104);
    for (std::size_t k = 0; k < mnemonics.size(); ++k)
        if (mnemonicMatches(mnemonics[k], p.text)) return static_cast<int>(k);
    fail(-141);
}

const std::string& Context::string(std::size_t i) const {
    const Param& p = param(i);
    if (p.kind != ParamKind::String) fail(-104);
    return p.text;
}

// ---------------------------------------------------------------- commands

void Instrument::add(std::string_view pattern, std::function<void(Context&)> set, std::function<void(Context&)> query) {
    // Turns a pattern into nodes: "[SENSe#]:SWEep:POINts" becomes an optional SENSe with a numeric
    // suffix, then SWEep and POINts. The set and query forms are stored as separate commands with
    // the same nodes, and an empty function registers nothing, so a query-only command passes {}
    // for its set form.
    std::vector<Command::Node> nodes;
    for (std::string part : split(pattern, ':')) {
        Command::Node n;
        if (!part.empty() && part.front() == '[') {
            n.optional = true;
            part = part.substr(1, part.size() - 2);
        }
        // Has to follow the removal of the brackets: in "[SENSe#]" the # is the last character
        // only once the closing bracket is gone.
        if (!part.empty() && part.back() == '#') {
            n.suffix = true;
            part.pop_back();
        }
        n.name = part;
        nodes.push_back(n);
    }
    // The nodes are copied here, not moved, because the query form below needs them as well.
    if (set) commands_.push_back(Command{nodes, false, std::move(set)});
    if (query) commands_.push_back(Command{nodes, true, std::move(query)});
}

namespace {
// Matches the header from token ti against the pattern from node pi, by recursion with
// backtracking. An optional node is first tried as present and then as left out. "SENS2:VOLT:RANG"
// on "SENSe#:VOLTage:[DC]:RANGe:[UPPer]" stores suffix 2 for node 0, skips DC because RANG does
// not match it, and skips UPPer at the end. Node names must not be empty, since front() is read.
bool matchNodes(const std::vector<Command::Node>& pat, std::size_t pi, const std::vector<std::string>& tok,
                std::size_t ti, std::vector<int>& sfx) {
    // Both must end together: tokens left over mean that the header is longer than the pattern.
    if (pi == pat.size()) return ti == tok.size();
    const Command::Node& n = pat[pi];
    if (ti < tok.size()) {
        const std::string& t = tok[ti];
        int suffix = -1;
        // Common commands have no short form, so a name starting with * must match exactly. The
        // plain match comes before the suffix is split off, so a name that itself ends in digits
        // is tried whole.
        bool ok = n.name.front() == '*' ? t == n.name : mnemonicMatches(n.name, t);
        if (!ok && n.suffix) {
            std::size_t d = t.size();
            while (d > 0 && t[d - 1] >= '0' && t[d - 1] <= '9') --d;
            // At most six digits are taken, so stoi cannot overflow an int, and d > 0 demands a
            // name before the digits.
            if (d < t.size() && d > 0 && t.size() - d <= 6 && mnemonicMatches(n.name, t.substr(0, d))) {
                ok = true;
                suffix = std::stoi(t.substr(d));
            }
        }
        if (ok) {
            sfx[pi] = suffix;
            if (matchNodes(pat, pi + 1, tok, ti + 1, sfx)) return true;
            // Undoes the suffix of a failed attempt; otherwise the branch that skips this node
            // would report a suffix that was never used.
            sfx[pi] = -1;
        }
    }
    // Reached when the token did not fit here, when the rest failed after it, or when no tokens
    // are left: the match can then go on only if this node may be missing.
    return n.optional && matchNodes(pat, pi + 1, tok, ti, sfx);
}
}  // namespace

// Commands are tried in the order of registration and the first match wins. On success only
// suffixes is written, with one entry per pattern node; on failure only error, with -113. The
// pointer goes into commands_, so it stays valid only as long as no command is added.
const Command* Instrument::find(const std::vector<std::string>& nodes, bool query, std::vector<int>& suffixes,
                                int& error) const {
    for (const Command& c : commands_) {
        if (c.query != query) continue;
        std::vector<int> sfx(c.nodes.size(), -1);
        if (matchNodes(c.nodes, 0, nodes, 0, sfx)) {
            suffixes = std::move(sfx);
            return &c;
        }
    }
    error = -113;
    return nullptr;
}

// ---------------------------------------------------------------- model

Instrument::Instrument(InstrumentOptions opts, std::function<double()> clock)
    : opts_(opts), clock_(clock ? std::move(clock) : std::function<double()>(steadySeconds)) {
    // The handlers keep this, and some of them addresses of single members, so the object has to
    // stay where it was constructed: a copied or moved table would still act on the old
    // instrument.
    registerCommands();
}

void Instrument::shutdown() {
    // The flag is set before the wake-up, so that a command waiting in waitOperationComplete finds
    // it when it looks again and gives up instead of going back to sleep.
    stopping_ = true;
    changed_.notify_all();
}

// Sets the event status bit of the error's class and queues the error. Codes -100 to -199 set 0x20
// (command), -200 to -299 0x10 (execution), -400 to -499 0x04 (query) and everything else 0x08
// (device).
void Instrument::pushError(int code) {
    if (code <= -100 && code > -200) esr_ |= 0x20;
    else if (code <= -200 && code > -300) esr_ |= 0x10;
    else if (code <= -400 && code > -500) esr_ |= 0x04;
    else esr_ |= 0x08;
    // When the queue is full the oldest entries stay and the newest is overwritten with -350,
    // once, so a reader learns that errors were lost after the ones before it. The status bit
    // above is set even for an error that finds no room.
    if (errors_.size() < kErrorQueueSize) {
        errors_.emplace_back(code, std::string(errorText(code)));
    } else if (errors_.back().first != -350) {
        errors_.back() = {-350, std::string(errorText(-350))};
    }
}

// The shortest sample period of the selected reference, in seconds; timers and the arm delay are
// bounded by multiples of it. Sources other than CLK10 and the internal one use the external
// frequency, with a floor of 10 kHz that also rules out a division by zero: 20 MHz gives 5e-8.
double Instrument::referencePeriod() const {
    switch (s_.roscSource) {
    case kRoscClk10: return 1e-07;
    case kRoscInt: return 5e-08;
    default: return 1.0 / std::max(s_.extFreq, 10000.0);
    }
}

// Must be called after the source or frequency is stored, as it works with the new period. Going
// from the internal reference to CLK10 raises a timer of 5e-8 to 1e-7. An arm delay of 0 means no
// delay and is left alone; clamping would turn it into one period.
void Instrument::limitToReference() {
    const double p = referencePeriod();
    for (double& t : s_.timer) t = std::clamp(t, p, p * 4e8);
    if (s_.armDelay > 0) s_.armDelay = std::clamp(s_.armDelay, p, p * 655350.0);
}

// With pre-arm readings the record count is rounded up to a power of two for the memory check: 5
// records take the room of 8, and 65 or more that of 128. Without them the count is used as it is.
long Instrument::effectiveArmCount(long count, long preArm) const {
    if (preArm == 0) return count;
    long e = 1;
    while (e < count && e < 128) e *= 2;
    return count > 64 ? 128 : e;
}

// Callers pass the value about to be set together with the other two as they stand, and store it
// only afterwards, so a refused setting (-221) changes nothing. With pre-arm readings, 5 records
// of 1000 points count as 8000 readings.
void Instrument::checkMemory(long count, long points, long preArm) const {
    if (effectiveArmCount(count, preArm) * points > static_cast<long>(kMemoryReadings)) fail(-221);
}

void Instrument::limitLevels(int ch) {
    const double l = s_.range[ch] * kLevelFactor;
    s_.levelPos[ch] = std::clamp(s_.levelPos[ch], -l, l);
    s_.levelNeg[ch] = std::clamp(s_.levelNeg[ch], -l, l);
}

void Instrument::setRange(int ch, double volts) {
    // Each row holds a threshold and the range chosen for values below it. The threshold lies
    // slightly above its own range, so asking for 1.0235 selects 1.0235 and not the next one. A
    // request of 3 V selects 5.1175; anything from 51.18 up keeps the largest range.
    static const double bounds[][2] = {{0.10236, 0.10235}, {0.20475, 0.2047}, {0.5118, 0.51175},
                                       {1.0236, 1.0235},   {2.0475, 2.047},   {5.118, 5.1175},
                                       {10.236, 10.235},   {20.475, 20.47},   {51.18, 51.175}};
    double r = kDifferentialMax;
    for (const auto& b : bounds)
        if (volts < b[0]) {
            r = b[1];
            break;
        }
    // Function 0 has no range above 1.0235 V, so a larger request is lowered here and not refused.
    if (s_.function[ch] == 0) r = std::min(r, kSingleEndedMax);
    s_.range[ch] = r;
    // Comes last because limitLevels reads the range just stored.
    limitLevels(ch);
}

void Instrument::setTimer(int t, double x) {
    // Only one of the two timers may differ from the reference period p. Setting one above p puts
    // the other at p; setting one to p while the other is also at p moves the other to 2p. With p
    // = 1e-7, timer 1 at 1e-3 forces timer 2 to 1e-7, and timer 1 then set to 1e-7 moves timer 2
    // to 2e-7. The == tests need x to be exactly p at the bound, which limited provides.
    const double p = referencePeriod();
    if (t == 1) {
        s_.timer[0] = x;
        if (x > p) s_.timer[1] = p;
        else if (s_.timer[1] == p) s_.timer[1] = 2 * p;
    } else {
        if (x > p) s_.timer[0] = p;
        else if (s_.timer[0] == p) s_.timer[0] = 2 * p;
        s_.timer[1] = x;
    }
}

// A trigger line used as a source cannot drive the same line as an output.
void Instrument::claimTriggerLine(int trig) {
    if (trig == kTrigEcl0) s_.eclOut[0] = false;
    if (trig == kTrigEcl1) s_.eclOut[1] = false;
    // The two differential sources take over their output lines only while pre-arm readings are
    // set, so this function has to run again when preArm changes.
    if (trig == kTrigDecl && s_.preArm > 0) s_.eclOut = {false, false};
    if (trig == kTrigExt1) s_.extOut = false;
    if (trig == kTrigDext && s_.preArm > 0) s_.extOut = false;
    if (trig >= kTrigTtl0 && trig < kTrigTtl0 + 8) s_.ttlOut[trig - kTrigTtl0] = false;
}

void Instrument::claimArmLine(int arm) {
    if (arm == kArmEcl0) s_.eclOut[0] = false;
    if (arm == kArmEcl1) s_.eclOut[1] = false;
    if (arm >= kArmTtl0 && arm < kArmTtl0 + 8) s_.ttlOut[arm - kArmTtl0] = false;
    if (arm == kArmExt1) s_.extOut = false;
}

// Handlers call this before they look at suffixes or parameters, so model A answers -241 however
// the rest of the command is written.
void Instrument::requireLbus() const {
    if (opts_.modelA) fail(-241);
}

void Instrument::reset() {
    // Runs first, while acq_ still describes the acquisition, so that the count of readings taken
    // so far is settled before anything is reset.
    if (acq_.phase != Phase::Idle) finishAcquisition(now(), true);
    s_ = Settings{};
    // With the battery on, the readings survive the reset. fetchValid is cleared in either case,
    // so afterwards FETCh? reports -230, while FETCh:RECover?, which ignores that flag, can still
    // return them.
    if (!batteryOn_) {
        for (auto& d : memory_.data) d.clear();
        memory_.held = 0;
        ++memoryGeneration_;
    }
    memory_.fetchValid = false;
    formatPacked_ = false;
    byteSwap_ = false;
    hspMode_ = 0;
    calEnd_ = -kInf;
    // A waiting *OPC is dropped before advance below, which would otherwise find nothing pending
    // and set the operation complete bit. The error queue and the status enable registers are not
    // touched by a reset.
    opcArmed_ = false;
    testData_.clear();
    advance();
    changed_.notify_all();
}

// ---------------------------------------------------------------- acquisition

unsigned Instrument::acquisitionBits() const {
    // Each phase shows at most one condition bit. The arm delay, the wait for a trigger and the
    // sampling all count as ready.
    switch (acq_.phase) {
    case Phase::Idle: return 0;
    case Phase::Partition: return kOperPartitioning;
    case Phase::WaitArm: return kOperWaitArm;
    default: return kOperReady;
    }
}

void Instrument::latch(unsigned cal, unsigned acqBits) {
    // Only changes are latched: a bit that rises passes through the positive transition filter,
    // one that falls through the negative one. Going from partitioning to waiting for an arm drops
    // one bit and raises another, and with operNtr_ at 0 only the raised one can be recorded.
    // Event bits are only ever added here; reading the register or *CLS clears them.
    const unsigned prev = lastCal_ | lastAcq_, cur = cal | acqBits;
    operEvent_ |= ((cur & ~prev) & operPtr_) | ((prev & ~cur) & operNtr_);
    lastCal_ = cal;
    lastAcq_ = acqBits;
}

void Instrument::enterPhase(Phase p, double t) {
    // The time t is the moment the phase began, which may lie before now when advance catches up.
    // An end of kInf means that only an event or an abort leaves the phase.
    acq_.phase = p;
    acq_.phaseStart = t;
    switch (p) {
    case Phase::Partition: acq_.phaseEnd = t + kPartitionSeconds; break;
    case Phase::WaitArm: acq_.phaseEnd = t + acq_.armLatency; break;
    case Phase::ArmDelay: acq_.phaseEnd = t + acq_.armDelay; break;
    case Phase::WaitTrigger: acq_.phaseEnd = t + acq_.trigLatency; break;
    case Phase::Sampling: acq_.phaseEnd = t + acq_.recordSeconds; break;
    case Phase::Idle: acq_.phaseEnd = kInf; break;
    }
    // Events that came while memory was being partitioned are served now.
    if (p == Phase::WaitArm && acq_.pendingArm) {
        acq_.pendingArm = false;
        acq_.phaseEnd = t;
    }
    if (p == Phase::WaitTrigger && acq_.pendingTrigger) {
        acq_.pendingTrigger = false;
        acq_.phaseEnd = t;
    }
    // Latched on every entry, so a phase that begins and ends within a single advance still leaves
    // its event bits.
    latch(lastCal_, acquisitionBits());
}

void Instrument::finishAcquisition(double t, bool aborted) {
    // A normal end holds everything. An aborted one keeps the finished records and the sampled
    // share of the current one: with 1000 points per record, stopping halfway through the second
    // gives 1000 + 500 = 1500 readings.
    std::size_t held = static_cast<std::size_t>(acq_.records * acq_.points);
    if (aborted) {
        held = static_cast<std::size_t>(acq_.record * acq_.points);
        if (acq_.phase == Phase::Sampling && acq_.recordSeconds > 0) {
            const double f = std::clamp((t - acq_.phaseStart) / acq_.recordSeconds, 0.0, 1.0);
            held += static_cast<std::size_t>(std::floor(f * static_cast<double>(acq_.points)));
        }
    }
    // The data were generated in full at the start, so held marks how many of them count as taken;
    // it may never exceed what is stored.
    memory_.held = std::min(held, memory_.data[0].size());
    acq_.phase = Phase::Idle;
    acq_.phaseEnd = kInf;
    latch(lastCal_, 0);
    changed_.notify_all();
}

void Instrument::advance() {
    // The clock is read once and every phase that has ended by then is played through in order,
    // which gives the same course whether this is called often or after a long pause. An end of
    // kInf stops the loop.
    const double t = now();
    while (acq_.phase != Phase::Idle && acq_.phaseEnd <= t) {
        // The next phase starts where this one ended, not at the present time, so late calls do
        // not add up to a delay.
        const double at = acq_.phaseEnd;
        switch (acq_.phase) {
        case Phase::Partition: enterPhase(Phase::WaitArm, at); break;
        case Phase::WaitArm: enterPhase(Phase::ArmDelay, at); break;
        case Phase::ArmDelay: enterPhase(Phase::WaitTrigger, at); break;
        case Phase::WaitTrigger: enterPhase(Phase::Sampling, at); break;
        case Phase::Sampling:
            // Memory is partitioned once per acquisition, so further records go back to waiting
            // for an arm.
            if (++acq_.record >= acq_.records) finishAcquisition(at, false);
            else enterPhase(Phase::WaitArm, at);
            break;
        case Phase::Idle: break;
        }
    }
    latch(t < calEnd_ ? kOperCalibrating : 0, acquisitionBits());
    // Follows the phase changes above, so a pending *OPC gets its bit in the same call that finds
    // the work done.
    if (opcArmed_ && !operationPending()) {
        esr_ |= 0x01;
        opcArmed_ = false;
    }
}

unsigned Instrument::operationCondition() {
    advance();
    return lastCal_ | lastAcq_;
}

// Counts what is visible while an acquisition runs: finished records, plus the sampled share of
// the current one. The clock is read again after advance and may have passed the end of the
// record, so the share is clamped to 1.
std::size_t Instrument::readingsHeld() {
    advance();
    if (acq_.phase == Phase::Idle) return memory_.held;
    std::size_t n = static_cast<std::size_t>(acq_.record * acq_.points);
    if (acq_.phase == Phase::Sampling && acq_.recordSeconds > 0) {
        const double f = std::clamp((now() - acq_.phaseStart) / acq_.recordSeconds, 0.0, 1.0);
        n += static_cast<std::size_t>(std::floor(f * static_cast<double>(acq_.points)));
    }
    return std::min(n, memory_.data[0].size());
}

bool Instrument::operationPending() const {
    // A calibration always counts as pending; an acquisition counts only while opcInit_ is set.
    return (opcInit_ && acq_.phase != Phase::Idle) || now() < calEnd_;
}

// Estimates when the pending work ends: the end of the current phase, the later phases of this
// record, then the remaining records. For 3 records waiting for the trigger of the first, that is
// phaseEnd + recordSeconds + 2 * perRecord. The result is infinite if a bus or hold source is
// still to come.
double Instrument::pendingUntil() const {
    double end = now() < calEnd_ ? calEnd_ : now();
    if (opcInit_ && acq_.phase != Phase::Idle) {
        const double perRecord = acq_.armLatency + acq_.armDelay + acq_.trigLatency + acq_.recordSeconds;
        double t = acq_.phaseEnd;
        switch (acq_.phase) {  // the rest of the current record after its current phase
        case Phase::Partition: t += perRecord; break;
        case Phase::WaitArm: t += acq_.armDelay + acq_.trigLatency + acq_.recordSeconds; break;
        case Phase::ArmDelay: t += acq_.trigLatency + acq_.recordSeconds; break;
        case Phase::WaitTrigger: t += acq_.recordSeconds; break;
        default: break;
        }
        const long left = acq_.records - acq_.record - 1;
        // The test for records left also matters for the arithmetic: perRecord may be infinite,
        // and infinity times 0 is NaN.
        if (left > 0) t += perRecord * static_cast<double>(left);
        end = std::max(end, t);
    }
    return end;
}

bool Instrument::waitOperationComplete(std::unique_lock<std::mutex>* lock, double boundSeconds) {
    using namespace std::chrono;
    // The bound runs on the real clock, whereas phases end on the instrument's own, which may be a
    // different one; a clock that stands still therefore cannot hold the caller past the bound.
    const auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(boundSeconds));
    for (;;) {
        advance();
        if (!operationPending()) return true;
        // Without a lock to release nobody else could change the state, so a call with a null lock
        // checks once and does not wait.
        if (!lock || stopping_) return false;
        const double until = pendingUntil();
        // Waiting for a bus or hold event: no end can be foreseen.
        if (!std::isfinite(until)) return false;
        const auto left = deadline - steady_clock::now();
        if (left <= steady_clock::duration::zero()) return false;
        // Half a millisecond is added so that the wake-up falls after the expected end and not
        // just before it. The wait gives up the mutex, so other sessions may trigger, abort or
        // start something meanwhile; everything is worked out afresh on each round.
        const auto need = duration_cast<steady_clock::duration>(duration<double>(std::max(0.0, until - now()) + 0.0005));
        changed_.wait_for(*lock, std::min(left, need));
    }
}

void Instrument::generate() {
    // The key depends only on the seed and the acquisition number: successive acquisitions differ,
    // and a run with the same seed and commands repeats its data.
    const std::uint64_t key = splitmix(opts_.seed * 0x100000001B3ull + acqNumber_);
    RecordLayout layout{acq_.records, acq_.points, s_.preArm, s_.timer[0]};
    std::array<ChannelInput, 2> inputs;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        // The port feeding each channel: its own input single ended, input 3/4
        // differential (1 MOhm).
        const bool differential = s_.function[ch] != 0;
        // Ports count from 0: channel 0 takes port 0 single ended and port 2 differential, channel
        // 1 ports 1 and 3.
        const std::size_t port = differential ? ch + 2 : ch;
        inputs[ch] = {s_.inputOn[port], s_.filter[port], differential ? 1e6 : static_cast<double>(s_.impedance[ch]),
                      s_.range[ch]};
    }
    GenerateSignals(opts_.signals, key, layout, inputs, memory_.data);
    // Tells readingsText that its cached texts are out of date. Whatever changes memory_.data has
    // to do this.
    ++memoryGeneration_;
}

void Instrument::initiate() {
    // An acquisition whose time has run out is ended first, so that it does not cause a -213.
    advance();
    if (acq_.phase != Phase::Idle || now() < calEnd_) fail(-213);
    Acquisition a;
    a.records = s_.armCount;
    a.points = s_.points;
    const double total = static_cast<double>(a.records * a.points) * s_.timer[0];
    // Long acquisitions are compressed: 10 records of 1000 points at 1 ms would take 10 s, so each
    // record gets 0.1 s. The true period still goes to the signal generator and to memory_.timer,
    // so the data and the reported times are not compressed.
    a.recordSeconds = total > kMaxAcquisitionSeconds ? kMaxAcquisitionSeconds / static_cast<double>(a.records)
                                                     : static_cast<double>(a.points) * s_.timer[0];
    // Shared out over the records as well, so that many records do not add up to a long wait: with
    // 200 records a signal takes 5 ms instead of 10.
    const double signal = std::min(kSignalLatency, kMaxAcquisitionSeconds / static_cast<double>(a.records));
    auto armLatency = [&](int src) {
        if (src == kArmImm) return 0.0;
        if (src == kArmBus || src == kArmHold) return kInf;
        return signal;
    };
    // Either source can arm, so the quicker one counts. Immediate gives 0; bus and hold never
    // arrive by themselves, and only if both are of that kind does the phase wait without end.
    a.armLatency = std::min(armLatency(s_.armSource[0]), armLatency(s_.armSource[1]));
    a.trigLatency = s_.trigSource == kTrigTim || s_.trigSource == kTrigDtim         ? 0.0
                    : s_.trigSource == kTrigBus || s_.trigSource == kTrigHold ? kInf
                                                                              : signal;
    a.armDelay = std::min(s_.armDelay, kMaxAcquisitionSeconds / static_cast<double>(a.records));
    // The sources are copied, so changing a setting during the acquisition does not alter which
    // events it accepts.
    a.armSource = s_.armSource;
    a.trigSource = s_.trigSource;
    acq_ = a;
    ++acqNumber_;
    // Comes after the new acqNumber_ and acq_, both of which it reads, and before the first phase,
    // so that the data are in place when readings begin to count.
    generate();
    memory_.held = 0;
    // These describe the data as they were recorded. CALCulate:MAXMin scales with them, so a range
    // or timer changed later does not falsify its answer.
    memory_.points = s_.points;
    memory_.preArm = s_.preArm;
    memory_.timer = s_.timer[0];
    memory_.range = s_.range;
    memory_.fetchValid = true;
    enterPhase(Phase::Partition, now());
    advance();
    changed_.notify_all();
}

void Instrument::abort() {
    // Catches up first, so that an acquisition already past its end counts as complete and not as
    // cut short. The second advance then serves a waiting *OPC.
    advance();
    if (acq_.phase != Phase::Idle) finishAcquisition(now(), true);
    advance();
}

void Instrument::armEvent(bool fromStar) {
    advance();
    // With fromStar the event comes from *TRG, which is accepted only if one arm source is the
    // bus; ARM:IMMediate works with any source. During partitioning the arm is remembered for
    // enterPhase. In later phases it is refused, with -211 for *TRG and -212 for ARM.
    const bool busArm = acq_.armSource[0] == kArmBus || acq_.armSource[1] == kArmBus;
    if (fromStar && !busArm) fail(-211);
    if (acq_.phase == Phase::Partition) {
        acq_.pendingArm = true;
    } else if (acq_.phase == Phase::WaitArm) {
        enterPhase(Phase::ArmDelay, now());
    } else {
        fail(fromStar ? -211 : -212);
    }
    advance();
    changed_.notify_all();
}

void Instrument::triggerEvent(bool fromStar) {
    advance();
    // Same scheme as armEvent: *TRG needs the bus as source, TRIGger:IMMediate does not, and a
    // trigger during partitioning is kept until the trigger phase. While the instrument waits for
    // an arm or runs the arm delay, a trigger gives -211.
    if (fromStar && acq_.trigSource != kTrigBus) fail(-211);
    if (acq_.phase == Phase::Partition) {
        acq_.pendingTrigger = true;
    } else if (acq_.phase == Phase::WaitTrigger) {
        enterPhase(Phase::Sampling, now());
    } else {
        fail(-211);
    }
    advance();
    changed_.notify_all();
}

// ---------------------------------------------------------------- answers

std::shared_ptr<const Instrument::ReadingsText> Instrument::readingsText(int ch) {
    // One text is cached per channel and form: 0 is ASCII, 1 packed with the high byte first, 2
    // packed with the low byte first. It covers all stored readings, including those not yet due,
    // and replyReadings cuts out the part asked for. Answers share the text by pointer, so one
    // still being sent keeps its bytes when the cache is renewed.
    const std::size_t kind = formatPacked_ ? (byteSwap_ ? 2 : 1) : 0;
    CachedText& cached = textCache_[static_cast<std::size_t>(ch - 1)][kind];
    if (cached.text && cached.generation == memoryGeneration_) return cached.text;
    cached.text.reset();  // the old text goes once no answer holds it
    const std::vector<std::int16_t>& d = memory_.data[static_cast<std::size_t>(ch - 1)];
    auto t = std::make_shared<ReadingsText>();
    if (kind != 0) {
        t->bytes.resize(d.size() * 2);
        for (std::size_t i = 0; i < d.size(); ++i) {
            const auto u = static_cast<std::uint16_t>(d[i]);
            const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            t->bytes[2 * i] = kind == 2 ? lo : hi;
            t->bytes[2 * i + 1] = kind == 2 ? hi : lo;
        }
    } else {
        t->ends.resize(d.size());
        // Seven characters are the most one reading takes: "-32768" and a comma.
        t->bytes.reserve(d.size() * 7);
        char digits[8];
        for (std::size_t i = 0; i < d.size(); ++i) {
            if (i) t->bytes += ',';
            const auto r = std::to_chars(digits, digits + sizeof digits, d[i]);
            t->bytes.append(digits, r.ptr);
            // Each entry is the offset just past the reading's last digit, comma excluded.
            // Readings 5, -12 and 7 give "5,-12,7" with ends 1, 5 and 7, so any part can be found
            // without scanning the text.
            t->ends[i] = static_cast<std::uint32_t>(t->bytes.size());
        }
        t->bytes.shrink_to_fit();
    }
    cached = {memoryGeneration_, t};
    return t;
}

// Readings start to start + n of a channel in the format set; the caller has
// checked that they are held.
void Instrument::replyReadings(Context& c, int ch, std::size_t start, std::size_t n) {
    // Has to come first: the index start + n - 1 below needs at least one reading.
    if (n == 0) {
        c.reply(formatPacked_ ? formatBlock("") : "");
        return;
    }
    const std::shared_ptr<const ReadingsText> t = readingsText(ch);
    const std::string_view all(t->bytes);
    std::string_view v;
    if (formatPacked_) {
        v = all.substr(2 * start, 2 * n);
    } else {
        // The part starts one past the end of the reading before it, which skips the comma. For
        // "5,-12,7" with start 1 and n 2 that is offset 1 + 1 = 2 up to 7: "-12,7".
        const std::size_t from = start ? t->ends[start - 1] + 1 : 0;
        v = all.substr(from, t->ends[start + n - 1] - from);
    }
    std::string head = formatPacked_ ? blockHeader(v.size()) : std::string();
    // A small part is copied rather than keeping the whole text alive.
    if (v.size() < all.size() / 4) c.reply(head.append(v));
    else c.reply(std::move(head), t, v);
}

// Builds an answer without the cache, for short lists such as the diagnostic words; readings from
// memory go through replyReadings.
std::string Instrument::readingsAnswer(const std::int16_t* d, std::size_t n) const {
    if (formatPacked_) {
        std::string bytes(n * 2, '\0');
        for (std::size_t i = 0; i < n; ++i) {
            const auto u = static_cast<std::uint16_t>(d[i]);
            const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            bytes[2 * i] = byteSwap_ ? lo : hi;
            bytes[2 * i + 1] = byteSwap_ ? hi : lo;
        }
        return formatBlock(bytes);
    }
    std::string r;
    r.reserve(n * 7);
    for (std::size_t i = 0; i < n; ++i) {
        if (i) r += ',';
        r += std::to_string(d[i]);
    }
    return r;
}

std::string Instrument::wordsAnswer(const std::vector<std::uint16_t>& w) const {
    if (formatPacked_) {
        // The words pass through signed values only to share the packing code, which turns them
        // back into the same 16 bits. The text form below prints them unsigned.
        std::vector<std::int16_t> s(w.begin(), w.end());
        return readingsAnswer(s.data(), s.size());
    }
    std::string r;
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (i) r += ',';
        r += std::to_string(w[i]);
    }
    return r;
}

// The memory controller's record header: reading and record counts packed into
// bits 4 to 14 of their words (see the command reference).
std::vector<std::uint16_t> Instrument::diagnosticWords() {
    // Counts are split over two words. 1000 readings give a high part of 3 and a low part of 232,
    // so w[4] = 48 and w[5] = 3712. The high part is capped at 2047 and the low part takes the
    // rest: 524288 readings would give 2047 and 256. With 300 points per record, 1000 readings
    // count as 4 records, as a partial one is rounded up.
    const std::size_t n = readingsHeld();
    const long points = std::max(1L, memory_.points);
    const std::size_t records = (n + static_cast<std::size_t>(points) - 1) / static_cast<std::size_t>(points);
    const std::size_t readHi = std::min<std::size_t>(n >> 8, 0x7FF), readLo = n - readHi * 256;
    const std::size_t recHi = std::min<std::size_t>(records >> 5, 0x7FF), recLo = records - recHi * 32;
    std::vector<std::uint16_t> w(8, 0);
    w[0] = static_cast<std::uint16_t>((n > 0 ? 1 : 0) | (batteryOn_ ? 2 : 0) | (acq_.phase != Phase::Idle ? 4 : 0));
    w[1] = static_cast<std::uint16_t>(points & 0x7FFF);
    w[2] = static_cast<std::uint16_t>(recHi << 4);
    w[3] = static_cast<std::uint16_t>((recLo & 0x1F) << 4);
    w[4] = static_cast<std::uint16_t>(readHi << 4);
    w[5] = static_cast<std::uint16_t>((readLo & 0x7FF) << 4);
    unsigned sum = 0;
    for (int i = 0; i < 6; ++i) sum += w[i];
    // The sum of the first six words, kept to 15 bits. The last word stays 0.
    w[6] = static_cast<std::uint16_t>(sum & 0x7FFF);
    return w;
}

unsigned Instrument::statusByte() { return serialPoll(false); }

unsigned Instrument::serialPoll(bool messageAvailable) {
    // Builds the status byte from the queue and the registers without clearing any of them. Bit
    // 0x40 sums up the enabled others and is masked out of its own condition. statusByte passes
    // false, so *STB? does not show a waiting message.
    advance();
    unsigned stb = messageAvailable ? 0x10u : 0u;
    if (!errors_.empty()) stb |= 0x04;
    if (quesEvent_ & quesEnable_) stb |= 0x08;
    if (esr_ & ese_) stb |= 0x20;
    if (operEvent_ & operEnable_) stb |= 0x80;
    if (stb & sre_ & ~0x40u) stb |= 0x40;
    return stb;
}

// ---------------------------------------------------------------- the command table

void Instrument::registerCommands() {
    // The handlers outlive this function, so local helpers such as this one are captured by value.
    // Handlers usually check suffix and parameter count first and store last, so a refused command
    // leaves its setting as it was.
    auto boolAnswer = [](bool b) { return std::string(b ? "1" : "0"); };

    // IEEE 488.2 common commands.
    add("*IDN", {}, [this](Context& c) {
        c.paramCount(0, 0);
        c.reply(opts_.modelA ? "ZELTRANIC,Q3071A,0,A.01.00" : "ZELTRANIC,Q3071B,0,A.01.00");
    });
    add("*RST", [this](Context& c) { c.paramCount(0, 0); reset(); });
    add("*CLS", [this](Context& c) {
        c.paramCount(0, 0);
        // Catches up before clearing; changes that have already happened would otherwise be
        // latched by the next advance and reappear after the *CLS.
        advance();
        errors_.clear();
        esr_ = 0;
        operEvent_ = 0;
        quesEvent_ = 0;
        opcArmed_ = false;
    });
    add("*ESE", [this](Context& c) { c.paramCount(1, 1); ese_ = static_cast<unsigned>(c.integer(0, 0, 255, 0)); },
        [this](Context& c) { c.paramCount(0, 0); c.reply(std::to_string(ese_)); });
    add("*ESR", {}, [this](Context& c) {
        c.paramCount(0, 0);
        // Brings in the bit of an *OPC that has completed since the last command, before the
        // register is answered and cleared.
        advance();
        c.reply(std::to_string(esr_));
        esr_ = 0;
    });
    add("*SRE", [this](Context& c) { c.paramCount(1, 1); sre_ = static_cast<unsigned>(c.integer(0, 0, 255, 0)) & ~0x40u; },
        [this](Context& c) { c.paramCount(0, 0); c.reply(std::to_string(sre_)); });
    add("*STB", {}, [this](Context& c) { c.paramCount(0, 0); c.reply(std::to_string(statusByte())); });
    add("*OPC",
        [this](Context& c) {
            c.paramCount(0, 0);
            advance();
            // If work is pending the bit is set later, by the advance that finds it finished; *RST
            // and *CLS cancel it.
            if (operationPending()) opcArmed_ = true;
            else esr_ |= 0x01;
        },
        [this](Context& c) {
            c.paramCount(0, 0);
            // Answers 0 if the work is not finished within 10 s, or at once if it waits for a bus
            // or hold event whose time cannot be foreseen.
            c.reply(waitOperationComplete(c.lock, 10.0) ? "1" : "0");
        });
    add("*WAI", [this](Context& c) { c.paramCount(0, 0); waitOperationComplete(c.lock, 10.0); });
    add("*TST", {}, [this](Context& c) {
        c.paramCount(0, 0);
        if (c.lock) {
            // Other sessions may go on during the sleep. They can start an acquisition meanwhile,
            // so memory is dealt with only after the lock is taken again.
            c.lock->unlock();
            std::this_thread::sleep_for(std::chrono::duration<double>(kSelfTestSeconds));
            c.lock->lock();
        }
        // The memory test overwrites the reading memory.
        abort();
        for (auto& d : memory_.data) d.clear();
        memory_.held = 0;
        ++memoryGeneration_;
        memory_.fetchValid = false;
        c.reply(opts_.failSelfTest ? "12" : "0");
    });
    add("*TRG", [this](Context& c) {
        c.paramCount(0, 0);
        advance();
        // One command serves both events, and the phase decides. While memory is partitioned a bus
        // arm source goes before a bus trigger source, because the arm is needed first.
        const bool busTrig = acq_.trigSource == kTrigBus;
        const bool busArm = acq_.armSource[0] == kArmBus || acq_.armSource[1] == kArmBus;
        if (acq_.phase == Phase::WaitTrigger && busTrig) triggerEvent(true);
        else if ((acq_.phase == Phase::WaitArm || acq_.phase == Phase::Partition) && busArm) armEvent(true);
        else if (acq_.phase == Phase::Partition && busTrig) triggerEvent(true);
        else fail(-211);
    });
    add("*OPT", {}, [](Context& c) { c.paramCount(0, 0); c.reply("0"); });

    // System.
    add("SYSTem:ERRor:[NEXT]", {}, [this](Context& c) {
        c.paramCount(0, 0);
        if (errors_.empty()) {
            c.reply("0,\"No error\"");
            return;
        }
        auto e = errors_.front();
        errors_.pop_front();
        c.reply(std::to_string(e.first) + "," + quoteString(e.second));
    });
    add("SYSTem:ERRor:COUNt", {}, [this](Context& c) { c.paramCount(0, 0); c.reply(std::to_string(errors_.size())); });
    add("SYSTem:VERSion", {}, [](Context& c) { c.paramCount(0, 0); c.reply("1999.0"); });

    // Status registers.
    auto reg = [this](std::string_view base, unsigned& event, unsigned& enable, unsigned& ptr, unsigned& ntr,
                      std::function<unsigned()> cond) {
        // The parameters event, enable, ptr and ntr are references to members, so the handlers may
        // keep them by reference or address after this helper returns. Reading the event register
        // clears it; the other registers are only read or set.
        const std::string b(base);
        add(b + ":[EVENt]", {}, [this, &event](Context& c) {
            c.paramCount(0, 0);
            advance();
            c.reply(std::to_string(event));
            event = 0;
        });
        add(b + ":CONDition", {}, [cond](Context& c) { c.paramCount(0, 0); c.reply(std::to_string(cond())); });
        for (auto [name, r] : {std::pair<const char*, unsigned*>{":ENABle", &enable}, {":PTRansition", &ptr},
                               {":NTRansition", &ntr}}) {
            // A copy, because a name from a structured binding cannot be captured by a lambda
            // before C++20.
            unsigned* target = r;
            add(b + name, [target](Context& c) { c.paramCount(1, 1); *target = static_cast<unsigned>(c.integer(0, 0, 65535, 0)); },
                [target](Context& c) { c.paramCount(0, 0); c.reply(std::to_string(*target)); });
        }
    };
    reg("STATus:OPERation", operEvent_, operEnable_, operPtr_, operNtr_, [this] { return operationCondition(); });
    reg("STATus:QUEStionable", quesEvent_, quesEnable_, quesPtr_, quesNtr_, [this] { return quesCond_; });
    add("STATus:PRESet", [this](Context& c) {
        c.paramCount(0, 0);
        operEnable_ = quesEnable_ = 0;
        operPtr_ = quesPtr_ = 0xFFFF;
        operNtr_ = quesNtr_ = 0;
    });
    add("STATus:OPC:INITiate", [this](Context& c) { c.paramCount(1, 1); opcInit_ = c.boolean(0); },
        [this, boolAnswer](Context& c) { c.paramCount(0, 0); c.reply(boolAnswer(opcInit_)); });

    // Channels.
    auto maxRange = [this](int ch) { return s_.function[ch] ? kDifferentialMax : kSingleEndedMax; };
    add("SENSe#:VOLTage:[DC]:RANGe:[UPPer]",
        [this, maxRange](Context& c) {
            const int ch = c.suffix(0, 1, 2) - 1;
            c.paramCount(1, 1);
            // MAX follows the present function. A number up to 1e6 is accepted even above the
            // largest range, and setRange chooses what fits: 3 V on a single-ended channel sets
            // 1.0235.
            const double v = c.number(0, "V", kMinRange, maxRange(ch), kSingleEndedMax);
            if (!std::isfinite(v) || v < 0 || v > 1e6) fail(-222);
            setRange(ch, v);
        },
        [this, maxRange](Context& c) {
            const int ch = c.suffix(0, 1, 2) - 1;
            c.paramCount(0, 1);
            c.reply(formatReal(c.count() ? c.limit(0, kMinRange, maxRange(ch)) : s_.range[ch]));
        });
    add("SENSe#:FUNCtion",
        [this](Context& c) {
            const int ch = c.suffix(0, 1, 2) - 1;
            c.paramCount(1, 1);
            const std::string f = upper(c.string(0));
            std::string digits;
            // The long form is tested first, since "VOLT" is also the start of "VOLTAGE" and would
            // leave "AGE" before the digit.
            if (f.rfind("VOLTAGE", 0) == 0) digits = f.substr(7);
            else if (f.rfind("VOLT", 0) == 0) digits = f.substr(4);
            else fail(-224);
            if (digits.size() != 1) fail(-224);
            const int port = digits[0] - '0';
            // Channel 1 can take ports 1 and 3, channel 2 ports 2 and 4; a character other than
            // those fits neither test and gives -224.
            if (port == ch + 1) s_.function[ch] = 0;
            else if (port == ch + 3) s_.function[ch] = 1;
            else fail(-224);
            // Going back to single ended may leave a range that exists only for differential
            // inputs, so the range is lowered, and the arm levels with it.
            if (s_.function[ch] == 0 && s_.range[ch] > kSingleEndedMax) {
                s_.range[ch] = kSingleEndedMax;
                limitLevels(ch);
            }
        },
        [this](Context& c) {
            const int ch = c.suffix(0, 1, 2) - 1;
            c.paramCount(0, 0);
            // Rebuilds the port number from channel and function: channel 2 differential gives 1 +
            // 1 + 2 = 4, "VOLT4".
            c.reply(quoteString("VOLT" + std::to_string(ch + 1 + 2 * s_.function[ch])));
        });
    add("[SENSe#]:SWEep:POINts",
        [this](Context& c) {
            c.suffix(0, 1, 2);
            c.paramCount(1, 1);
            const long n = c.integer(0, 1, static_cast<double>(kMemoryReadings), 1);
            // A record has either 1 point or at least 7, and with pre-arm readings at least 7 more
            // than those.
            if (n > 1 && n < 7) fail(-222);
            if (s_.preArm > 0 && n < s_.preArm + 7) fail(-221);
            checkMemory(s_.armCount, n, s_.preArm);
            s_.points = n;
        },
        [this](Context& c) { c.suffix(0, 1, 2); c.paramCount(0, 0); c.reply(std::to_string(s_.points)); });
    add("[SENSe#]:SWEep:OFFSet:POINts",
        [this](Context& c) {
            c.suffix(0, 1, 2);
            c.paramCount(1, 1);
            // The command takes the offset as zero or negative, while preArm holds the positive
            // count: -100 is kept as 100, and the query turns the sign round again.
            const long n = -c.integer(0, -65535, 0, 0);
            if (n == 1 || n == 2) fail(-222);
            if (n > 0) {
                // The commands for arm count, arm delay, points and local bus feed make the
                // matching checks against preArm, so a conflict is refused whichever setting comes
                // last. A change to one side needs the same change on the other.
                if (s_.armCount > kMaxRecordsPreArm || s_.armDelay > 0 || s_.lbusFeed >= 3 || s_.points < n + 7)
                    fail(-221);
                checkMemory(s_.armCount, s_.points, n);
            }
            s_.preArm = n;
            // The trigger source is unchanged, but the differential ones occupy their output lines
            // only with pre-arm readings, so the claim is made again.
            claimTriggerLine(s_.trigSource);
        },
        [this](Context& c) { c.suffix(0, 1, 2); c.paramCount(0, 0); c.reply(std::to_string(-s_.preArm)); });

    // Inputs.
    add("INPut#:[STATe]",
        [this](Context& c) { const int n = c.suffix(0, 1, 4); c.paramCount(1, 1); s_.inputOn[n - 1] = c.boolean(0); },
        [this, boolAnswer](Context& c) { const int n = c.suffix(0, 1, 4); c.paramCount(0, 0); c.reply(boolAnswer(s_.inputOn[n - 1])); });
    add("INPut#:FILTer:[LPASs]:[STATe]",
        [this](Context& c) { const int n = c.suffix(0, 1, 4); c.paramCount(1, 1); s_.filter[n - 1] = c.boolean(0); },
        [this, boolAnswer](Context& c) { const int n = c.suffix(0, 1, 4); c.paramCount(0, 0); c.reply(boolAnswer(s_.filter[n - 1])); });
    add("INPut#:IMPedance",
        [this](Context& c) {
            const int n = c.suffix(0, 1, 4);
            c.paramCount(1, 1);
            const double v = c.number(0, "OHM", 50, n <= 2 ? 75 : 1e6, 50);
            if (n > 2) {  // the differential inputs have a fixed 1 MOhm
                if (std::fabs(v - 1e6) > 1) fail(-224);
                return;
            }
            if (std::fabs(v - 50) < 1) s_.impedance[n - 1] = 50;
            else if (std::fabs(v - 75) < 1) s_.impedance[n - 1] = 75;
            else fail(-224);
        },
        [this](Context& c) {
            const int n = c.suffix(0, 1, 4);
            c.paramCount(0, 0);
            c.reply(n <= 2 ? std::to_string(s_.impedance[n - 1]) : "1000000");
        });

    // Trigger (sample) system and reference.
    add("TRIGger:SOURce",
        [this](Context& c) {
            c.paramCount(1, 1);
            const int i = c.choice(0, kTrigSources);
            // Choosing a source switches off an output on the same line without an error.
            claimTriggerLine(i);
            s_.trigSource = i;
        },
        [this](Context& c) { c.paramCount(0, 0); c.reply(shortForm(kTrigSources[s_.trigSource])); });
    add("TRIGger:TIMer#",
        [this](Context& c) {
            const int t = c.suffix(1, 1, 2);
            c.paramCount(1, 1);
            // The limits move with the reference: with CLK10 a timer runs from 1e-7 s to 40 s.
            const double p = referencePeriod();
            setTimer(t, limited(c.number(0, "S", p, p * 4e8, p), p, p * 4e8));
        },
        [this](Context& c) {
            const int t = c.suffix(1, 1, 2);
            c.paramCount(0, 1);
            const double p = referencePeriod();
            c.reply(formatReal(c.count() ? c.limit(0, p, p * 4e8) : s_.timer[t - 1]));
        });
    add("TRIGger:[IMMediate]", [this](Context& c) { c.paramCount(0, 0); triggerEvent(false); });
    add("ROSCillator:SOURce",
        [this](Context& c) {
            c.paramCount(1, 1);
            const int i = c.choice(0, kRoscSources);
            if (i == kRoscEcl0) s_.eclOut[0] = false;
            if (i == kRoscEcl1) s_.eclOut[1] = false;
            s_.roscSource = i;
            // The new source must already be stored, since the period is taken from it.
            limitToReference();
        },
        [this](Context& c) { c.paramCount(0, 0); c.reply(shortForm(kRoscSources[s_.roscSource])); });
    add("ROSCillator:EXTernal:FREQuency",
        [this](Context& c) {
            c.paramCount(1, 1);
            s_.extFreq = limited(c.number(0, "HZ", 10000, 20e6, 20e6), 10000, 20e6);
            limitToReference();
        },
        [this](Context& c) {
            c.paramCount(0, 1);
            c.reply(formatReal(c.count() ? c.limit(0, 10000, 20e6) : s_.extFreq));
        });

    // Arm system.
    add("ARM:SOURce#",
        [this](Context& c) {
            const int a = c.suffix(1, 1, 2);
            c.paramCount(1, 1);
            const int i = c.choice(0, kArmSources);
            claimArmLine(i);
            s_.armSource[a - 1] = i;
        },
        [this](Context& c) { const int a = c.suffix(1, 1, 2); c.paramCount(0, 0); c.reply(shortForm(kArmSources[s_.armSource[a - 1]])); });
    add("ARM:SLOPe#",
        [this](Context& c) { const int a = c.suffix(1, 1, 2); c.paramCount(1, 1); s_.armSlope[a - 1] = c.choice(0, kSlopes); },
        [this](Context& c) { const int a = c.suffix(1, 1, 2); c.paramCount(0, 0); c.reply(shortForm(kSlopes[s_.armSlope[a - 1]])); });
    add("ARM:COUNt",
        [this](Context& c) {
            c.paramCount(1, 1);
            const long n = c.integer(0, 1, kMaxRecords, 1);
            if (s_.preArm > 0 && n > kMaxRecordsPreArm) fail(-221);
            checkMemory(n, s_.points, s_.preArm);
            s_.armCount = n;
        },
        [this](Context& c) { c.paramCount(0, 0); c.reply(std::to_string(s_.armCount)); });
    add("ARM:DELay",
        [this](Context& c) {
            c.paramCount(1, 1);
            const double p = referencePeriod();
            double v = c.number(0, "S", 0, p * 655350.0, 0);
            if (!std::isfinite(v) || v < 0) fail(-222);
            // Zero means no delay. Anything between 0 and one period is raised to the period, so
            // with CLK10 3e-8 becomes 1e-7, and only a real delay conflicts with pre-arm readings.
            if (v > 0) {
                v = v < p ? p : limited(v, p, p * 655350.0);
                if (s_.preArm > 0) fail(-221);
            }
            s_.armDelay = v;
        },
        [this](Context& c) {
            c.paramCount(0, 1);
            c.reply(formatReal(c.count() ? c.limit(0, 0, referencePeriod() * 655350.0) : s_.armDelay));
        });
    for (bool positive : {true, false}) {
        add(std::string("ARM:LEVel#:") + (positive ? "POSitive" : "NEGative"),
            [this, positive](Context& c) {
                const int ch = c.suffix(1, 1, 2) - 1;
                c.paramCount(1, 1);
                const double l = s_.range[ch] * kLevelFactor;
                const double v = c.number(0, "V", -l, l, positive ? l : -l);
                // A level slightly over the limit because of rounded text is accepted and then
                // clamped to the limit, so the stored level always lies within it.
                if (!std::isfinite(v) || std::fabs(v) > l * (1 + kTolerance)) fail(-222);
                (positive ? s_.levelPos : s_.levelNeg)[ch] = std::clamp(v, -l, l);
            },
            [this, positive](Context& c) {
                const int ch = c.suffix(1, 1, 2) - 1;
                c.paramCount(0, 0);
                c.reply(formatReal((positive ? s_.levelPos : s_.levelNeg)[ch]));
            });
    }
    add("ARM:[IMMediate]", [this](Context& c) { c.paramCount(0, 0); armEvent(false); });

    // Trigger outputs.
    add("OUTPut:ECLTrg#:[STATe]",
        [this](Context& c) { const int l = c.suffix(1, 0, 1); c.paramCount(1, 1); s_.eclOut[l] = c.boolean(0); },
        [this, boolAnswer](Context& c) { const int l = c.suffix(1, 0, 1); c.paramCount(0, 0); c.reply(boolAnswer(s_.eclOut[l])); });
    add("OUTPut:ECLTrg#:FEED",
        [this](Context& c) { const int l = c.suffix(1, 0, 1); c.paramCount(1, 1); s_.eclFeed[l] = feedIndex(c.string(0), kEclFeeds); },
        [this](Context& c) { const int l = c.suffix(1, 0, 1); c.paramCount(0, 0); c.reply(feedAnswer(kEclFeeds[s_.eclFeed[l]])); });
    add("OUTPut:EXTernal#:[STATe]",
        [this](Context& c) { c.suffix(1, 1, 1); c.paramCount(1, 1); s_.extOut = c.boolean(0); },
        [this, boolAnswer](Context& c) { c.suffix(1, 1, 1); c.paramCount(0, 0); c.reply(boolAnswer(s_.extOut)); });
    add("OUTPut:EXTernal#:FEED",
        [this](Context& c) { c.suffix(1, 1, 1); c.paramCount(1, 1); s_.extFeed = feedIndex(c.string(0), kExtFeeds); },
        [this](Context& c) { c.suffix(1, 1, 1); c.paramCount(0, 0); c.reply(feedAnswer(kExtFeeds[s_.extFeed])); });
    add("OUTPut:TTLTrg#:[STATe]",
        [this](Context& c) { const int l = c.suffix(1, 0, 7); c.paramCount(1, 1); s_.ttlOut[l] = c.boolean(0); },
        [this, boolAnswer](Context& c) { const int l = c.suffix(1, 0, 7); c.paramCount(0, 0); c.reply(boolAnswer(s_.ttlOut[l])); });
    // All eight TTL lines share one feed, so the suffix is only checked and the setting applies to
    // every line.
    add("OUTPut:TTLTrg#:FEED",
        [this](Context& c) { c.suffix(1, 0, 7); c.paramCount(1, 1); s_.ttlFeed = feedIndex(c.string(0), kTtlFeeds); },
        [this](Context& c) { c.suffix(1, 0, 7); c.paramCount(0, 0); c.reply(feedAnswer(kTtlFeeds[s_.ttlFeed])); });

    // Virtual instrument: VME and local bus.
    add("VINStrument:[CONFigure]:VME:[MODE]",
        [this](Context& c) { c.paramCount(1, 1); s_.vmeGenerate = c.choice(0, kVmeModes) == 1; },
        [this](Context& c) { c.paramCount(0, 0); c.reply(s_.vmeGenerate ? "GEN" : "OFF"); });
    add("VINStrument:[CONFigure]:VME:FEED",
        [this](Context& c) { c.paramCount(1, 1); s_.vmeFeed = feedIndex(c.string(0), kVmeFeeds); },
        [this](Context& c) { c.paramCount(0, 0); c.reply(feedAnswer(kVmeFeeds[s_.vmeFeed])); });
    // Checks that the VME mode is GENerate and otherwise changes nothing.
    add("VINStrument:[CONFigure]:VME:MEMory:INITiate", [this](Context& c) {
        c.paramCount(0, 0);
        if (!s_.vmeGenerate) fail(-221);
    });
    add("VINStrument:[CONFigure]:LBUS:[MODE]",
        [this](Context& c) { requireLbus(); c.paramCount(1, 1); s_.lbusMode = c.choice(0, kLbusModes); },
        [this](Context& c) { requireLbus(); c.paramCount(0, 0); c.reply(shortForm(kLbusModes[s_.lbusMode])); });
    add("VINStrument:[CONFigure]:LBUS:FEED",
        [this](Context& c) {
            requireLbus();
            c.paramCount(1, 1);
            const int f = feedIndex(c.string(0), kLbusFeeds);
            if (f >= 3 && s_.preArm > 0) fail(-221);  // converter feeds take no pre-arm readings
            s_.lbusFeed = f;
        },
        [this](Context& c) { requireLbus(); c.paramCount(0, 0); c.reply(feedAnswer(kLbusFeeds[s_.lbusFeed])); });
    add("VINStrument:[CONFigure]:LBUS:MEMory:INITiate", [this](Context& c) {
        requireLbus();
        c.paramCount(0, 0);
        // Accepted only in the modes APPend, GENerate and INSert, and only with one of the memory
        // feeds.
        if (s_.lbusMode < 1 || s_.lbusMode > 3 || s_.lbusFeed >= 3) fail(-221);
    });
    add("VINStrument:[CONFigure]:LBUS:RESet", [this](Context& c) { requireLbus(); c.paramCount(0, 0); });
    add("VINStrument:[CONFigure]:TEST:DATA",
        [this](Context& c) {
            requireLbus();
            c.paramCount(1, 1);
            const Param& p = c.param(0);
            if (p.kind != ParamKind::Block) fail(-104);
            if (p.text.size() > 4096) fail(-222);
            // The test transfer runs the local bus as a generator of memory data.
            testData_ = p.text;
            // Selects feed MEMory:BOTH and mode GENerate by their list positions. These settings
            // stay in force after the command.
            s_.lbusFeed = 2;
            s_.lbusMode = 2;
            s_.vmeGenerate = false;
        },
        [this](Context& c) { requireLbus(); c.paramCount(0, 0); c.reply(formatBlock(testData_)); });

    // Memory, format and data.
    add("MEMory:BATTery:[STATe]", [this](Context& c) { c.paramCount(1, 1); batteryOn_ = c.boolean(0); },
        [this, boolAnswer](Context& c) { c.paramCount(0, 0); c.reply(boolAnswer(batteryOn_)); });
    add("MEMory:BATTery:CHARge", {}, [this](Context& c) { c.paramCount(0, 0); c.reply(opts_.batteryLow ? "0" : "1"); });
    add("FORMat:[DATA]",
        [this](Context& c) {
            c.paramCount(1, 2);
            const int f = c.choice(0, {"ASCii", "PACKed", "INTeger"});
            // The length counts only for PACKed and INTeger, where it must be 16; with ASCii a
            // second parameter is accepted without being looked at.
            if (c.count() == 2 && f != 0 && c.integer(1, 0, 64, 16) != 16) fail(-224);
            formatPacked_ = f != 0;
        },
        [this](Context& c) { c.paramCount(0, 0); c.reply(formatPacked_ ? "PACK" : "ASC"); });
    add("FORMat:BORDer", [this](Context& c) { c.paramCount(1, 1); byteSwap_ = c.choice(0, {"NORMal", "SWAPped"}) == 1; },
        [this](Context& c) { c.paramCount(0, 0); c.reply(byteSwap_ ? "SWAP" : "NORM"); });
    add("FETCh#", {}, [this](Context& c) {
        const int ch = c.suffix(0, 1, 2);
        c.paramCount(0, 0);
        // During an acquisition this returns the readings taken so far, so a fetch may give a
        // partial answer and does not wait for the end.
        const std::size_t n = readingsHeld();
        if (!memory_.fetchValid || n == 0) {
            // No valid data: the error, and an empty answer so that no reader waits for one.
            pushError(-230);
            c.reply(formatPacked_ ? formatBlock("") : "");
            return;
        }
        replyReadings(c, ch, 0, n);
        c.binary = formatPacked_;
    });
    add("FETCh#:RECover", {}, [this](Context& c) {
        const int ch = c.suffix(0, 1, 2);
        c.paramCount(0, 0);
        // Does not look at fetchValid, which lets it return readings kept through *RST by the
        // battery. With nothing held the answer is empty and no error is queued.
        replyReadings(c, ch, 0, readingsHeld());
        c.binary = formatPacked_;
    });
    add("INITiate:[IMMediate]", [this](Context& c) { c.paramCount(0, 0); initiate(); });
    add("ABORt", [this](Context& c) { c.paramCount(0, 0); abort(); });
    add("CALCulate#:MAXMin", {}, [this](Context& c) {
        const int ch = c.suffix(0, 1, 2) - 1;
        c.paramCount(0, 0);
        const std::size_t n = readingsHeld();
        if (n == 0) {
            // Queued instead of thrown, so that the answer with its four fields is still sent.
            pushError(-230);
            c.reply("9.91E+37,-1E+00,9.91E+37,-1E+00");
            return;
        }
        const auto& d = memory_.data[ch];
        const auto mx = std::max_element(d.begin(), d.begin() + static_cast<long>(n));
        const auto mn = std::min_element(d.begin(), d.begin() + static_cast<long>(n));
        const long points = std::max(1L, memory_.points);
        auto timeOf = [&](std::size_t i) {
            // Time within the record, counted from the end of the pre-arm readings. With 1000
            // points, 100 of them pre-arm, and 1 µs per reading, index 2050 is position 50, so the
            // time is (50 - 100) * 1e-6 = -5e-5 s. The cast to long keeps the subtraction signed.
            return static_cast<double>(static_cast<long>(i % static_cast<std::size_t>(points)) - memory_.preArm) * memory_.timer;
        };
        const double scale = memory_.range[ch] / 32767.0;
        c.reply(formatReal(*mx * scale) + "," + formatReal(timeOf(static_cast<std::size_t>(mx - d.begin()))) + "," +
                formatReal(*mn * scale) + "," + formatReal(timeOf(static_cast<std::size_t>(mn - d.begin()))));
    });

    // Calibration.
    add("CALibration#:ZERO", [this](Context& c) {
        c.suffix(0, 1, 2);
        c.paramCount(0, 3);
        const double p = referencePeriod();
        double extra = 0;
        const long points = c.count() > 0 ? c.integer(0, 1, 32767, 1000) : 1000;
        const double period = c.count() > 1 ? limited(c.number(1, "S", p, p * 4e8, p), p, p * 4e8) : p;
        if (c.count() > 2) c.choice(2, {"ONE", "ALL"});
        // Explicit points lengthen the calibration by the time they would take, up to 2 s: 1000
        // points at 1 ms add 1 s to the basic 0.3 s. With no points given, or a word such as DEF,
        // nothing is added.
        if (c.count() > 0 && c.param(0).kind == ParamKind::Decimal) extra = std::min(2.0, static_cast<double>(points) * period);
        advance();
        if (acq_.phase != Phase::Idle) fail(-221);
        // A calibration started while another runs is appended to it. Acquisition and calibration
        // exclude each other: this handler refuses during an acquisition, and initiate refuses
        // until calEnd_ has passed.
        const double start = std::max(now(), calEnd_);
        calEnd_ = start + kCalSeconds + extra;
        advance();
    });
    add("CALibration#:STORe:AUTO", [this](Context& c) { c.paramCount(1, 1); s_.calStoreAuto = c.boolean(0); },
        [this, boolAnswer](Context& c) { c.paramCount(0, 0); c.reply(boolAnswer(s_.calStoreAuto)); });

    // Diagnostics.
    add("DIAGnostic:TEST", {}, [this](Context& c) {
        c.paramCount(0, 0);
        c.reply(opts_.failSelfTest ? "Test 12: channel 2 A/D offset out of limits" : "All tests passed");
    });
    add("DIAGnostic:FETCh#", {}, [this](Context& c) {
        const int n = c.suffix(1, 1, 3);
        c.paramCount(2, 2);
        if (n == 3) {
            // Header words are read in pairs, so start and count are in units of two words: start
            // 1 and count 2 return words 2 to 5.
            const long start = c.integer(0, 0, 3, 0), count = c.integer(1, 1, 4, 3);
            if (start + count > 4) fail(-222);
            const std::vector<std::uint16_t> w = diagnosticWords();
            c.reply(wordsAnswer({w.begin() + 2 * start, w.begin() + 2 * (start + count)}));
        } else {
            const std::size_t held = readingsHeld();
            const long start = c.integer(0, 0, kMemoryReadings - 1, 0), count = c.integer(1, 1, kMemoryReadings, 1);
            // Unlike FETCh, a request beyond the readings held is refused with -222 and not
            // shortened.
            if (static_cast<std::size_t>(start + count) > held) fail(-222);
            replyReadings(c, n, static_cast<std::size_t>(start), static_cast<std::size_t>(count));
        }
        c.binary = formatPacked_;
    });
    add("DIAGnostic:HSPeed", {}, [this](Context& c) {
        c.paramCount(0, 0);
        static const unsigned words[] = {0x16, 0x1006, 0x10016};
        c.reply(std::to_string(words[hspMode_]));
    });
    add("DIAGnostic:HSPeed:DISable", [this](Context& c) {
        c.paramCount(1, 1);
        // The wide limits let an out-of-range mode reach the test below, which answers -224.
        // hspMode_ must stay within 0 to 2, because the query above uses it as an index into a
        // table of three.
        const long m = c.integer(0, -1e9, 1e9, 0);
        if (m < 0 || m > 2) fail(-224);
        hspMode_ = static_cast<int>(m);
    },
        [this](Context& c) { c.paramCount(0, 0); c.reply(std::to_string(hspMode_)); });
    add("DIAGnostic:A24", {}, [](Context& c) { c.paramCount(0, 0); c.reply("2097152"); });
    add("DIAGnostic:XTIMe", {}, [this](Context& c) { c.paramCount(0, 0); c.reply(formatReal(transferSeconds_)); });
}

}  // namespace ztsim
