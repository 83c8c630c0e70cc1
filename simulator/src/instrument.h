// The simulated ZT Q3071 digitizer: settings with their couplings and limits,
// the status system, the error queue, time-based acquisitions and the reading
// memory. One instance is shared by every connection; callers hold mutex().
#pragma once

#include "scpi.h"
#include "signals.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ztsim {

struct InstrumentOptions {
    bool modelA = false;
    std::uint64_t seed = 1;
    bool failSelfTest = false;
    bool batteryLow = false;
    SignalKind signals = SignalKind::Physical;
};

constexpr std::size_t kMemoryReadings = 524288;
constexpr int kMaxRecords = 65535;
constexpr int kMaxRecordsPreArm = 128;
constexpr std::size_t kErrorQueueSize = 30;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Operation condition bits.
constexpr unsigned kOperCalibrating = 1u << 0;
constexpr unsigned kOperWaitArm = 1u << 6;
constexpr unsigned kOperPartitioning = 1u << 8;
constexpr unsigned kOperReady = 1u << 9;

class Instrument;

// Everything a command handler needs: its unit, the numeric suffixes of the
// matched header and the place to put its answer.
class Context {
public:
    Context(Instrument& inst, const ProgramUnit& unit, std::vector<int> suffixes, std::unique_lock<std::mutex>* lock)
        : inst(inst), unit(unit), lock(lock), suffixes_(std::move(suffixes)) {}

    Instrument& inst;
    const ProgramUnit& unit;
    std::unique_lock<std::mutex>* lock;  // null when the caller cannot wait
    // One query's answer: its text, then (for blocks of readings) a view into
    // bytes kept alive by `owner`.
    struct Reply {
        std::string text;
        std::shared_ptr<const void> owner;
        std::string_view view;
        std::size_t size() const { return text.size() + view.size(); }
    };
    std::vector<Reply> replies;
    bool binary = false;  // the answer carries a binary block of readings

    // Suffix of pattern node i (1 when absent); -114 unless within lo..hi.
    int suffix(std::size_t i, int lo, int hi) const;
    void paramCount(std::size_t lo, std::size_t hi) const;
    std::size_t count() const { return unit.params.size(); }
    const Param& param(std::size_t i) const;
    // Numeric value in the base unit; MINimum/MAXimum/DEFault give min/max/def.
    double number(std::size_t i, std::string_view unit, double min, double max, double def) const;
    long integer(std::size_t i, double min, double max, double def) const;
    // A query's optional MINimum/MAXimum parameter.
    double limit(std::size_t i, double min, double max) const;
    bool boolean(std::size_t i) const;
    // Index of the character data among the mnemonics (long forms), -141 if none.
    int choice(std::size_t i, const std::vector<std::string>& mnemonics) const;
    const std::string& string(std::size_t i) const;
    void reply(std::string s) { replies.push_back({std::move(s), nullptr, {}}); }
    void reply(std::string head, std::shared_ptr<const void> owner, std::string_view view) {
        replies.push_back({std::move(head), std::move(owner), view});
    }

private:
    std::vector<int> suffixes_;
};

struct Command {
    struct Node {
        std::string name;  // long form, e.g. "VOLTage"
        bool optional = false;
        bool suffix = false;
    };
    std::vector<Node> nodes;
    bool query = false;
    std::function<void(Context&)> run;
};

class Instrument {
public:
    explicit Instrument(InstrumentOptions opts = {}, std::function<double()> clock = {});

    std::mutex& mutex() { return mutex_; }
    std::condition_variable& changed() { return changed_; }
    double now() const { return clock_(); }

    // Finds the command for a header. Returns null and sets the error code when
    // there is none. nodes are the header mnemonics with the implied path applied.
    const Command* find(const std::vector<std::string>& nodes, bool query, std::vector<int>& suffixes, int& error) const;

    void pushError(int code);
    void setTransferTime(double s) { transferSeconds_ = s; }
    void shutdown();  // ends every wait at once
    bool stopping() const { return stopping_; }

    // Operation condition register now (after advancing the acquisition).
    unsigned operationCondition();
    std::size_t readingsHeld();
    // The status byte as a serial poll reads it; messageAvailable sets MAV (bit 4).
    unsigned serialPoll(bool messageAvailable);

    // Waits (bounded) until no operation is pending; true if none is.
    bool waitOperationComplete(std::unique_lock<std::mutex>* lock, double boundSeconds);

    // Test seams.
    std::size_t errorCount() const { return errors_.size(); }
    const std::vector<std::int16_t>& channelData(int ch) const { return memory_.data[ch - 1]; }

private:
    enum Trig { kTrigBus, kTrigEcl0, kTrigEcl1, kTrigDecl, kTrigExt1, kTrigExt2, kTrigDext, kTrigTim, kTrigDtim,
                kTrigTtl0, kTrigHold = 17, kTrigVme = 18 };
    enum Arm { kArmBus, kArmEcl0, kArmEcl1, kArmTtl0, kArmExt1 = 11, kArmInt1, kArmInt2, kArmHold, kArmImm };
    enum Rosc { kRoscClk10, kRoscEcl0, kRoscEcl1, kRoscExt2, kRoscInt };

