// Instrument driver library of the ZT Q3071 digitizer: the ztq3071_* entry
// points, SCPI over the standard VISA C API.
//
// Every entry point looks its session up in the session table, holds that
// session's lock for the whole exchange and returns a VISA-style status.
// Nothing is thrown across the C boundary.
// Only the entry points leave the library; everything else is hidden.
#pragma GCC visibility push(default)
#include "ztq3071.h"
#pragma GCC visibility pop

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "answer.h"
#include "commands.h"
#include "visa_calls.h"

namespace {

using namespace ztq3071;

constexpr ViStatus kOk = VI_SUCCESS;
constexpr ViStatus kFailId = static_cast<ViStatus>(0xBFFC0011);  // identity query refused
constexpr ViStatus kInvalidParameter = VI_ERROR_INV_PARAMETER;
constexpr ViStatus kSystemError = VI_ERROR_SYSTEM_ERROR;
constexpr ViUInt32 kDefaultTimeoutMs = 12000;
constexpr size_t kMessageSize = 256;         // message buffers of self test and error query
constexpr size_t kMaxTextAnswer = 64u << 20; // longest text answer the driver accepts
constexpr size_t kChunk = 64 * 1024;
constexpr int kMaxEmptyReads = 100;          // successive empty reads before giving up
constexpr int32_t kFetchCheckMinCount = 16;

// ---------------------------------------------------------------------------
// Session table

struct Session {
  std::mutex mutex;
  ViSession rm = VI_NULL;
  ViSession instr = VI_NULL;
  std::string resource;                  // as given to ztq3071_init, for reopening
  ViUInt32 timeoutMs = kDefaultTimeoutMs;
  bool errorDetect = false;
  bool open = true;
  bool lost = false;  // the connection was lost: the next call opens it again
  // The session may no longer match the instrument's settings: the resource
  // was opened again, or the instrument reported a power-on. Read and cleared
  // by ztq3071_reopened_Q.
  bool reopened = false;
  // A call sent something but its exchange did not complete (time-out, lost
  // connection), so no *ESR? followed it: the events it caused are still in the
  // register, and the next detecting call reads them off first.
  bool eventsOwed = false;
  // Error detection after a call that read its answer in full polls the status
  // byte (viReadSTB) and asks *ESR? only when it shows queued errors. Off where
  // the status read is "*STB?" in the message stream (no cheaper than *ESR?),
  // and from the first time the VISA refuses viReadSTB.
  bool pollStatus = true;
  // The status byte showed entries in the error queue, and the queue has not
  // been read empty since: until it is, the bit tells nothing about a call, so
  // detection asks *ESR? at once (a poll would only add an exchange).
  bool entriesWaiting = false;
};

std::mutex g_tableMutex;
std::unordered_map<ZtSession, std::shared_ptr<Session>> g_sessions;
ZtSession g_nextHandle = 1;

std::shared_ptr<Session> findSession(ZtSession vi) {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  auto it = g_sessions.find(vi);
  return it == g_sessions.end() ? nullptr : it->second;
}

ZtSession addSession(std::shared_ptr<Session> session) {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  // Handles are never reused while the library is loaded; 0 is never a handle.
  do {
    if (g_nextHandle == 0) g_nextHandle = 1;
  } while (g_sessions.count(g_nextHandle) != 0 && ++g_nextHandle);
  ZtSession handle = g_nextHandle++;
  g_sessions.emplace(handle, std::move(session));
  return handle;
}

std::shared_ptr<Session> removeSession(ZtSession vi) {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  auto it = g_sessions.find(vi);
  if (it == g_sessions.end()) return nullptr;
  auto session = it->second;
  g_sessions.erase(it);
  return session;
}

// ---------------------------------------------------------------------------
// Instrument I/O on one VISA session

// Turns n big-endian 16-bit readings into host order, in place. A plain loop
// of byte swaps, which the compiler turns into vector shuffles: a full memory
// costs about as much as copying it once.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize")))
#endif
void fromBigEndian(int16_t* words, size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    uint16_t* w = reinterpret_cast<uint16_t*>(words);
    for (size_t i = 0; i < n; ++i) w[i] = static_cast<uint16_t>((w[i] << 8) | (w[i] >> 8));
  }
}

// One answer as read by Link::readAnswer.
struct Answer {
  bool block = false;
  size_t bytes = 0;    // block: data bytes in the block (all of them, kept or not)
  std::string header;  // block: "#<d><digits>" as received
  std::string text;    // text answer: kept characters, without the line feed
};

class Link {
 public:
  explicit Link(ViSession vi) : vi_(vi) {}

  // False once an answer was abandoned part-way (a time-out, an endless
  // answer): what comes next on the link may still belong to it.
  bool inStep() const { return inStep_; }
  // Certainly nothing of this call has reached the instrument: every write so
  // far found the connection lost with no byte counted. Any other failed write
  // (a time-out, an I/O error) may have delivered its message all the same.
  bool nothingSent() const { return !sent_; }
  // The last thing this call did on the link was reading an answer to its end
  // (its line feed): the instrument has run the message that asked for it.
  bool endedWithAnswer() const { return answered_; }

