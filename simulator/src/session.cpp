#include "session.h"

namespace ztsim {

void Answer::append(std::string_view text) {
    if (text.empty()) return;
    if (pieces_.empty() || pieces_.back().owner) pieces_.push_back({});
    pieces_.back().text.append(text);
    size_ += text.size();
}

void Answer::append(std::shared_ptr<const void> owner, std::string_view view) {
    if (view.empty()) return;
    pieces_.push_back({std::move(owner), {}, view});
    size_ += view.size();
}

std::string Answer::str() const {
    std::string s;
    s.reserve(size_);
    for (const Piece& p : pieces_) s.append(p.bytes());
    return s;
}

Session::Result Session::process(std::string_view message, std::unique_lock<std::mutex>& lock) {
    Result result;
    std::vector<Context::Reply> replies;
    MessageParser parser(message);
    path_.clear();  // every program message starts at the root
    ProgramUnit unit;
    std::size_t total = 0;
    for (;;) {
        try {
            if (!parser.next(unit)) break;
        } catch (const ScpiError& e) {
            inst_.pushError(e.code);  // a command error ends the message
            break;
        }
        std::vector<std::string> nodes;
        if (!unit.common && !unit.absolute) nodes = path_;
        nodes.insert(nodes.end(), unit.nodes.begin(), unit.nodes.end());
        std::vector<int> suffixes;
        int error = 0;
        const Command* cmd = inst_.find(nodes, unit.query, suffixes, error);
        if (!cmd) {
            inst_.pushError(error);
            break;
        }
        if (!unit.common) {
            path_ = nodes;
            path_.pop_back();
        }
        Context ctx(inst_, unit, std::move(suffixes), &lock);
        try {
            cmd->run(ctx);
        } catch (const ScpiError& e) {
            inst_.pushError(e.code);
            if (isCommandError(e.code)) break;
            continue;
        }
        bool full = false;
        for (Context::Reply& r : ctx.replies) {
            const std::size_t n = r.size() + 1;  // with its separator or the final line feed
            if (total + n > maxResponse_ || (budget_ && !budget_->take(n))) {
                full = true;
                break;
            }
            total += n;
            replies.push_back(std::move(r));
        }
        result.binary = result.binary || ctx.binary;
        if (full) {
            inst_.pushError(-225);
            break;
        }
    }
    result.held = budget_ ? total : 0;
    if (!replies.empty()) {
        for (std::size_t i = 0; i < replies.size(); ++i) {
            if (i) result.response.append(";");
            result.response.append(replies[i].text);
            if (replies[i].owner) result.response.append(std::move(replies[i].owner), replies[i].view);
        }
        result.response.append("\n");
    }
    return result;
}

}  // namespace ztsim
