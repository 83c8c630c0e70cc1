// The simulated instrument without sockets: parser, framer, command table,
// the instrument's couplings and a clock-driven acquisition.
#include "instrument.h"
#include "scpi.h"
#include "session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace ztsim;

namespace {

// An instrument on a hand-driven clock, spoken to through one session.
struct Sim {
    // Simulated time in seconds. It moves only when a test adds to it, so a condition read twice
    // without a change of t sees the same instant.
    double t = 100.0;
    Instrument inst;
    // Declared after inst because it is built from it; the members are destroyed in reverse order,
    // so the session goes first.
    Session session{inst};
    // The clock callback captures this, so a Sim has to stay where it was built: a copied or moved
    // one would still read the t of the old object.
    explicit Sim(InstrumentOptions o = {}) : inst(o, [this] { return t; }) {}

    // Runs one program message through the session, with the instrument's mutex held for the whole
    // call, and returns the answer without its final line feed. The message is passed as the
    // framer would deliver it, with no terminator.
    std::string ask(std::string_view msg) {
        std::unique_lock<std::mutex> lk(inst.mutex());
        std::string r = session.process(msg, lk).response.str();
        // Just one line feed comes off, and an empty answer is left as it is, so a message without
        // queries gives "".
        if (!r.empty() && r.back() == '\n') r.pop_back();
        return r;
    }
    // Takes the oldest entry out of the queue. std::stoi stops at the comma, so -225,"Out of
    // memory" gives -225, and 0 means that the queue was empty.
    int error() { return std::stoi(ask("SYST:ERR?")); }
    // Drains the queue, oldest first, up to the 0 answer, which is not stored. A second call
    // straight after gives an empty list, so each check of errors() covers only what happened
    // since the one before.
    std::vector<int> errors() {
        std::vector<int> r;
        for (int e; (e = error()) != 0;) r.push_back(e);
        return r;
    }
    // The condition register as it stands at the current t. The answer is decimal; the tests
    // compare it with hexadecimal bit values.
    int cond() { return std::stoi(ask("STAT:OPER:COND?")); }
};

// Cuts the stream into pieces of chunk bytes, feeds them to one framer and collects the messages
// it completes. The overruns are added to the caller's counter, which must therefore start at 0,
// and chunk must not be 0 or the loop would not advance.
std::vector<std::string> frame(const std::string& stream, std::size_t limit, std::size_t chunk, int* overruns) {
    MessageFramer f(limit);
    std::vector<std::string> msgs;
    for (std::size_t i = 0; i < stream.size(); i += chunk)
        f.feed(stream.data() + i, std::min(chunk, stream.size() - i), [&](std::string&& m) { msgs.push_back(m); },
               [&] { ++*overruns; });
    return msgs;
}

}  // namespace

// Each row: a program message, the answer expected, and the first queued error.
struct AnswerCase {
    const char* message;
    const char* answer;
    // Only the first entry of the queue is compared; 0 demands that the message left no error at
    // all.
    int error;
    const char* fault;  // what a wrong result would reveal
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AnswerCase. A failing row is then named by its message and not by the bytes of the struct.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << '"' << c.message << '"'; }

// Holds no state of its own; each row builds a new Sim, so the rows can't influence one another
// and their order is free.
class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, MessageGivesAnswerAndError) {
    const AnswerCase& c = GetParam();
    Sim sim;
    EXPECT_EQ(sim.ask(c.message), c.answer) << c.fault;
    // Asked after the message itself, since SYST:ERR? is a message too and removes what it
    // reports.
    EXPECT_EQ(sim.error(), c.error) << c.fault;
}

