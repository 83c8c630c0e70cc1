// One connection's view of the instrument: runs program messages with the
// implied header path of compound messages and collects their answers.
#pragma once

#include "instrument.h"

#include <atomic>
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

class Session {
public:
    // maxResponse bounds the answer of one program message, and budget (when
    // given) the answers of all sessions still to be delivered: a query whose
    // answer would pass either is not answered, the rest of the message is not
    // run, and -225 (out of memory) is queued.
    explicit Session(Instrument& inst, std::size_t maxResponse = kMaxAnswer, AnswerBudget* budget = nullptr)
        : inst_(inst), maxResponse_(maxResponse), budget_(budget) {}

    struct Result {
        std::string response;  // answers joined by ';' and ended by a line feed; empty if none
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