  // Writes one message; a line feed is appended unless it already ends with one.
  ViStatus write(std::string_view message) {
    answered_ = false;
    std::string out(message);
    if (out.empty() || out.back() != '\n') out.push_back('\n');
    size_t done = 0;
    int empty = 0;
    while (done < out.size()) {
      ViUInt32 sent = 0;
      ViStatus st = visa().write(vi_, reinterpret_cast<ViBuf>(out.data() + done),
                                 static_cast<ViUInt32>(out.size() - done), &sent);
      if (sent > 0 || (st < 0 && st != VI_ERROR_CONN_LOST)) sent_ = true;
      if (st < 0) return abandon(st);
      if (sent == 0 && ++empty > kMaxEmptyReads) return VI_ERROR_IO;
      done += sent;
    }
    return kOk;
  }

  // Writes a query and reads its answer as text (a block answer is refused).
  ViStatus query(std::string_view message, std::string& text) {
    ViStatus st = write(message);
    if (st < 0) return st;
    Answer answer;
    st = readAnswer(nullptr, 0, kMaxTextAnswer, answer);
    if (st < 0) return st;
    if (answer.block) return ZTQ3071_BAD_ANSWER;
    text = std::move(answer.text);
    return kOk;
  }

  ViStatus queryInteger(std::string_view message, int64_t low, int64_t high, int64_t& value) {
    std::string text;
    ViStatus st = query(message, text);
    if (st < 0) return st;
    return parseInteger(text, low, high, value) ? kOk : ZTQ3071_BAD_ANSWER;
  }

  ViStatus queryReal(std::string_view message, double& value) {
    std::string text;
    ViStatus st = query(message, text);
    if (st < 0) return st;
    return parseReal(text, value) ? kOk : ZTQ3071_BAD_ANSWER;
  }

  // Reads one answer. A definite-length block "#<d><digits><bytes>" is read
  // whole by its byte count: the first `capacity` data bytes go to `data`, the
  // rest is read and dropped, then the line feed that closes it. "#0" is an
  // indefinite block running to the line feed. Any other answer is text up to
  // its line feed, of which the first `keepText` characters are kept. With
  // `words`, the kept data of a definite block are big-endian 16-bit words,
  // turned to host order piece by piece as they arrive (while in the cache).
  ViStatus readAnswer(uint8_t* data, size_t capacity, size_t keepText, Answer& answer,
                      bool words = false) {
    if (onOwedEvents_) {
      ViStatus st = takeOwedEvents();
      if (st < 0) return st;
    }
    return readOwnAnswer(data, capacity, keepText, answer, words);
  }

  // The answer of a *ESR? written ahead of this call's own message (see
  // withSession) comes first: read before the call's first answer and given
  // to `onEvents`. Until then the link is not in step.
  void oweEventsAnswer(std::function<void(int64_t)> onEvents) {
    onOwedEvents_ = std::move(onEvents);
    owingInStep_ = inStep_;
    inStep_ = false;
  }
  bool owesEventsAnswer() const { return static_cast<bool>(onOwedEvents_); }

  // Reads the status byte. A failure other than a refusal leaves the link out
  // of step, as a failed read does: on a raw socket a "*STB?" answer may still
  // be on its way.
  ViStatus readStatusByte(ViUInt16& stb) {
    ViStatus st = visa().readSTB(vi_, &stb);
    if (st < 0 && st != VI_ERROR_NSUP_OPER) return abandon(st);
    return st;
  }

 private:
  ViStatus takeOwedEvents() {
    auto onEvents = std::move(onOwedEvents_);
    onOwedEvents_ = nullptr;
    Answer answer;
    ViStatus st = readOwnAnswer(nullptr, 0, kMaxTextAnswer, answer);
    answered_ = false;  // the call's own answer is still to come
    if (st < 0) return st;
    inStep_ = owingInStep_;
    int64_t esr = 0;
    if (answer.block || !parseInteger(answer.text, 0, 255, esr)) return ZTQ3071_BAD_ANSWER;
    onEvents(esr);
    return kOk;
  }

 public:
  ViStatus readOwnAnswer(uint8_t* data, size_t capacity, size_t keepText, Answer& answer,
                         bool words = false) {
    ViStatus st = readWholeAnswer(data, capacity, keepText, answer, words);
    // Read to its line feed, also when it did not parse.
    answered_ = inStep_ && (st >= 0 || st == ZTQ3071_BAD_ANSWER);
    return st;
  }