// Several queries in one message give answers joined by semicolons. A header without a leading
// colon continues at the path of the one before: after TRIG:TIM1, SOUR? means TRIG:SOUR? and
// answers TIM, while :SOUR? starts at the root and gives -113. In a definite-length block the
// first digit tells how many digits of length follow: #228 announces 28 bytes, and #15abc promises
// 5 but brings 3, hence -161.
INSTANTIATE_TEST_SUITE_P(
    Parser, Answers,
    ::testing::Values(
        AnswerCase{"*IDN?", "ZELTRANIC,Q3071B,0,A.01.00", 0, "identity"},
        AnswerCase{"*idn?\r", "ZELTRANIC,Q3071B,0,A.01.00", 0, "CR before LF or lower case refused"},
        AnswerCase{"SENSE1:VOLTAGE:DC:RANGE:UPPER?", "1.0235E+00", 0, "long forms with optional nodes"},
        AnswerCase{"sens1:volt:rang?", "1.0235E+00", 0, "short forms, case"},
        AnswerCase{"SENS1:VOLTA:RANG?", "", -113, "a form between short and long accepted"},
        AnswerCase{"SENS3:VOLT:RANG?", "", -114, "channel suffix not checked"},
        AnswerCase{"SENS:VOLT:RANG?", "1.0235E+00", 0, "missing suffix is not 1"},
        AnswerCase{"TRIG:TIM1 1e-6;TIM1?;TIM2?", "1E-06;5E-08", 0, "implied path or timer coupling"},
        AnswerCase{"TRIG:TIM1 1 us;:TRIG:TIM1?", "1E-06", 0, "suffix unit or absolute header"},
        AnswerCase{"TRIG:TIM1 1e-6;*CLS;TIM1?", "1E-06", 0, "a common command changed the path"},
        AnswerCase{"TRIG:TIM1 1e-6;SOUR?;:SOUR?", "TIM", -113, "a leading colon did not return to the root"},
        AnswerCase{"TRIG:TIM1 1 V", "", -131, "wrong unit accepted"},
        AnswerCase{"SENS:SWE:POIN #H10;POIN?", "16", 0, "hexadecimal number"},
        AnswerCase{"SENS:SWE:POIN #q20;POIN?", "16", 0, "octal number"},
        AnswerCase{"SENS:SWE:POIN #B10000;POIN?", "16", 0, "binary number"},
        AnswerCase{"SENS:SWE:POIN +.16 E+2;POIN?", "16", 0, "mantissa and exponent forms"},
        AnswerCase{"SENS:SWE:POIN 16.4;POIN?", "16", 0, "integers are rounded"},
        AnswerCase{"SENS:SWE:POIN MAX;POIN?", "524288", 0, "MAXimum"},
        AnswerCase{"TRIG:TIM2? MAX;TIM2? MIN", "2E+01;5E-08", 0, "limits of a setting"},
        AnswerCase{"TRIG:TIM2? 5", "", -104, "a number where MIN or MAX belongs"},
        AnswerCase{"SENS:SWE:POIN", "", -109, "missing parameter"},
        AnswerCase{"SENS:SWE:POIN 10,20", "", -108, "extra parameter"},
        AnswerCase{"SENS:SWE:POIN \"10\"", "", -104, "string as number"},
        AnswerCase{"SENS:SWE:POIN 1.2.3", "", -121, "bad number"},
        AnswerCase{"SENS:SWE:POIN 1E99999", "", -123, "exponent"},
        AnswerCase{"SENS:SWE:POIN 10 20", "", -103, "separator"},
        AnswerCase{"SENS:SWE:POIN,10", "", -102, "header separator"},
        AnswerCase{"SENS:SWE:POIN 3", "", -222, "2 to 6 points accepted"},
        AnswerCase{"FORM FOO", "", -141, "unknown character data"},
        AnswerCase{"FORM PACKEDX", "", -141, "long form plus letters accepted"},
        AnswerCase{"FORM ABCDEFGHIJKLM", "", -144, "character data longer than 12"},
        AnswerCase{"OUTP:ECLT0:FEED \"BOGUS\"", "", -224, "unknown feed accepted"},
        AnswerCase{"OUTP:ECLT0:FEED \"TRIG", "", -151, "unterminated string"},
        AnswerCase{"OUTP:EXT:FEED 'SWEep:OFFSet:POINts';FEED?", "\"SWE:OFFS:POIN\"", 0, "long feed, single quotes"},
        AnswerCase{"VINS:VME:FEED \"conv:both32\";FEED?", "\"CONV:BOTH32\"", 0, "feed in lower case"},
        AnswerCase{"VINS:TEST:DATA #228  ~~UU**A0B0C0D0F0G0H0I0J0K0;DATA?", "#228  ~~UU**A0B0C0D0F0G0H0I0J0K0", 0,
                   "definite-length block"},
        AnswerCase{"VINS:TEST:DATA #15abc", "", -161, "block shorter than its header says"},
        AnswerCase{"VINS:TEST:DATA 5", "", -104, "number for a block"},
        AnswerCase{"SENS:SWE:POIN (1+2)", "", -178, "expression"},
        AnswerCase{"*IDN?;*STB?", "ZELTRANIC,Q3071B,0,A.01.00;0", 0, "two answers in one message"},
        AnswerCase{"*IDN", "", -113, "common command without its query form"},
        AnswerCase{"FETC3?", "", -114, "fetch of a channel that does not exist"},
        AnswerCase{"SENS1:FUNC VOLT3", "", -104, "character data for a string"},
        AnswerCase{"SENS2:FUNC \"VOLT3\"", "", -224, "channel 2 given channel 1's port"},
        AnswerCase{"ARM:LEV1:POS 5", "", -222, "level beyond the range"},
        AnswerCase{"INP1:IMP 60", "", -224, "impedance other than 50 or 75"},
        AnswerCase{"INP1:IMP 75 OHM;IMP?", "75", 0, "impedance with unit"},
        AnswerCase{"DIAG:HSP:DIS 3", "", -224, "high-speed mode"},
        AnswerCase{"ROSC:EXT:FREQ 5 kHz", "", -222, "frequency below 10 kHz"},
        AnswerCase{"ROSC:EXT:FREQ 1 MHZ;FREQ?", "1E+06", 0, "MHZ is mega for hertz"},
        AnswerCase{"\x01\x02 *IDN?", "ZELTRANIC,Q3071B,0,A.01.00", 0, "control characters are white space"},
        AnswerCase{"\xff\xfe", "", -101, "bytes above 127"},
        AnswerCase{"", "", 0, "empty message"},
        AnswerCase{"DIAG:A24?", "2097152", 0, "mnemonic ending in digits"},
        AnswerCase{"VINS:VME:MEM:INIT", "", -221, "memory transfer with the VME interface off"},
        AnswerCase{"VINS:VME GEN;VME:MEM:INIT", "", 0, "memory transfer with the VME interface generating"},
        AnswerCase{"VINS:LBUS:MEM:INIT", "", -221, "local-bus transfer with the local bus off"},
        AnswerCase{"SYST:ERR?", "0,\"No error\"", 0, "empty queue"}));

// A command error such as -113 drops the units after it, whereas an execution error such as -222
// drops only its own unit.
TEST(Parser, CommandErrorEndsTheMessageButExecutionErrorDoesNot) {
    Sim sim;
    // The third unit is not run after the undefined header.
    sim.ask("TRIG:TIM1 1e-6;BOGUS;TIM1 2e-6");
    // 1E-06 shows both halves: the first unit was carried out, and the 2e-6 after the bad header
    // was not.
    EXPECT_EQ(sim.ask("TRIG:TIM1?"), "1E-06");
    EXPECT_EQ(sim.errors(), std::vector<int>{-113});
    // An execution error lets the rest of the message run.
    EXPECT_EQ(sim.ask("SENS:SWE:POIN 3;POIN 20;POIN?"), "20");
    // The refused 3 leaves its error behind although POIN 20 after it succeeded.
    EXPECT_EQ(sim.errors(), std::vector<int>{-222});
}

TEST(Parser, AnswerOfOneMessageIsBounded) {
    Instrument inst;
    // The second argument bounds the answer in bytes. Each *IDN? answer has 26 characters and
    // needs one more for its separator or line feed, so three take 81 bytes and a fourth would
    // make 108. That is why the size must lie above 60 and not above 100.
    Session session(inst, 100);
    // Locked once for both calls of process. Sim::ask can't be used under this lock, as it would
    // lock the same mutex again on the same thread.
    std::unique_lock<std::mutex> lk(inst.mutex());
    std::string msg;
    for (int i = 0; i < 1000; ++i) msg += "*IDN?;";
    const std::string r = session.process(msg, lk).response.str();
    EXPECT_LE(r.size(), 100u) << "the answer passed its bound";
    EXPECT_GT(r.size(), 60u) << "the answers that fit were not kept";
    // The dropped answers are reported through the error queue, and the session still answers the
    // next message. The response is compared raw here, so it includes the line feed.
    EXPECT_EQ(session.process("SYST:ERR?", lk).response, "-225,\"Out of memory\"\n");
}

