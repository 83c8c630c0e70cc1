// One connection's view of the instrument: runs program messages with the
// implied header path of compound messages and collects their answers.
#pragma once

#include "instrument.h"

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace ztsim {

// Longest answer of one program message, line feed and separators included.
constexpr std::size_t kMaxAnswer = 32u << 20;

// Bytes that answers not yet delivered may hold, shared by all connections.
class AnswerBudget {
public:
    explicit AnswerBudget(std::size_t total) : left_(total) {}
    bool take(std::size_t n) {  // false, and nothing taken, when n bytes are not left
        std::size_t left = left_.load();
        do {
            if (left < n) return false;
        } while (!left_.compare_exchange_weak(left, left - n));
        return true;
    }
    void give(std::size_t n) { left_ += n; }
    std::size_t left() const { return left_.load(); }

private:
    std::atomic<std::size_t> left_;
};

// The bytes of one answer: pieces the answer owns, and views into blocks of
// readings shared with the instrument's cache (kept alive by the answer), so
// that a block is built once per acquisition and never copied to be sent.
class Answer {
public:
    struct Piece {
        std::shared_ptr<const void> owner;  // null: the bytes are in `text`
        std::string text;
        std::string_view view;
        std::string_view bytes() const { return owner ? view : std::string_view(text); }
    };
    void append(std::string_view text);  // copied, joined to an owned piece before it
    void append(std::shared_ptr<const void> owner, std::string_view view);
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    char back() const { return pieces_.back().bytes().back(); }
    const std::vector<Piece>& pieces() const { return pieces_; }
    std::string str() const;  // the whole answer in one string
    void clear() {
        pieces_.clear();
        size_ = 0;
    }
    bool operator==(std::string_view s) const { return str() == s; }
    friend std::ostream& operator<<(std::ostream& os, const Answer& a) { return os << a.str(); }

private:
    std::vector<Piece> pieces_;
    std::size_t size_ = 0;
};

class Session {
public:
    // maxResponse bounds the answer of one program message, and budget (when
    // given) the answers of all sessions still to be delivered: a query whose
    // answer would pass either is not answered, the rest of the message is not
    // run, and -225 (out of memory) is queued.
    explicit Session(Instrument& inst, std::size_t maxResponse = kMaxAnswer, AnswerBudget* budget = nullptr)
        : inst_(inst), maxResponse_(maxResponse), budget_(budget) {}

    struct Result {
        Answer response;       // answers joined by ';' and ended by a line feed; empty if none
        bool binary = false;   // the response holds a block of readings
        std::size_t held = 0;  // bytes taken from the budget: give them back once delivered
    };

    // Runs one program message (without its line feed). The caller holds
    // inst.mutex() through lock; queries that wait release it meanwhile.
    Result process(std::string_view message, std::unique_lock<std::mutex>& lock);

private:
    Instrument& inst_;
    std::size_t maxResponse_;
    AnswerBudget* budget_;
    std::vector<std::string> path_;
};

}  // namespace ztsim