 private:
  ViStatus readWholeAnswer(uint8_t* data, size_t capacity, size_t keepText, Answer& answer,
                           bool words) {
    answer = Answer();
    char first = 0;
    // The first byte is read with the termination character off: over VXI-11
    // the read asks for the whole answer up to END, so a block's data is not
    // cut at its first line feed into a second device_read. One byte is one
    // byte on any transport.
    ViStatus st;
    {
      TermCharOff whole(vi_);
      st = readExact(reinterpret_cast<uint8_t*>(&first), 1);
    }
    if (st < 0) return st;
    if (first == '\n') return kOk;  // empty answer
    if (first != '#') {
      answer.text.push_back(first);
      return readLine(answer.text, keepText);
    }
    char digits = 0;
    st = readExact(reinterpret_cast<uint8_t*>(&digits), 1);
    if (st < 0) return st;
    if (digits == '\n') {
      answer.text = "#";
      return kOk;
    }
    if (digits < '0' || digits > '9') {  // not a block ("#H1F" and the like)
      answer.text = {'#', digits};
      return readLine(answer.text, keepText);
    }
    answer.block = true;
    answer.header = {'#', digits};
    if (digits == '0') {
      st = readIndefinite(data, capacity, answer);
      if (st >= 0 && words && data)
        fromBigEndian(reinterpret_cast<int16_t*>(data), std::min(capacity, answer.bytes) / 2);
      return st;
    }

    // The byte count, one digit at a time so a short malformed header never
    // reads into the next answer.
    const size_t width = static_cast<size_t>(digits - '0');
    size_t bytes = 0;
    for (size_t i = 0; i < width; ++i) {
      char c = 0;
      st = readExact(reinterpret_cast<uint8_t*>(&c), 1);
      if (st < 0) return st;
      if (c < '0' || c > '9') {
        if (c != '\n') discardLine();
        return ZTQ3071_BAD_ANSWER;
      }
      answer.header.push_back(c);
      bytes = bytes * 10 + static_cast<size_t>(c - '0');
    }
    answer.bytes = bytes;

    size_t kept = std::min(bytes, data ? capacity : 0);
    {
      // Binary data may hold line feeds: read it by count alone.
      TermCharOff binary(vi_);
      for (size_t done = 0; st >= 0 && done < kept; done += kChunk) {
        const size_t n = std::min(kChunk, kept - done);
        st = readExact(data + done, n);
        if (st >= 0 && words) fromBigEndian(reinterpret_cast<int16_t*>(data + done), n / 2);
      }
      if (st >= 0) st = readExact(nullptr, bytes - kept);
    }
    if (st < 0) return st;
    return discardLine();  // the closing line feed
  }

  // Termination character off for the lifetime of the object. A VISA that
  // refuses the change still works: readExact does not rely on it.
  class TermCharOff {
   public:
    explicit TermCharOff(ViSession vi) : vi_(vi) {
      changed_ = visa().setAttribute(vi_, VI_ATTR_TERMCHAR_EN, VI_FALSE) >= 0;
    }
    ~TermCharOff() {
      if (changed_) visa().setAttribute(vi_, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    }
    TermCharOff(const TermCharOff&) = delete;
    TermCharOff& operator=(const TermCharOff&) = delete;

   private:
    ViSession vi_;
    bool changed_;
  };

  uint8_t* scratch() {
    if (scratch_.empty()) scratch_.resize(kChunk);
    return scratch_.data();
  }

  // Reads exactly n bytes into dst, or reads and drops them when dst is null.
  // Reads that stop early (termination character, end of a packet) continue.
  ViStatus readExact(uint8_t* dst, size_t n) {
    int empty = 0;
    while (n > 0) {
      uint8_t* to = dst ? dst : scratch();
      size_t want = dst ? n : std::min(n, kChunk);
      want = std::min<size_t>(want, 0x7FFFFFFF);
      ViUInt32 got = 0;
      ViStatus st = visa().read(vi_, to, static_cast<ViUInt32>(want), &got);
      if (st < 0) return abandon(st);
      if (got > want) return VI_ERROR_IO;
      if (got == 0) {
        if (++empty > kMaxEmptyReads) return VI_ERROR_IO;
        continue;
      }
      empty = 0;
      if (dst) dst += got;
      n -= got;
    }
    return kOk;
  }

  // Reads up to and including the next line feed; `text` (which may already
  // hold the answer's first character) keeps at most `keep` characters of the
  // line, without its line feed and a carriage return before it.
  ViStatus readLine(std::string& text, size_t keep) {
    const size_t room = keep > kMaxTextAnswer ? kMaxTextAnswer + 2 : keep + 2;
    size_t total = text.size();
    bool keptAll = true;
    int empty = 0;
    for (;;) {
      ViUInt32 got = 0;
      ViStatus st = visa().read(vi_, scratch(), static_cast<ViUInt32>(kChunk), &got);
      if (st < 0) return abandon(st);
      if (got > kChunk) return VI_ERROR_IO;
      if (got == 0) {
        if (++empty > kMaxEmptyReads) return VI_ERROR_IO;
        continue;
      }
      empty = 0;
      const char* chunk = reinterpret_cast<const char*>(scratch_.data());
      size_t take = text.size() < room ? std::min<size_t>(got, room - text.size()) : 0;
      text.append(chunk, take);
      if (take < got) keptAll = false;
      total += got;
      if (chunk[got - 1] == '\n') break;
      if (total > kMaxTextAnswer) {
        inStep_ = false;
        visa().clear(vi_);  // an endless answer: drop what is still coming
        return ZTQ3071_BAD_ANSWER;
      }
    }
    if (keptAll) {
      if (!text.empty() && text.back() == '\n') text.pop_back();
      if (!text.empty() && text.back() == '\r') text.pop_back();
    }
    if (text.size() > keep) text.resize(keep);
    return kOk;
  }

  ViStatus discardLine() {
    std::string none;
    return readLine(none, 0);
  }

  ViStatus readIndefinite(uint8_t* data, size_t capacity, Answer& answer) {
    std::string body;
    ViStatus st = readLine(body, kMaxTextAnswer);
    if (st < 0) return st;
    answer.bytes = body.size();
    if (data) std::memcpy(data, body.data(), std::min(capacity, body.size()));
    return kOk;
  }

  ViStatus abandon(ViStatus st) {
    inStep_ = false;
    return st;
  }