// Two sessions draw on one budget of three identification answers; what one holds is missing for
// the other until it is given back.
TEST(Parser, AnswersNotYetDeliveredShareOneBudget) {
    Instrument inst;
    // The cost of one *IDN? answer: its 26 characters plus one for the separator or line feed, 27
    // in all. The lambda's scope releases the mutex and ends the session before the lock below is
    // taken; locking twice on one thread would not work.
    const std::size_t idn = 1 + [&] {
        Session s(inst);
        std::unique_lock<std::mutex> lk(inst.mutex());
        return s.process("*IDN?", lk).response.size() - 1;
    }();
    // 81 bytes, declared before the sessions that point to it so that it outlives them.
    AnswerBudget budget(3 * idn);
    // Both keep the usual bound per answer, which is far from reached here, so the shared budget
    // alone decides.
    Session a(inst, kMaxAnswer, &budget), b(inst, kMaxAnswer, &budget);
    std::unique_lock<std::mutex> lk(inst.mutex());
    const Session::Result held = a.process("*IDN?;*IDN?", lk);
    // Two answers are charged, 54 of 81 bytes, which leaves room for exactly one more.
    EXPECT_EQ(held.held, 2 * idn);
    // The first query takes the last 27 bytes and the second finds nothing left.
    EXPECT_EQ(b.process("*IDN?;*IDN?;*OPC", lk).held, idn) << "the second query passed the budget";
    EXPECT_EQ(b.process("*IDN?", lk).response, "") << "an answer beyond the budget was built";
    EXPECT_EQ(budget.left(), 0u);
    // The bytes come back only through this call, made by whoever delivers the answer. With 54
    // free again, the next query fits.
    budget.give(held.held);  // the first answer is delivered
    EXPECT_EQ(b.process("*IDN?", lk).held, idn);
    // A session without a budget can still read the queue, which belongs to the instrument and not
    // to a session. It finds two -225 entries, one for each query refused above, and then the
    // empty answer.
    Session unbounded(inst);
    EXPECT_EQ(unbounded.process("SYST:ERR?;ERR?;ERR?", lk).response,
              "-225,\"Out of memory\";-225,\"Out of memory\";0,\"No error\"\n");
}

// The framer has to carry its state from one feed to the next, because a chunk may end inside a
// block header, inside block data or between CR and LF.
TEST(Framer, SplitsAtLineFeedsOutsideBlocksWhateverTheChunks) {
    // #15 announces five bytes, a LF b LF c, so the two line feeds among them don't count. The
    // line feed after c ends the message, the next one yields an empty message, and CR stays part
    // of the first message.
    const std::string stream = "*IDN?\r\nVINS:TEST:DATA #15a\nb\nc\n\nFOO \"x\ny\n";
    // One byte at a time splits the stream at each possible place; 1000 hands it over in a single
    // feed.
    for (std::size_t chunk : {1u, 3u, 7u, 1000u}) {
        int overruns = 0;
        auto msgs = frame(stream, 1 << 20, chunk, &overruns);
        // An ASSERT, since the indexing below needs all five messages.
        ASSERT_EQ(msgs.size(), 5u) << "chunk " << chunk;
        EXPECT_EQ(msgs[0], "*IDN?\r");
        EXPECT_EQ(msgs[1], "VINS:TEST:DATA #15a\nb\nc");  // the line feeds inside the block are data
        EXPECT_EQ(msgs[2], "");
        EXPECT_EQ(msgs[3], "FOO \"x");  // a line feed ends even an open string
        EXPECT_EQ(msgs[4], "y");
        EXPECT_EQ(overruns, 0);
    }
}

TEST(Framer, OverlongMessageIsDroppedToTheNextLineFeed) {
    int overruns = 0;
    // #9 followed by nine nines announces a block of 999999999 bytes. The framer must not wait for
    // them: once past the limit, it skips to the next line feed and OK is framed normally.
    const std::string stream = std::string(5000, 'A') + "\n*IDN?\n" + "#9999999999" + std::string(3000, 'x') + "\nOK\n";
    auto msgs = frame(stream, 1024, 100, &overruns);
    // One overrun per message and not per chunk: the 5000 letters arrive in 50 chunks of 100 but
    // count once.
    EXPECT_EQ(overruns, 2);
    EXPECT_EQ(msgs, (std::vector<std::string>{"*IDN?", "OK"}));
}

TEST(ErrorQueue, OverflowKeepsTheOldestAndEndsInQueueOverflow) {
    Sim sim;
    for (int i = 0; i < 40; ++i) sim.ask("BOGUS");
    // Asking for the count takes nothing out, so all 30 entries are still there for errors()
    // below.
    EXPECT_EQ(sim.ask("SYST:ERR:COUN?"), "30");
    const std::vector<int> e = sim.errors();
    ASSERT_EQ(e.size(), 30u);
    EXPECT_EQ(e.front(), -113);
    EXPECT_EQ(e[28], -113);
    // The last of the 30 places holds -350 in place of the error that no longer fitted, so 29 of
    // the 40 errors survive.
    EXPECT_EQ(e.back(), -350);
    EXPECT_EQ(sim.ask("SYST:ERR?"), "0,\"No error\"");
}

TEST(ErrorQueue, ErrorClassesSetTheirEventStatusBits) {
    struct Row {
        const char* message;
        int esr;
    } rows[] = {
        {"BOGUS", 0x20},         // command error
        {"SENS:SWE:POIN 3", 0x10},  // execution error
        {"ARM:IMM", 0x10},       // arm ignored while idle
    };
    for (const Row& r : rows) {
        Sim sim;
        // Empties the event register first, so that the value read later comes from this row's
        // message alone.
        sim.ask("*CLS");
        sim.ask(r.message);
        EXPECT_EQ(std::stoi(sim.ask("*ESR?")), r.esr) << r.message;
        EXPECT_EQ(sim.ask("*ESR?"), "0") << "reading clears it";
    }
    Sim sim;
    // The enable masks pass the command error bit, 32, on to the status byte and from there to the
    // summary bit.
    sim.ask("*CLS;*ESE 32;*SRE 32");
    sim.ask("BOGUS");
    // 0x04 | 0x20 | 0x40 is 100 in decimal, the form in which *STB? answers.
    EXPECT_EQ(sim.ask("*STB?"), std::to_string(0x04 | 0x20 | 0x40)) << "error queue, ESB and MSS";
    sim.ask("*CLS");
    // Emptying the queue and the event register takes all three bits away; the summary bits don't
    // stay latched.
    EXPECT_EQ(sim.ask("*STB?"), "0");
}

