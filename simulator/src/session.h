// One connection's view of the instrument: runs program messages with the
// implied header path of compound messages and collects their answers.
#pragma once

#include "instrument.h"

#include <string>
#include <string_view>
#include <vector>

namespace ztsim {

class Session {
public:
    // maxResponse bounds the answer of one program message: queries after the
    // bound is passed are not run (-225, out of memory).
    explicit Session(Instrument& inst, std::size_t maxResponse = 32u << 20) : inst_(inst), maxResponse_(maxResponse) {}

    struct Result {
        std::string response;  // answers joined by ';' and ended by a line feed; empty if none
        bool binary = false;   // the response holds a block of readings
    };

    // Runs one program message (without its line feed). The caller holds
    // inst.mutex() through lock; queries that wait release it meanwhile.
    Result process(std::string_view message, std::unique_lock<std::mutex>& lock);

private:
    Instrument& inst_;
    std::size_t maxResponse_;
    std::vector<std::string> path_;
};

}  // namespace ztsim