    struct Settings {
        std::array<bool, 4> inputOn{true, true, true, true};
        std::array<bool, 4> filter{false, false, false, false};
        std::array<int, 2> impedance{50, 50};
        std::array<bool, 2> eclOut{false, false};
        bool extOut = false;
        std::array<bool, 8> ttlOut{};
        bool vmeGenerate = false;
        long points = 1;
        long preArm = 0;
        int trigSource = kTrigTim;
        int roscSource = kRoscInt;
        double extFreq = 20e6;
        std::array<int, 2> eclFeed{2, 0};
        int extFeed = 4;
        int ttlFeed = 0;
        int vmeFeed = 3;
        int lbusFeed = 2;
        int lbusMode = 0;
        std::array<int, 2> armSource{kArmImm, kArmHold};
        std::array<int, 2> armSlope{0, 0};
        long armCount = 1;
        double armDelay = 0.0;
        std::array<double, 2> levelPos{1.02241848, 1.02241848};
        std::array<double, 2> levelNeg{-1.02241848, -1.02241848};
        std::array<double, 2> range{1.0235, 1.0235};
        std::array<double, 2> timer{5e-08, 1e-07};
        std::array<int, 2> function{0, 0};  // 1 = differential
        bool calStoreAuto = true;
    };

    enum class Phase { Idle, Partition, WaitArm, ArmDelay, WaitTrigger, Sampling };
    struct Acquisition {
        Phase phase = Phase::Idle;
        double phaseStart = 0.0, phaseEnd = kInf;
        long record = 0, records = 0, points = 0;
        double recordSeconds = 0.0, armLatency = 0.0, trigLatency = 0.0, armDelay = 0.0;
        std::array<int, 2> armSource{};
        int trigSource = 0;
        bool pendingArm = false, pendingTrigger = false;
    };
    struct Memory {
        std::array<std::vector<std::int16_t>, 2> data;
        std::size_t held = 0;  // readings per channel held, when no acquisition runs
        long points = 1, preArm = 0;
        double timer = 5e-08;
        std::array<double, 2> range{1.0235, 1.0235};
        bool fetchValid = false;  // an INIT since the last *RST
    };

    void registerCommands();
    void add(std::string_view pattern, std::function<void(Context&)> set, std::function<void(Context&)> query = {});

    // Model.
    void reset();
    double referencePeriod() const;
    void limitToReference();
    long effectiveArmCount(long count, long preArm) const;
    void checkMemory(long count, long points, long preArm) const;
    void limitLevels(int ch);
    void setRange(int ch, double volts);
    void setTimer(int t, double s);
    void claimTriggerLine(int trig);
    void claimArmLine(int arm);
    void requireLbus() const;

    // Acquisition.
    void advance();
    void enterPhase(Phase p, double t);
    void finishAcquisition(double t, bool aborted);
    unsigned acquisitionBits() const;
    void latch(unsigned cal, unsigned acq);
    void initiate();
    void abort();
    void armEvent(bool fromStar);
    void triggerEvent(bool fromStar);
    void generate();
    bool operationPending() const;
    double pendingUntil() const;  // when the pending operations end by themselves (inf: never)

    // Answers. Readings go out as views into their text, built once per
    // acquisition, channel and format (packed in either byte order, or ASCII).
    struct ReadingsText {
        std::string bytes;
        std::vector<std::uint32_t> ends;  // ASCII: where reading i's digits end
    };
    std::shared_ptr<const ReadingsText> readingsText(int ch);
    void replyReadings(Context& c, int ch, std::size_t start, std::size_t n);
    std::string readingsAnswer(const std::int16_t* d, std::size_t n) const;
    std::string wordsAnswer(const std::vector<std::uint16_t>& w) const;
    std::vector<std::uint16_t> diagnosticWords();

    unsigned statusByte();

    InstrumentOptions opts_;
    std::function<double()> clock_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<Command> commands_;

    Settings s_;
    Acquisition acq_;
    Memory memory_;
    std::uint64_t acqNumber_ = 0;
    std::uint64_t memoryGeneration_ = 0;  // bumped whenever the memory's readings change
    struct CachedText {
        std::uint64_t generation = ~0ull;
        std::shared_ptr<const ReadingsText> text;
    };
    std::array<std::array<CachedText, 3>, 2> textCache_;  // [channel][ASCII, packed, packed swapped]
    bool batteryOn_ = false;
    bool opcInit_ = true;
    bool formatPacked_ = false;
    bool byteSwap_ = false;
    int hspMode_ = 0;
    double transferSeconds_ = 0.0;
    double calEnd_ = -kInf;
    std::string testData_;

    // Status system.
    std::deque<std::pair<int, std::string>> errors_;
    unsigned esr_ = 0x80;  // power on
    unsigned ese_ = 0, sre_ = 0;
    unsigned operEvent_ = 0, operEnable_ = 0, operPtr_ = 0xFFFF, operNtr_ = 0;
    unsigned quesEvent_ = 0, quesEnable_ = 0, quesPtr_ = 0xFFFF, quesNtr_ = 0, quesCond_ = 0;
    unsigned lastCal_ = 0, lastAcq_ = 0;
    bool opcArmed_ = false;
};

}  // namespace ztsim