// Settings and their couplings: a command and the query answer that follows it.
struct CouplingCase {
    // May hold several units and may fail on purpose. Its answer is dropped, but its errors stay
    // queued, so a row can ask for them with SYST:ERR? as its query.
    const char* setup;
    const char* query;
    const char* answer;
    // Shown on failure: the coupling that the row is about.
    const char* fault;
};

// Names a failing row by its setup message; like the one for AnswerCase, it must share the
// namespace of its type.
void PrintTo(const CouplingCase& c, std::ostream* os) { *os << '"' << c.setup << '"'; }

class Couplings : public ::testing::TestWithParam<CouplingCase> {};

TEST_P(Couplings, SettingAndReadBack) {
    const CouplingCase& c = GetParam();
    Sim sim;
    // The setup and the query go as separate messages, so the query starts at the root path and
    // runs even if a command error cut the setup short.
    sim.ask(c.setup);
    EXPECT_EQ(sim.ask(c.query), c.answer) << c.fault;
}

// P is the period of the reference, 5e-8 s by default. A timer may last 4e8 periods, so 20 MHz
// allows 20 s and 10 MHz allows 40 s. An arm delay may last 655350 periods: 60 s fits at 10 kHz,
// but back on the internal reference it is cut to 0.0327675 s. The memory holds 524288 readings:
// 524 records of 1000 fit and 525 do not. With pre-arm points 100 records count as 128, so 128 x
// 5000 = 640000 is refused although 500000 would fit.
INSTANTIATE_TEST_SUITE_P(
    Model, Couplings,
    ::testing::Values(
        CouplingCase{"SENS1:VOLT:RANG 0.3", "SENS1:VOLT:RANG?", "5.1175E-01", "quantisation up"},
        CouplingCase{"SENS1:VOLT:RANG 1.0235", "SENS1:VOLT:RANG?", "1.0235E+00", "a range itself"},
        CouplingCase{"SENS1:VOLT:RANG 0", "SENS1:VOLT:RANG?", "1.0235E-01", "smallest range"},
        CouplingCase{"SENS1:VOLT:RANG 50", "SENS1:VOLT:RANG?", "1.0235E+00", "single ended above 1.0235 V"},
        CouplingCase{"SENS2:FUNC \"VOLT4\";:SENS2:VOLT:RANG 1000", "SENS2:VOLT:RANG?", "1.0235E+02",
                     "differential maximum"},
        CouplingCase{"SENS2:FUNC \"VOLT4\";:SENS2:VOLT:RANG 5;:SENS2:FUNC \"VOLT2\"", "SENS2:VOLT:RANG?", "1.0235E+00",
                     "single ended lowers the range"},
        CouplingCase{"TRIG:TIM1 1e-9", "SYST:ERR?", "-222,\"Data out of range\"", "timer below the reference period"},
        CouplingCase{"TRIG:TIM2 1e-6", "TRIG:TIM1?;TIM2?", "5E-08;1E-06", "timer 2 above P sets timer 1 to P"},
        CouplingCase{"TRIG:TIM1 1e-6;TIM1 5e-8", "TRIG:TIM1?;TIM2?", "5E-08;1E-07", "both at P: timer 2 doubles"},
        CouplingCase{"TRIG:TIM1 20;:ROSC:SOUR CLK10", "TRIG:TIM1?", "2E+01", "timer kept within the new limits"},
        CouplingCase{"ROSC:SOUR EXT2;:ROSC:EXT:FREQ 10000;:TRIG:TIM1 100;:ROSC:EXT:FREQ 20e6", "TRIG:TIM1?",
                     "2E+01", "timer brought within a faster reference"},
        CouplingCase{"ROSC:SOUR EXT2;:ROSC:EXT:FREQ 1e7;:TRIG:TIM1 20", "TRIG:TIM1?", "2E+01",
                     "timer limit is 4e8 reference periods"},
        CouplingCase{"OUTP:ECLT0 ON;:TRIG:SOUR ECLT0", "OUTP:ECLT0?", "0", "trigger line taken from the output"},
        CouplingCase{"OUTP:ECLT0 ON;ECLT1 ON;:TRIG:SOUR DECL", "OUTP:ECLT0?;ECLT1?", "1;1", "dual ECL without pre-arm"},
        CouplingCase{"SENS:SWE:POIN 20;OFFS:POIN -5;:OUTP:ECLT0 ON;ECLT1 ON;:TRIG:SOUR DECL", "OUTP:ECLT0?;ECLT1?",
                     "0;0", "dual ECL with pre-arm takes both lines"},
        CouplingCase{"OUTP:TTLT3 ON;:ARM:SOUR2 TTLT3", "OUTP:TTLT3?;:ARM:SOUR2?", "0;TTLT3", "arm line"},
        CouplingCase{"OUTP:ECLT1 ON;:ROSC:SOUR ECLT1", "OUTP:ECLT1?;:ROSC:SOUR?", "0;ECLT1", "reference line"},
        CouplingCase{"SENS:SWE:POIN 10;OFFS:POIN -3", "SENS:SWE:OFFS:POIN?", "-3", "pre-arm points"},
        CouplingCase{"SENS:SWE:POIN 9;OFFS:POIN -3", "SYST:ERR?", "-221,\"Settings conflict\"", "pre-arm + 7 points"},
        CouplingCase{"SENS:SWE:POIN 100;OFFS:POIN -2", "SYST:ERR?", "-222,\"Data out of range\"", "1 or 2 pre-arm"},
        CouplingCase{"ARM:COUN 129;:SENS:SWE:POIN 100;OFFS:POIN -5", "SYST:ERR?", "-221,\"Settings conflict\"",
                     "pre-arm with more than 128 records"},
        CouplingCase{"ARM:DEL 1e-6;:SENS:SWE:POIN 100;OFFS:POIN -5", "SYST:ERR?", "-221,\"Settings conflict\"",
                     "pre-arm with an arm delay"},
        CouplingCase{"ARM:DEL 1e-9", "ARM:DEL?", "5E-08", "delay below P becomes P"},
        CouplingCase{"SENS:SWE:POIN 10;POIN 2;POIN 6;POIN 7", "SYST:ERR?;ERR?;:SENS:SWE:POIN?",
                     "-222,\"Data out of range\";-222,\"Data out of range\";7", "2 to 6 trigger points accepted"},
        CouplingCase{"ARM:COUN 128;:SENS:SWE:POIN 100;OFFS:POIN -5", "SENS:SWE:OFFS:POIN?;:SYST:ERR?",
                     "-5;0,\"No error\"", "pre-arm refused with 128 records"},
        CouplingCase{"SENS:SWE:POIN 100;OFFS:POIN -5;:ARM:COUN 128;COUN 129", "ARM:COUN?;:SYST:ERR?",
                     "128;-221,\"Settings conflict\"", "128 records refused with pre-arm, or 129 taken"},
        CouplingCase{"ARM:DEL 1e-6;:ROSC:SOUR EXT2;:ROSC:EXT:FREQ 10000", "ARM:DEL?", "1E-04",
                     "arm delay left below a slower reference's period"},
        CouplingCase{"ROSC:SOUR EXT2;:ROSC:EXT:FREQ 10000;:ARM:DEL 60;:ROSC:SOUR INT", "ARM:DEL?", "3.27675E-02",
                     "arm delay left above 655350 periods of a faster reference"},
        CouplingCase{"ROSC:SOUR EXT2;:ROSC:EXT:FREQ 10000", "ARM:DEL?", "0E+00",
                     "no arm delay made a delay by a reference change"},
        CouplingCase{"SENS:SWE:POIN 1000;:ARM:COUN 525", "SYST:ERR?", "-221,\"Settings conflict\"",
                     "memory of 524288 readings"},
        CouplingCase{"SENS:SWE:POIN 1000;:ARM:COUN 524", "ARM:COUN?", "524", "a full memory fits"},
        CouplingCase{"ARM:COUN 65536", "SYST:ERR?", "-222,\"Data out of range\"", "at most 65535 records"},
        CouplingCase{"SENS:SWE:POIN 5000;OFFS:POIN -3;:ARM:COUN 100", "SYST:ERR?", "-221,\"Settings conflict\"",
                     "pre-arm rounds the records up to 128"},
        CouplingCase{"ARM:SOUR1 INT2;SOUR2 EXT1;SLOP1 EITH", "ARM:SOUR1?;SOUR2?;SLOP1?", "INT2;EXT1;EITH", "mnemonics"},
        CouplingCase{"TRIG:SOUR DEXT", "TRIG:SOUR?", "DEXT", "dual external"},
        CouplingCase{"VINS:LBUS:MODE PIPeline;FEED \"MEM:CHAN2\"", "VINS:LBUS?;LBUS:FEED?", "PIP;\"MEM:CHAN2\"",
                     "local bus"},
        CouplingCase{"SENS1:FUNC \"VOLT3\"", "SENS1:FUNC?", "\"VOLT3\"", "function answer form"},
        CouplingCase{"MEM:BATT ON;:STAT:OPC:INIT OFF;:SENS:SWE:POIN 20;*RST", "MEM:BATT?;:STAT:OPC:INIT?;:SENS:SWE:POIN?",
                     "1;0;1", "*RST keeps battery and OPC-on-initiate"},
        CouplingCase{"VINS:TEST:DATA #11x", "VINS:LBUS?;LBUS:FEED?;:VINS:VME?", "GEN;\"MEM:BOTH\";OFF",
                     "the test transfer sets up the local bus"}));