  ViSession vi_;
  bool inStep_ = true;
  bool sent_ = false;
  bool answered_ = false;
  std::function<void(int64_t)> onOwedEvents_;
  bool owingInStep_ = true;
  std::vector<uint8_t> scratch_;
};

// ---------------------------------------------------------------------------
// Helpers shared by the entry points

std::string format(const char* pattern, int value) {
  char buf[128];
  std::snprintf(buf, sizeof buf, pattern, value);
  return buf;
}

bool validChannel(int channel) { return channel == 1 || channel == 2; }

bool isDriverStatus(ViStatus st) {
  return st == ZTQ3071_BAD_ANSWER || st == ZTQ3071_SHORT_FETCH || st == ZTQ3071_SHORT_RECOVER;
}

// Reads *ESR?; keeps the power-on bit for ztq3071_reopened_Q (reading the
// register clears it: no one else will see it).
ViStatus readEvents(Session& s, Link& io, int64_t& esr) {
  ViStatus st = io.queryInteger(scpi::kEventStatus, 0, 255, esr);
  if (st >= 0 && (esr & scpi::kEsrPowerOn)) s.reopened = true;
  return st;
}

// With error query detection on, the instrument's events are checked after
// every call whose exchange completed: one that succeeded, and one that failed
// with the driver's own status on a link still in step. Queued errors give
// ZTQ3071_ERROR_QUEUED, so an instrument error goes to the call that caused it,
// never to the next one. A short recover keeps its own status: callers retry
// on it.
//
// A call that read its answer to the end has had its message run, so the
// status byte tells whether any error is queued; only then does *ESR? say
// whether this call's events were errors (an entry left from before is not
// this call's). A set call asks *ESR? at once: a serial poll may overtake a
// message the instrument is still parsing, a query in the stream may not.
ViStatus checkErrors(Session& s, Link& io, ViStatus status) {
  if (!s.errorDetect) return status;
  if (status < 0 && !(isDriverStatus(status) && io.inStep())) {
    if (!io.nothingSent()) s.eventsOwed = true;
    return status;
  }
  if (s.pollStatus && !s.entriesWaiting && io.endedWithAnswer()) {
    ViUInt16 stb = 0;
    ViStatus st = io.readStatusByte(stb);
    if (st == VI_ERROR_NSUP_OPER) {
      s.pollStatus = false;  // this VISA cannot: *ESR? from now on
    } else if (st < 0) {
      s.eventsOwed = true;
      return status < 0 ? status : st;
    } else if (!(stb & scpi::kStbErrorQueue)) {
      return status;
    } else {
      s.entriesWaiting = true;
    }
  }
  int64_t esr = 0;
  ViStatus st = readEvents(s, io, esr);
  if (st < 0) {
    s.eventsOwed = true;
    return status < 0 ? status : st;
  }
  if (!(esr & scpi::kEsrErrorMask) || status == ZTQ3071_SHORT_RECOVER) return status;
  return ZTQ3071_ERROR_QUEUED;
}

// Before a detecting call's own message: the events a failed call left
// behind (its error already reported as the failure) are read off, so that
// they are not blamed on this call. The error queue keeps their entries. The
// *ESR? is written ahead of the call's message and its answer read before the
// call's first answer, so that the call's message goes out even when the
// instrument does not answer in time (it takes it when it is back).
ViStatus settleOwedEvents(Session& s, Link& io) {
  if (!s.errorDetect || !s.eventsOwed) return kOk;
  ViStatus st = io.write(scpi::kEventStatus);
  if (st < 0) return st;
  io.oweEventsAnswer([&s](int64_t esr) {
    s.eventsOwed = false;
    if (esr & scpi::kEsrPowerOn) s.reopened = true;
  });
  return kOk;
}

// Whether viReadSTB is a call of its own (a serial poll: VXI, GPIB, VXI-11,
// USB) rather than "*STB?" in the message stream, as on a raw socket, where it
// costs what *ESR? costs and one exchange more whenever an error is queued.
bool statusReadOfItsOwn(ViSession instr) {
  char resourceClass[256] = {};
  if (visa().getAttribute(instr, VI_ATTR_RSRC_CLASS, resourceClass) >= 0) {
    resourceClass[sizeof resourceClass - 1] = '\0';
    if (std::string_view(resourceClass) == "SOCKET") return false;
  }
  ViUInt16 protocol = 0;
  return !(visa().getAttribute(instr, VI_ATTR_IO_PROT, &protocol) >= 0 && protocol == VI_PROT_4882_STRS);
}

// Sets the session's VISA attributes: I/O time-out, line feed termination.
ViStatus configure(ViSession instr, ViUInt32 timeoutMs) {
  ViStatus st = visa().setAttribute(instr, VI_ATTR_TMO_VALUE, timeoutMs);
  if (st >= 0) st = visa().setAttribute(instr, VI_ATTR_TERMCHAR, '\n');
  if (st >= 0) st = visa().setAttribute(instr, VI_ATTR_TERMCHAR_EN, VI_TRUE);
  return st;
}

// After a lost connection the VISA session is dead: open the resource again,
// with the time-out the session had. The instrument keeps its settings.
ViStatus reopen(Session& s) {
  if (s.instr != VI_NULL) visa().close(s.instr);
  s.instr = VI_NULL;
  ViSession instr = VI_NULL;
  ViStatus st = visa().open(s.rm, s.resource.c_str(), VI_NULL, VI_NULL, &instr);
  if (st < 0) return st;
  if ((st = configure(instr, s.timeoutMs)) < 0) {
    visa().close(instr);
    return st;
  }
  s.instr = instr;
  s.lost = false;
  s.reopened = true;
  return kOk;
}

// Runs `body(session, link)` under the session's lock; unknown handles give
// VI_ERROR_INV_OBJECT. The body's status goes through error detection unless
// `detect` is false. An exchange abandoned part-way is followed by a device
// clear at once, so that a late answer is never read as a later call's.
template <class Body>
ZtStatus withSession(ZtSession vi, bool detect, Body&& body) {
  try {
    std::shared_ptr<Session> s = findSession(vi);
    if (!s) return VI_ERROR_INV_OBJECT;
    std::lock_guard<std::mutex> lock(s->mutex);
    if (!s->open) return VI_ERROR_INV_OBJECT;
    // Until the instrument is back, the connection stays lost for the caller.
    if (s->lost && reopen(*s) < 0) return VI_ERROR_CONN_LOST;
    auto run = [&](Link& io) {
      if (detect) {
        ViStatus settled = settleOwedEvents(*s, io);
        if (settled < 0) return settled;
      }
      ViStatus st = body(*s, io);
      return detect ? checkErrors(*s, io, st) : st;
    };
    Link io(s->instr);
    ViStatus st = run(io);
    if (st == VI_ERROR_CONN_LOST && io.nothingSent() && reopen(*s) >= 0) {
      // The connection was found gone before the call sent anything (the
      // instrument was restarted): the call runs once on the new one.
      Link again(s->instr);
      st = run(again);
      if (st != VI_ERROR_CONN_LOST && !again.inStep()) visa().clear(s->instr);
    } else if (st != VI_ERROR_CONN_LOST && !io.inStep()) {
      visa().clear(s->instr);
    }
    if (st == VI_ERROR_CONN_LOST) s->lost = true;
    return st;
  } catch (const std::bad_alloc&) {
    return VI_ERROR_ALLOC;
  } catch (...) {
    return kSystemError;
  }
}

ZtStatus sendCommand(ZtSession vi, std::string command) {
  return withSession(vi, true, [&](Session&, Link& io) { return io.write(command); });
}

template <class T>
ZtStatus queryIntegerInto(ZtSession vi, const char* query, int64_t low, int64_t high, T* out) {
  if (!out) return kInvalidParameter;
  return withSession(vi, true, [&](Session&, Link& io) {
    int64_t v = 0;
    ViStatus st = io.queryInteger(query, low, high, v);
    if (st >= 0) *out = static_cast<T>(v);
    return st;
  });
}

// Copies text into a 256-character message buffer, always terminated.
void setMessage(char* message, std::string_view text) {
  size_t n = std::min(text.size(), kMessageSize - 1);
  std::memcpy(message, text.data(), n);
  message[n] = '\0';
}

// Sends a packed fetch query and reads its block into `readings` (count
// entries, converted to host order). Readings beyond the count are read and
// dropped; missing ones are set to 0. `received` = readings in the block.
ViStatus fetchPacked(Link& io, const std::string& query, int16_t* readings, size_t count,
                     size_t& received) {
  received = 0;
  ViStatus st = io.write(query);
  if (st < 0) return st;
  Answer answer;
  st = io.readAnswer(reinterpret_cast<uint8_t*>(readings), count * 2, 0, answer, true);
  if (st < 0) return st;
  if (!answer.block) {
    std::fill(readings, readings + count, int16_t{0});
    return ZTQ3071_BAD_ANSWER;
  }
  received = answer.bytes / 2;
  size_t kept = std::min(received, count);
  std::fill(readings + kept, readings + count, int16_t{0});
  return (answer.bytes % 2) ? ZTQ3071_BAD_ANSWER : kOk;
}

// The same readings by the SCPI text path (FORM ASC).
ViStatus fetchAscii(Link& io, const std::string& query, int16_t* readings, size_t count,
                    size_t& received) {
  received = 0;
  std::fill(readings, readings + count, int16_t{0});
  std::string text;
  ViStatus st = io.query(query, text);
  if (st < 0) return st;
  return parseWordList(text, readings, count, received) ? kOk : ZTQ3071_BAD_ANSWER;
}

bool isVisaError(ViStatus st) {
  return st < 0 && st != ZTQ3071_BAD_ANSWER;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points

extern "C" {

ZtStatus ztq3071_init(const char* resource, int16_t idQuery, int16_t reset, ZtSession* session) {
  if (session) *session = 0;
  if (!resource || !session) return kInvalidParameter;
  if (!bindVisa()) return VI_ERROR_LIBRARY_NFOUND;
  try {
    auto s = std::make_shared<Session>();
    ViStatus st = visa().openDefaultRM(&s->rm);
    if (st < 0) return st;
    auto fail = [&](ViStatus why) {
      if (s->instr != VI_NULL) visa().close(s->instr);
      visa().close(s->rm);
      return why;
    };
    st = visa().open(s->rm, resource, VI_NULL, VI_NULL, &s->instr);
    if (st < 0) {
      s->instr = VI_NULL;
      return fail(st);
    }
    if ((st = configure(s->instr, kDefaultTimeoutMs)) < 0) return fail(st);
    s->resource = resource;
    s->pollStatus = statusReadOfItsOwn(s->instr);

    Link io(s->instr);
    if (idQuery) {
      std::string identity;
      if ((st = io.query(scpi::kIdentify, identity)) < 0) return fail(st);
      if (identity.rfind(scpi::kIdentityPrefix, 0) != 0) return fail(kFailId);
    }
    if (reset && (st = io.write(scpi::kResetOnly)) < 0) return fail(st);
    if ((st = io.write(scpi::kClearStatus)) < 0) return fail(st);
    *session = addSession(s);
    return kOk;
  } catch (const std::bad_alloc&) {
    return VI_ERROR_ALLOC;
  } catch (...) {
    return kSystemError;
  }
}

ZtStatus ztq3071_close(ZtSession vi) {
  std::shared_ptr<Session> s = removeSession(vi);
  if (!s) return VI_ERROR_INV_OBJECT;
  std::lock_guard<std::mutex> lock(s->mutex);
  s->open = false;
  ViStatus st = s->instr != VI_NULL ? visa().close(s->instr) : kOk;
  visa().close(s->rm);
  return st;
}

ZtStatus ztq3071_reopened_Q(ZtSession vi, int16_t* reopened) {
  // Only the flag: no reopening and no instrument traffic, so it answers at
  // once also while the instrument is unreachable.
  if (!reopened) return kInvalidParameter;
  std::shared_ptr<Session> s = findSession(vi);
  if (!s) return VI_ERROR_INV_OBJECT;
  std::lock_guard<std::mutex> lock(s->mutex);
  if (!s->open) return VI_ERROR_INV_OBJECT;
  *reopened = s->reopened ? 1 : 0;
  s->reopened = false;
  return kOk;
}

ZtStatus ztq3071_reset(ZtSession vi) {
  return withSession(vi, true, [](Session& s, Link& io) {
    ViStatus st = io.write(scpi::kReset);
    if (st >= 0) s.entriesWaiting = false;  // *CLS empties the queue
    return st;
  });
}

ZtStatus ztq3071_dcl(ZtSession vi) {
  return withSession(vi, false, [](Session& s, Link&) { return visa().clear(s.instr); });
}

ZtStatus ztq3071_timeOut(ZtSession vi, int32_t milliseconds) {
  if (milliseconds < 0) return kInvalidParameter;
  return withSession(vi, false, [&](Session& s, Link&) {
    ViStatus st = visa().setAttribute(s.instr, VI_ATTR_TMO_VALUE, static_cast<ViUInt32>(milliseconds));
    if (st >= 0) s.timeoutMs = static_cast<ViUInt32>(milliseconds);
    return st;
  });
}

ZtStatus ztq3071_errorQueryDetect(ZtSession vi, int16_t on) {
  return withSession(vi, false, [&](Session& s, Link&) {
    s.errorDetect = on != 0;
    return kOk;
  });
}

ZtStatus ztq3071_self_test(ZtSession vi, int16_t* result, char* message) {
  if (!result || !message) return kInvalidParameter;
  message[0] = '\0';
  return withSession(vi, true, [&](Session&, Link& io) {
    int64_t v = 0;
    ViStatus st = io.queryInteger(scpi::kSelfTest, INT16_MIN, INT16_MAX, v);
    if (st < 0) return st;
    *result = static_cast<int16_t>(v);
    setMessage(message, v == 0 ? scpi::kSelfTestPassed : scpi::kSelfTestFailed);
    return kOk;
  });
}

ZtStatus ztq3071_error_query(ZtSession vi, int32_t* code, char* message) {
  if (!code || !message) return kInvalidParameter;
  message[0] = '\0';
  // This call reads the queue itself, so it runs no error detection.
  return withSession(vi, false, [&](Session& s, Link& io) {
    std::string answer, text;
    ViStatus st = io.query(scpi::kErrorQuery, answer);
    if (st < 0) return st;
    int32_t c = 0;
    if (!parseErrorAnswer(answer, c, text)) return ZTQ3071_BAD_ANSWER;
    if (c == 0) s.entriesWaiting = false;  // read empty
    *code = c;
    setMessage(message, text);
    return kOk;
  });
}

ZtStatus ztq3071_opc_Q(ZtSession vi, int16_t* complete) {
  return queryIntegerInto(vi, scpi::kOperationComplete, INT16_MIN, INT16_MAX, complete);
}

ZtStatus ztq3071_readStatusByte_Q(ZtSession vi, int16_t* statusByte) {
  return queryIntegerInto(vi, scpi::kStatusByte, INT16_MIN, INT16_MAX, statusByte);
}

ZtStatus ztq3071_operCond_Q(ZtSession vi, int32_t* value) {
  return queryIntegerInto(vi, scpi::kOperCondition, INT32_MIN, INT32_MAX, value);
}

ZtStatus ztq3071_quesEvent_Q(ZtSession vi, int32_t* value) {
  return queryIntegerInto(vi, scpi::kQuesEvent, INT32_MIN, INT32_MAX, value);
}

ZtStatus ztq3071_quesCond_Q(ZtSession vi, int32_t* value) {
  return queryIntegerInto(vi, scpi::kQuesCondition, INT32_MIN, INT32_MAX, value);
}

ZtStatus ztq3071_cmd(ZtSession vi, const char* command) {
  if (!command) return kInvalidParameter;
  return sendCommand(vi, command);
}

ZtStatus ztq3071_cmdInt(ZtSession vi, const char* header, int32_t value) {
  if (!header) return kInvalidParameter;
  return sendCommand(vi, std::string(header) + " " + std::to_string(value));
}

ZtStatus ztq3071_cmdReal(ZtSession vi, const char* header, double value) {
  if (!header || !std::isfinite(value)) return kInvalidParameter;
  return sendCommand(vi, std::string(header) + " " + formatReal(value));
}

ZtStatus ztq3071_cmdInt32_Q(ZtSession vi, const char* query, int32_t* value) {
  if (!query) return kInvalidParameter;
  return queryIntegerInto(vi, query, INT32_MIN, INT32_MAX, value);
}

ZtStatus ztq3071_cmdReal64_Q(ZtSession vi, const char* query, double* value) {
  if (!query || !value) return kInvalidParameter;
  return withSession(vi, true, [&](Session&, Link& io) { return io.queryReal(query, *value); });
}

ZtStatus ztq3071_cmdString_Q(ZtSession vi, const char* query, int32_t maxLength, char* text) {
  if (!query || !text || maxLength < 0) return kInvalidParameter;
  text[0] = '\0';
  ZtStatus status = withSession(vi, true, [&](Session&, Link& io) {
    const size_t limit = static_cast<size_t>(maxLength);
    ViStatus st = io.write(query);
    if (st < 0) return st;
    Answer answer;
    // A block's data lands in the caller's buffer first and is then moved
    // behind its header, so the text starts as the answer did. Nothing goes
    // beyond text[limit], whatever the answer.
    st = io.readAnswer(reinterpret_cast<uint8_t*>(text), limit, limit, answer);
    if (st < 0) return st;
    if (!answer.block) {
      size_t n = std::min(answer.text.size(), limit);
      std::memcpy(text, answer.text.data(), n);
      text[n] = '\0';
      return kOk;
    }
    size_t head = std::min(answer.header.size(), limit);
    size_t body = std::min(answer.bytes, limit - head);
    std::memmove(text + head, text, body);
    std::memcpy(text, answer.header.data(), head);
    text[head + body] = '\0';
    return kOk;
  });
  // A failed exchange may have left block bytes in the buffer.
  if (status < 0 && status != ZTQ3071_ERROR_QUEUED) text[0] = '\0';
  return status;
}

ZtStatus ztq3071_cmdInt16Arr_Q(ZtSession vi, const char* query, int32_t maxCount, int16_t* words,
                               int32_t* count) {
  if (!query || !count || maxCount < 0 || (maxCount > 0 && !words)) return kInvalidParameter;
  *count = 0;
  return withSession(vi, true, [&](Session&, Link& io) {
    const size_t capacity = static_cast<size_t>(maxCount);
    ViStatus st = io.write(query);
    if (st < 0) return st;
    Answer answer;
    st = io.readAnswer(reinterpret_cast<uint8_t*>(words), capacity * 2, kMaxTextAnswer, answer);
    if (st < 0) return st;
    size_t kept = 0;
    if (answer.block) {
      kept = std::min(answer.bytes / 2, capacity);
      fromBigEndian(words, kept);
      if (answer.bytes % 2) st = ZTQ3071_BAD_ANSWER;
    } else {
      size_t total = 0;
      if (!parseWordList(answer.text, words, capacity, total)) return ZTQ3071_BAD_ANSWER;
      kept = std::min(total, capacity);
    }
    *count = static_cast<int32_t>(kept);
    return st;
  });
}

ZtStatus ztq3071_fetc_Q(ZtSession vi, int16_t channel, int32_t count, int16_t* readings) {
  if (!validChannel(channel) || count < 0 || (count > 0 && !readings)) return kInvalidParameter;
  return withSession(vi, true, [&](Session&, Link& io) {
    size_t received = 0;
    ViStatus st = fetchPacked(io, format(scpi::kFetchPacked, channel), readings,
                              static_cast<size_t>(count), received);
    if (st >= 0 && received < static_cast<size_t>(count)) st = ZTQ3071_SHORT_FETCH;
    return st;
  });
}

ZtStatus ztq3071_fetcCheck_Q(ZtSession vi, int16_t channelCode, int32_t* result, int32_t* badPoints,
                             int32_t count, int16_t* readings, int16_t* compare16) {
  const int channel = channelCode & 3;
  if (!result || !badPoints || !compare16 || !validChannel(channel) || count < 0 ||
      (count > 0 && !readings))
    return kInvalidParameter;
  *result = 0;
  *badPoints = 0;
  std::fill(compare16, compare16 + 16, int16_t{0});
  // The caller shows the buffer whatever the result: no stale memory in it.
  std::fill(readings, readings + count, int16_t{0});
  if (count < kFetchCheckMinCount) {
    *result = -5;
    return findSession(vi) ? kOk : VI_ERROR_INV_OBJECT;
  }
  return withSession(vi, true, [&](Session&, Link& io) {
    int64_t flags = 0;
    ViStatus st = io.queryInteger(scpi::kHighSpeedQuery, INT32_MIN, INT32_MAX, flags);
    if (st < 0) {
      *result = -8;
      return isVisaError(st) ? st : kOk;
    }
    if (flags & scpi::kHighSpeedDisabledFlag) {
      *result = -6;
      return kOk;
    }
    const size_t n = static_cast<size_t>(count);
    std::unique_ptr<int16_t[]> other(new (std::nothrow) int16_t[n]);
    if (!other) {
      *result = -7;
      return kOk;
    }
    size_t fastCount = 0, scpiCount = 0;
    ViStatus fast = kOk, text = kOk;
    auto readFast = [&] {
      fast = fetchPacked(io, format(scpi::kFetchPacked, channel), readings, n, fastCount);
    };
    auto readText = [&] {
      text = fetchAscii(io, format(scpi::kFetchAscii, channel), other.get(), n, scpiCount);
    };
    // Bit value 4: read the SCPI path first.
    if (channelCode & 4) {
      readText();
      if (!isVisaError(text)) readFast();
    } else {
      readFast();
      if (!isVisaError(fast)) readText();
    }
    if (isVisaError(fast) || isVisaError(text)) {
      *result = -8;
      return isVisaError(fast) ? fast : text;
    }
    st = io.write(scpi::kFormatPacked);
    if (st < 0) return st;
    if (fast < 0 || text < 0 || fastCount < n || scpiCount < n) {
      *result = -8;
      return kOk;
    }
    size_t first = n, differences = 0;
    for (size_t i = 0; i < n; ++i) {
      if (readings[i] != other[i]) {
        if (first == n) first = i;
        ++differences;
      }
    }
    if (differences == 0) return kOk;
    const int32_t point = static_cast<int32_t>(first + 1);
    *result = (differences == 1 ? -2000000 : -3000000) + point;
    *badPoints = static_cast<int32_t>(differences);
    for (size_t i = 0; i < 16 && first + i < n; ++i) compare16[i] = other[first + i];
    return kOk;
  });
}

ZtStatus ztq3071_recover_Q(ZtSession vi, int16_t channel, int32_t count, int16_t* readings,
                           int32_t* delivered) {
  if (!validChannel(channel) || !delivered || count < 0 || (count > 0 && !readings))
    return kInvalidParameter;
  *delivered = 0;
  return withSession(vi, true, [&](Session&, Link& io) {
    size_t received = 0;
    ViStatus st = fetchPacked(io, format(scpi::kRecoverPacked, channel), readings,
                              static_cast<size_t>(count), received);
    *delivered = static_cast<int32_t>(std::min(received, static_cast<size_t>(count)));
    if (st >= 0 && received < static_cast<size_t>(count)) st = ZTQ3071_SHORT_RECOVER;
    return st;
  });
}

ZtStatus ztq3071_initImm(ZtSession vi) { return sendCommand(vi, scpi::kInitiate); }
ZtStatus ztq3071_trigStarImm(ZtSession vi) { return sendCommand(vi, scpi::kTrigger); }
ZtStatus ztq3071_armStarImm(ZtSession vi) { return sendCommand(vi, scpi::kArm); }
ZtStatus ztq3071_abor(ZtSession vi) { return sendCommand(vi, scpi::kAbort); }

ZtStatus ztq3071_calZero(ZtSession vi, int16_t channel, int32_t points, double period, int16_t mode) {
  (void)mode;  // the one mode: a single zero calibration ("ONE")
  if (!validChannel(channel) || !std::isfinite(period)) return kInvalidParameter;
  char buf[128];
  std::snprintf(buf, sizeof buf, scpi::kCalZero, channel, points, formatReal(period).c_str());
  return sendCommand(vi, buf);
}

ZtStatus ztq3071_memBattStat(ZtSession vi, int16_t state) {
  return sendCommand(vi, state ? scpi::kBatteryOn : scpi::kBatteryOff);
}

ZtStatus ztq3071_memBattStat_Q(ZtSession vi, int16_t* state) {
  return queryIntegerInto(vi, scpi::kBatteryQuery, 0, 1, state);
}

ZtStatus ztq3071_disableHighSpeed(ZtSession vi, int32_t mode) {
  return sendCommand(vi, format(scpi::kHighSpeedDisable, mode));
}

ZtStatus ztq3071_HighSpeedStatus(ZtSession vi, int32_t* flags) {
  return queryIntegerInto(vi, scpi::kHighSpeedQuery, INT32_MIN, INT32_MAX, flags);
}

ZtStatus ztq3071_A24(ZtSession vi, int32_t* address) {
  return queryIntegerInto(vi, scpi::kA24Query, INT32_MIN, INT32_MAX, address);
}

ZtStatus ztq3071_2210time(ZtSession vi, double* seconds) {
  if (!seconds) return kInvalidParameter;
  return withSession(vi, true,
                     [&](Session&, Link& io) { return io.queryReal(scpi::kTransferTime, *seconds); });
}

ZtStatus ztq3071_maxMin(ZtSession vi, int16_t channel, double* maximum, double* maximumTime,
                        double* minimum, double* minimumTime) {
  if (!validChannel(channel) || !maximum || !maximumTime || !minimum || !minimumTime)
    return kInvalidParameter;
  return withSession(vi, true, [&](Session&, Link& io) {
    std::string answer;
    ViStatus st = io.query(format(scpi::kMaxMin, channel), answer);
    if (st < 0) return st;
    double v[4];
    if (!parseRealList(answer, v, 4)) return ZTQ3071_BAD_ANSWER;
    *maximum = v[0];
    *maximumTime = v[1];
    *minimum = v[2];
    *minimumTime = v[3];
    return kOk;
  });
}

}  // extern "C"