// Setting a range also moves that channel's arm levels, positive and negative, in proportion to
// it. A range of 0.1 V becomes 0.10235 V, and the level 0.10224185 V.
TEST(Model, ArmLevelsFollowTheRange) {
    Sim sim;
    sim.ask("SENS1:VOLT:RANG 0.1");
    // The tolerance is half a unit in the eighth decimal, the last digit of the expected value.
    EXPECT_NEAR(std::stod(sim.ask("ARM:LEV1:POS?")), 0.10224185, 5e-9);
    EXPECT_NEAR(std::stod(sim.ask("ARM:LEV1:NEG?")), -0.10224185, 5e-9);
    EXPECT_NEAR(std::stod(sim.ask("ARM:LEV2:POS?")), 1.02241848, 5e-9) << "the other channel is left alone";
}

TEST(Model, ModelAHasNoLocalBus) {
    Sim sim(InstrumentOptions{.modelA = true});
    // rfind from position 0 can match only at the start, so this compares the prefix and leaves
    // the rest of the identification open.
    EXPECT_EQ(sim.ask("*IDN?").rfind("ZELTRANIC,Q3071A,", 0), 0u);
    EXPECT_EQ(sim.ask("VINS:LBUS?"), "");
    EXPECT_EQ(sim.error(), -241);
}

TEST(Acquisition, StatusBitsOverTheLifeOfAnAcquisition) {
    Sim sim;
    // The transition filter set to 65535 lets each condition bit that rises reach the event
    // register, which the check for 0x340 relies on. *CLS comes last so that nothing from the
    // setup remains latched.
    sim.ask("SENS:SWE:POIN 1000;:TRIG:TIM1 1e-6;:ARM:SOUR1 HOLD;COUN 2;:STAT:OPER:PTR 65535;*CLS");
    sim.ask("INIT");
    EXPECT_EQ(sim.cond(), 0x100) << "partitioning memory at INIT";
    // Past the 5 ms of partitioning that follow an INIT.
    sim.t += 0.006;
    EXPECT_EQ(sim.cond(), 0x40) << "waiting for arm on HOLD";
    sim.ask("ARM:IMM");
    EXPECT_EQ(sim.cond(), 0x200) << "armed, sampling";
    // A record of 1000 readings at 1 us takes 1 ms, so this is its middle. The next step of 0.6 ms
    // reaches 1.1 ms, just beyond its end.
    sim.t += 0.0005;
    EXPECT_EQ(sim.ask("FORM ASC;:FETC1?").find(',') != std::string::npos, true) << "partial data while sampling";
    sim.t += 0.0006;
    EXPECT_EQ(sim.cond(), 0x40) << "second record waits for its own arm";
    sim.ask("ARM:IMM");
    sim.t += 0.002;
    EXPECT_EQ(sim.cond(), 0);
    // 0x100 | 0x40 | 0x200: partitioning, waiting for arm and sampling. Reading the register
    // clears it, hence the 0 after it.
    EXPECT_EQ(std::stoi(sim.ask("STAT:OPER?")), 0x340) << "every phase latched in the event register";
    EXPECT_EQ(sim.ask("STAT:OPER?"), "0");
    EXPECT_EQ(sim.errors(), std::vector<int>{});
    sim.ask("FORM PACK");
    // Two records of 1000 readings at two bytes each make 4000 bytes, a length of four digits.
    EXPECT_EQ(sim.ask("FETC2?").substr(0, 6), "#44000");
}

TEST(Acquisition, SourcesAndIgnoredEvents) {
    Sim sim;
    sim.ask("TRIG:IMM");
    sim.ask("INIT;INIT");  // second INIT while the first runs
    // -211 is for the trigger while idle, and -213 for the second INIT.
    EXPECT_EQ(sim.errors(), (std::vector<int>{-211, -213}));
    // Lets the running acquisition end, since the next INIT would otherwise be refused as well.
    sim.t += 1;
    sim.ask("TRIG:SOUR BUS;:ARM:SOUR1 EXT1");
    sim.ask("INIT");
    // The external arm falls between 6 ms and 16 ms after INIT: the instrument still waits at the
    // first time and samples at the second.
    sim.t += 0.006;
    EXPECT_EQ(sim.cond(), 0x40);
    sim.t += 0.010;
    EXPECT_EQ(sim.cond(), 0x200) << "an external arm arrives by itself";
    sim.ask("*TRG");
    sim.t += 0.001;
    EXPECT_EQ(sim.cond(), 0) << "*TRG is the bus trigger";
    EXPECT_EQ(sim.errors(), std::vector<int>{});
    // Events sent at once after INIT are kept through the partitioning.
    sim.ask("ARM:SOUR1 BUS;:INIT;*TRG;TRIG:IMM");
    sim.t += 0.01;
    EXPECT_EQ(sim.cond(), 0);
    EXPECT_EQ(sim.errors(), std::vector<int>{});
}

TEST(Acquisition, AbortKeepsWhatWasTaken) {
    Sim sim;
    sim.ask("SENS:SWE:POIN 1000;:TRIG:TIM1 1e-3;:FORM PACK");
    sim.ask("INIT");
    // 5 ms of partitioning and then 250 of the 1000 readings at 1 ms each.
    sim.t += 0.005 + 0.25;  // a quarter of the record
    sim.ask("ABOR");
    EXPECT_EQ(sim.cond(), 0);
    // The block holds just the 250 readings taken, 500 bytes, and not the size of the full record.
    EXPECT_EQ(sim.ask("FETC1?").substr(0, 5), "#3500");
    const std::string w = sim.ask("DIAG:FETC3? 0,3");
    // A header of four characters, #212, and 12 bytes of data: three locations of two 16-bit words
    // each.
    ASSERT_EQ(w.size(), 2u + 2u + 12u);
    // Word i, high byte first, after the four header characters. The casts to unsigned char keep
    // bytes above 127 from being sign-extended into the result.
    auto word = [&](int i) { return (static_cast<unsigned char>(w[4 + 2 * i]) << 8) | static_cast<unsigned char>(w[5 + 2 * i]); };
    // The number of readings is spread over two fields starting at bit 4: one unit in word 4
    // counts 256, one in word 5 counts 1.
    EXPECT_EQ((word(4) & 0x7FF0) * 16 + (word(5) & 0x7FF0) / 16, 250);
    // The number of records in the same manner: one unit in word 2 counts 32, and word 3 adds 0 to
    // 31. The aborted record counts as one.
    EXPECT_EQ((word(2) & 0x7FF0) * 2 + (word(3) & 0x1F0) / 16, 1);
}

TEST(Acquisition, RecordHeaderWordsEncodeEveryCount) {
    // (records, points): readings up to the whole memory, records up to 65535.
    const std::pair<int, int> rows[] = {{1, 1}, {1, 255}, {1, 256}, {3, 1000}, {1, 524288}, {65535, 8}, {2047, 256}};
    for (auto [records, points] : rows) {
        Sim sim;
        sim.ask("FORM ASC;:SENS:SWE:POIN " + std::to_string(points) + ";:ARM:COUN " + std::to_string(records));
        ASSERT_EQ(sim.errors(), std::vector<int>{});
        sim.ask("INIT");
        sim.t += 10;
        std::vector<unsigned> w;
        // The comma added at the end gives the last number a delimiter too, so the loop below
        // needs no special case for it.
        std::string s = sim.ask("DIAG:FETC3? 0,3") + ",";
        for (std::size_t b = 0, e; (e = s.find(',', b)) != std::string::npos; b = e + 1) w.push_back(std::stoul(s.substr(b, e - b)));
        ASSERT_EQ(w.size(), 6u);
        EXPECT_EQ((w[4] & 0x7FF0) * 16 + (w[5] & 0x7FF0) / 16, static_cast<unsigned>(records * points)) << records << "x" << points;
        // The masks and factors are the ones used for the aborted record above; a change of the
        // header layout has to be made in both tests.
        EXPECT_EQ((w[2] & 0x7FF0) * 2 + (w[3] & 0x1F0) / 16, static_cast<unsigned>(records)) << records << "x" << points;
    }
}

TEST(Acquisition, ZeroCalibrationOfBothChannelsRunsInTurn) {
    Sim sim;
    // Both calibrations are requested in one message. The second is queued behind the first
    // without an error, and the calibrating bit stays set across the change from one to the other.
    sim.ask("CAL:STOR:AUTO OFF;:CAL1:ZERO DEF,DEF,ONE;:CAL2:ZERO DEF,DEF,ONE");
    EXPECT_EQ(sim.cond(), 1);
    sim.ask("INIT");
    EXPECT_EQ(sim.error(), -213) << "no acquisition while calibrating";
    sim.t += 0.5;
    EXPECT_EQ(sim.cond(), 1) << "the second channel follows the first";
    sim.t += 0.2;
    EXPECT_EQ(sim.cond(), 0);
    // Given only once nothing is pending, so the operation complete bit is set at once.
    sim.ask("*OPC");
    EXPECT_EQ(std::stoi(sim.ask("*ESR?")) & 1, 1);
    // Explicit counts and periods are accepted where DEF stood before; the check is only that no
    // error results.
    sim.ask("CAL1:ZERO 1000,1e-6,ONE;:CAL:STOR:AUTO ON");
    EXPECT_EQ(sim.errors(), std::vector<int>{});
}

TEST(Acquisition, FetchWithoutDataAndRecoveryAfterReset) {
    Sim sim;
    sim.ask("FORM PACK");
    // #10 is a block whose length has one digit, 0: an empty answer in valid form.
    EXPECT_EQ(sim.ask("FETC1?"), "#10");
    EXPECT_EQ(sim.errors(), std::vector<int>{-230}) << "no data to fetch";
    EXPECT_EQ(sim.ask("FETC1:REC?"), "#10");
    EXPECT_EQ(sim.errors(), std::vector<int>{}) << "an empty recovery is no error";

    sim.ask("MEM:BATT ON;:SENS:SWE:POIN 100;:INIT");
    sim.t += 1;
    // Taken before the reset, as the reference for what the recovery must return.
    const std::string before = sim.ask("FETC2?");
    // The format is set again after *RST so that the answers can be compared with the earlier
    // block byte for byte.
    sim.ask("*RST;:FORM PACK");
    EXPECT_EQ(sim.ask("FETC2:REC?"), before) << "battery keeps the memory across *RST";
    EXPECT_EQ(sim.ask("FETC2?"), "#10");
    EXPECT_EQ(sim.errors(), std::vector<int>{-230}) << "a fetch needs an INIT since *RST";

    sim.ask("MEM:BATT OFF;*RST;:FORM PACK");
    EXPECT_EQ(sim.ask("FETC2:REC?"), "#10") << "without battery *RST clears the memory";
}

TEST(Acquisition, FullMemoryBlockInBothByteOrders) {
    Sim sim;
    sim.ask("SENS:SWE:POIN 524288;:INIT");
    sim.t += 2;
    // A reference to the instrument's own memory. No INIT follows, so both byte orders are checked
    // against the same readings.
    const std::vector<std::int16_t>& d = sim.inst.channelData(1);
    ASSERT_EQ(d.size(), 524288u);
    for (const char* order : {"NORM", "SWAP"}) {
        sim.ask(std::string("FORM PACK;:FORM:BORD ") + order);
        const std::string b = sim.ask("FETC1?");
        // 524288 readings take 1048576 bytes, a number of seven digits, so the header #71048576 is
        // nine characters long.
        ASSERT_EQ(b.size(), 9u + 1048576u);
        EXPECT_EQ(b.substr(0, 9), "#71048576");
        const bool swap = order[0] == 'S';
        for (std::size_t i : {0u, 1u, 4711u, 524287u}) {
            // In swapped order the low byte comes first, so the high byte sits one place further
            // on.
            const auto hi = static_cast<unsigned char>(b[9 + 2 * i + (swap ? 1 : 0)]);
            const auto lo = static_cast<unsigned char>(b[9 + 2 * i + (swap ? 0 : 1)]);
            EXPECT_EQ(static_cast<std::int16_t>((hi << 8) | lo), d[i]) << order << " " << i;
        }
    }
}

// The text of readings start to start + n as a fetch must give them, made
// here from the memory without the instrument's answer code: ASCII, or a
// block in normal (N) or swapped (S) byte order.
std::string readingsText(const std::vector<std::int16_t>& d, std::size_t start, std::size_t n, char format) {
    std::string r;
    for (std::size_t i = start; i < start + n; ++i) {
        // Made unsigned so that the shift and the mask split the bit pattern of a negative reading
        // cleanly: -2 is 0xFFFE, giving FF and FE.
        const auto u = static_cast<std::uint16_t>(d[i]);
        if (format == 'A') r += (i > start ? "," : "") + std::to_string(d[i]);
        else if (format == 'N') r += {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
        else r += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    }
    // ASCII readings go without a block header; only the binary forms get one.
    if (format == 'A') return r;
    const std::string len = std::to_string(r.size());
    // The count of length digits, the length and the data: 1000 readings give #42000, and none
    // would give #10.
    return "#" + std::to_string(len.size()) + len + r;
}

// Blocks of readings are built once per acquisition and served again: every
// answer must still be the memory as it is now, after each change of it or
// of the format, for both channels, whole or in part, alone or joined.
TEST(Acquisition, EveryFetchGivesTheReadingsInMemoryNow) {
    Sim sim;
    const struct Format {
        char kind;
        const char* setup;
    } formats[] = {{'N', "FORM PACK;:FORM:BORD NORM"}, {'S', "FORM PACK;:FORM:BORD SWAP"}, {'A', "FORM ASC"}};
    auto checkAll = [&](const std::string& when) {
        // Read once. The clock does not move inside checkAll, so the count holds for all the
        // queries below, even during an acquisition.
        const std::size_t held = sim.inst.readingsHeld();
        // The partial fetch below reads from 7 for 13 readings and so needs at least 20.
        ASSERT_GT(held, 20u) << when;
        for (int round = 0; round < 2; ++round)  // the second round is served from what the first built
            for (const Format& f : formats) {
                sim.ask(f.setup);
                const auto& d1 = sim.inst.channelData(1);
                const auto& d2 = sim.inst.channelData(2);
                const std::string at = when + ", format " + f.kind + ", round " + std::to_string(round);
                EXPECT_EQ(sim.ask("FETC1?"), readingsText(d1, 0, held, f.kind)) << at;
                // Channel 2 and a recovery of channel 1 in one message, so that two blocks built
                // apart are joined in one answer.
                EXPECT_EQ(sim.ask("FETC2?;FETC1:REC?"),
                          readingsText(d2, 0, held, f.kind) + ";" + readingsText(d1, 0, held, f.kind)) << at;
                EXPECT_EQ(sim.ask("DIAG:FETC2? 7,13"), readingsText(d2, 7, 13, f.kind)) << at;
                // Everything but the first reading, and then the last reading alone: the two ends
                // where an offset into a stored block would go wrong.
                EXPECT_EQ(sim.ask("DIAG:FETC1? 1," + std::to_string(held - 1)), readingsText(d1, 1, held - 1, f.kind))
                    << at;
                EXPECT_EQ(sim.ask("DIAG:FETC1? " + std::to_string(held - 1) + ",1"),
                          readingsText(d1, held - 1, 1, f.kind)) << at;
            }
        EXPECT_EQ(sim.errors(), std::vector<int>{}) << when;
    };
    sim.ask("SENS:SWE:POIN 1000;:INIT");
    sim.t += 2;
    checkAll("first acquisition");
    // A copy and not a reference, because the next INIT overwrites the memory it is compared with.
    const std::vector<std::int16_t> first = sim.inst.channelData(1);
    sim.ask("INIT");
    sim.t += 2;
    // Without a difference between the two acquisitions, an old block served again would pass
    // unnoticed.
    ASSERT_NE(sim.inst.channelData(1), first) << "a new acquisition must give new noise";
    checkAll("a new INIT of the same layout");
    // 900 readings in place of 1000, so a block kept from before would have the wrong length as
    // well as the wrong values.
    sim.ask("SENS:SWE:POIN 300;:ARM:COUN 3;:SENS1:VOLT:RANG 0.2;:INIT");
    sim.t += 2;
    checkAll("another record layout and range");
    sim.ask("SENS:SWE:POIN 1000;:ARM:COUN 1;:TRIG:TIM1 1e-3;:INIT");
    // About 100 of the 1000 readings are taken at this point. Half a second later there are about
    // 600, and the shorter blocks built here must not be served again.
    sim.t += 0.005 + 0.1;
    checkAll("during the acquisition");
    sim.t += 0.5;
    checkAll("later in the acquisition");
    sim.ask("ABOR");
    checkAll("after an abort");
    sim.ask("*RST;:FORM PACK");
    EXPECT_EQ(sim.ask("FETC1:REC?"), "#10") << "a cleared memory served from an old block";
}

TEST(Waveforms, DeterministicPerSeedAndUnlikeTheNonLiveOnes) {
    // Returns copies of both channels, since the Sim and its memory end with the call.
    auto acquire = [](std::uint64_t seed) {
        Sim sim(InstrumentOptions{.seed = seed});
        sim.ask("SENS:SWE:POIN 2000;:INIT");
        sim.t += 1;
        return std::make_pair(sim.inst.channelData(1), sim.inst.channelData(2));
    };
    // The same seed twice and then another one: equal seeds must repeat both channels exactly, and
    // a new seed must change channel 1.
    const auto a = acquire(7), b = acquire(7), c = acquire(8);
    EXPECT_EQ(a, b);
    EXPECT_NE(a.first, c.first);
    // Channel 1 is not the plain sine of full scale 32736, channel 2 not the 24000/0 square.
    int square = 0;
    // Counts the readings that are exactly 24000 or 0. In 2000 noisy readings a few may hit these
    // values by chance, hence the limit of 20 and not 0.
    for (std::int16_t v : a.second) square += v == 24000 || v == 0;
    EXPECT_LT(square, 20);
    const auto [mn, mx] = std::minmax_element(a.second.begin(), a.second.end());
    EXPECT_LT(*mn, -10000) << "the pulse train goes negative";
    EXPECT_GT(*mx, 15000);
    const auto [mn1, mx1] = std::minmax_element(a.first.begin(), a.first.end());
    EXPECT_LT(*mx1, 32736);
    EXPECT_LT(*mn1, -10000);
}

TEST(Waveforms, InputStateAndFilterShapeTheChannel) {
    // Gives the sum of the steps between neighbouring readings, which noise raises and smoothing
    // lowers, and the largest magnitude.
    auto roughness = [](const char* setup) {
        Sim sim;
        // For the plain case this is an empty message, which is accepted without an answer or an
        // error.
        sim.ask(setup);
        sim.ask("SENS:SWE:POIN 2000;:INIT");
        sim.t += 1;
        const auto& d = sim.inst.channelData(1);
        long sum = 0, peak = 0;
        for (std::size_t i = 1; i < d.size(); ++i) {
            sum += std::labs(d[i] - d[i - 1]);
            peak = std::max(peak, std::labs(d[i]));
        }
        return std::make_pair(sum, peak);
    };
    // Each run has a new Sim with the same default seed, so any difference between the results
    // comes from the setup message.
    const auto plain = roughness(""), filtered = roughness("INP1:FILT ON"), off = roughness("INP1 OFF"),
               otherPort = roughness("INP3 OFF");
    EXPECT_LT(filtered.first, plain.first * 3 / 4) << "the filter smooths";
    EXPECT_LT(off.second, 200) << "an input that is off reads only noise";
    // Both figures must agree exactly, which the common seed makes possible.
    EXPECT_EQ(otherPort, plain) << "the differential input does not feed a single-ended channel";
}

// Random messages from SCPI-like pieces: whatever they say, the instrument answers
// and keeps its queue in order (run under the sanitizers this finds reads past an end).
TEST(Robustness, RandomMessagesNeverBreakTheParser) {
    // Besides whole headers there are fragments that leave something open: a lone quote, block
    // headers such as #2 and #9 without data, an exponent without digits, and bytes outside
    // printable ASCII.
    const std::vector<std::string> pieces = {
        "SENS1:VOLT:RANG", "SENS2:FUNC", "TRIG:SOUR", "TRIG:TIM1", "ARM:COUN", "ARM:SOUR2", "INIT", "ABOR",
        "FETC1?", "FETC2:REC?", "DIAG:FETC3?", "DIAG:FETC1?", "FORM", "FORM:BORD", "SENS:SWE:POIN",
        "SENS:SWE:OFFS:POIN", "CALC1:MAXM?", "ARM:IMM", "TRIG:IMM", "*TRG", "*RST", "*CLS", "*ESR?", "SYST:ERR?",
        "VINS:TEST:DATA", "OUTP:ECLT0:FEED", "STAT:OPER?", "?", ":", ";", ",", " ", "\"", "'", "#", "#2", "#9",
        "#0", "#H", "#B1", "1", "-3", "1e", "E+", "0.5", "MAX", "DEF", "PACK", "ASC", "SWAP", "ON", "\"VOLT3\"",
        "\"MEM:BOTH\"", "\x80", "\x01", "\r", "(", ")", "9999999999", "ECLT0", "TTLT7", "HOLD", "BUS", "IMM"};
    // The fixed seed makes each run send the same messages. The raw output is reduced with %
    // because mt19937 is fully specified by the standard, while the library's distributions may
    // differ between platforms.
    std::mt19937 rng(42);
    // One instrument for all messages, so that odd settings and half-finished acquisitions pile up
    // from one to the next.
    Sim sim;
    for (int i = 0; i < 20000; ++i) {
        std::string msg;
        const int n = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < n; ++k) msg += pieces[rng() % pieces.size()];
        sim.ask(msg);
        // The clock moves on only now and then, by more than the 5 ms of partitioning, so messages
        // meet the instrument idle, preparing and sampling.
        if (i % 97 == 0) sim.t += 0.01;
    }
    sim.ask("*RST;*CLS");
    // After a reset the instrument must answer normally again, with nothing left in the queue.
    EXPECT_EQ(sim.ask("*IDN?;SYST:ERR?"), "ZELTRANIC,Q3071B,0,A.01.00;0,\"No error\"");
}
