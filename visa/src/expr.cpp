// viFindRsrc expressions: '?' one character, '*' zero or more of the item before,
// '+' one or more, '[...]' and '[^...]' character classes with ranges, '\' quotes
// the next character, '(...)' groups and '|' separates alternatives; every other
// character stands for itself.  Matching covers the whole descriptor and ignores
// case.
//
// The matcher runs an automaton built from the expression over the name with the
// set of states it can be in (no backtracking), so its time is bounded by
// expression length times name length whatever the expression looks like.
#include "internal.h"

#include <bitset>
#include <cctype>
#include <algorithm>
#include <memory>

namespace ztvisa {

namespace {

char fold(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

struct Alternatives;

struct Item {
    enum Kind { Literal, Any, Class, Group } kind = Literal;
    char ch = 0;                       // Literal (folded)
    std::bitset<128> set;              // Class (folded members)
    bool negated = false;              // Class
    std::unique_ptr<Alternatives> group;  // Group
    enum Repeat { Once, Star, Plus } repeat = Once;
};

struct Alternatives {
    std::vector<std::vector<Item>> alts;
};

class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}

    std::unique_ptr<Alternatives> parseAll() {
        auto a = parseAlternatives();
        if (!a || pos_ != s_.size()) return nullptr;
        return a;
    }

private:
    std::unique_ptr<Alternatives> parseAlternatives() {
        auto a = std::make_unique<Alternatives>();
        a->alts.emplace_back();
        while (pos_ < s_.size() && s_[pos_] != ')') {
            char c = s_[pos_];
            unsigned char u = static_cast<unsigned char>(c);
            if (u < 0x20 || u >= 0x7F || c == '{' || c == '}') return nullptr;  // no attribute expressions
            std::vector<Item> &seq = a->alts.back();
            if (c == '|') {
                ++pos_;
                a->alts.emplace_back();
                continue;
            }
            if (c == '*' || c == '+') {
                if (seq.empty() || seq.back().repeat != Item::Once) return nullptr;  // nothing to repeat
                seq.back().repeat = c == '*' ? Item::Star : Item::Plus;
                ++pos_;
                continue;
            }
            Item item;
            if (!parseItem(item)) return nullptr;
            seq.push_back(std::move(item));
        }
        return a;
    }

    bool parseItem(Item &item) {
        char c = s_[pos_++];
        switch (c) {
        case '?':
            item.kind = Item::Any;
            return true;
        case '\\':
            if (pos_ == s_.size()) return false;
            item.kind = Item::Literal;
            item.ch = fold(s_[pos_++]);
            return true;
        case '[':
            return parseClass(item);
        case '(':
            item.kind = Item::Group;
            item.group = parseAlternatives();
            if (!item.group || pos_ == s_.size() || s_[pos_] != ')') return false;
            ++pos_;
            return true;
        case ']':
            return false;
        default:
            item.kind = Item::Literal;
            item.ch = fold(c);
            return true;
        }
    }

    bool parseClass(Item &item) {
        item.kind = Item::Class;
        if (pos_ < s_.size() && s_[pos_] == '^') {
            item.negated = true;
            ++pos_;
        }
        bool any = false;
        while (pos_ < s_.size() && s_[pos_] != ']') {
            int lo;
            if (!classChar(lo)) return false;
            int hi = lo;
            if (pos_ + 1 < s_.size() && s_[pos_] == '-' && s_[pos_ + 1] != ']') {
                ++pos_;
                if (!classChar(hi) || hi < lo) return false;
            }
            for (int k = lo; k <= hi; ++k) item.set.set(static_cast<size_t>(static_cast<unsigned char>(fold(static_cast<char>(k)))));
            any = true;
        }
        if (pos_ == s_.size() || !any) return false;  // unclosed or empty
        ++pos_;
        return true;
    }

    bool classChar(int &out) {
        if (pos_ == s_.size()) return false;
        char c = s_[pos_++];
        if (c == '\\') {
            if (pos_ == s_.size()) return false;
            c = s_[pos_++];
        }
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F) return false;
        out = u;
        return true;
    }

    std::string_view s_;
    size_t pos_ = 0;
};

// The parsed expression becomes a nondeterministic automaton (one state per
// item and per repetition or alternation point), which is then run over the name
// with the set of live states. Time: states times name length, whatever the
// nesting of groups and repetitions.
struct State {
    const Item *item = nullptr;  // consumes one character matching item; else an empty move
    int next = -1;               // after the character (item states)
    std::vector<int> moves;      // empty moves (other states); -1 is the accepting end
};

bool accepts(const Item &item, char c) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (item.kind) {
    case Item::Literal: return c == item.ch;
    case Item::Any: return true;
    case Item::Class: return (u < 128 && item.set.test(u)) != item.negated;
    case Item::Group: break;
    }
    return false;
}

class Automaton {
public:
    explicit Automaton(const Alternatives &root) { start_ = alternatives(root, kAccept); }

    bool matches(const std::string &name) const {
        std::vector<char> live(states_.size(), 0), next(states_.size(), 0);
        bool accepted = false;
        closure(start_, live, accepted);
        for (char ch : name) {
            const char c = fold(ch);
            std::fill(next.begin(), next.end(), 0);
            accepted = false;
            bool any = false;
            for (size_t s = 0; s < states_.size(); ++s)
                if (live[s] && states_[s].item && accepts(*states_[s].item, c)) {
                    closure(states_[s].next, next, accepted);
                    any = true;
                }
            if (!any) return false;
            live.swap(next);
        }
        return accepted;
    }

private:
    static constexpr int kAccept = -1;

    int add(State s) {
        states_.push_back(std::move(s));
        return static_cast<int>(states_.size() - 1);
    }

    // Each builder returns the state that starts its piece, which ends in `then`.
    int alternatives(const Alternatives &a, int then) {
        if (a.alts.size() == 1) return sequence(a.alts.front(), then);
        State fork;
        for (const std::vector<Item> &seq : a.alts) fork.moves.push_back(sequence(seq, then));
        return add(std::move(fork));
    }

    int sequence(const std::vector<Item> &seq, int then) {
        for (auto it = seq.rbegin(); it != seq.rend(); ++it) then = repeated(*it, then);
        return then;
    }

    int repeated(const Item &item, int then) {
        if (item.repeat == Item::Once) return once(item, then);
        const int loop = add(State{});  // back to the item, or on to `then`
        const int body = once(item, loop);
        states_[static_cast<size_t>(loop)].moves = {body, then};
        return item.repeat == Item::Star ? loop : body;
    }

    int once(const Item &item, int then) {
        if (item.kind == Item::Group) return alternatives(*item.group, then);
        State s;
        s.item = &item;
        s.next = then;
        return add(std::move(s));
    }

    void closure(int s, std::vector<char> &set, bool &accepted) const {
        std::vector<int> todo{s};
        while (!todo.empty()) {
            const int k = todo.back();
            todo.pop_back();
            if (k == kAccept) {
                accepted = true;
                continue;
            }
            if (set[static_cast<size_t>(k)]) continue;
            set[static_cast<size_t>(k)] = 1;
            for (int m : states_[static_cast<size_t>(k)].moves) todo.push_back(m);
        }
    }

    std::vector<State> states_;
    int start_ = kAccept;
};

}  // namespace

struct Expression::Impl {
    std::unique_ptr<Alternatives> root;
    std::unique_ptr<Automaton> automaton;  // points into root
};

Expression::Expression() : impl_(new Impl) {}
Expression::~Expression() { delete impl_; }
Expression::Expression(Expression &&other) noexcept : impl_(other.impl_) { other.impl_ = nullptr; }
Expression &Expression::operator=(Expression &&other) noexcept {
    if (this != &other) {
        delete impl_;
        impl_ = other.impl_;
        other.impl_ = nullptr;
    }
    return *this;
}

std::optional<Expression> Expression::compile(std::string_view expr) {
    if (expr.empty() || expr.size() > kMaxDescriptor) return std::nullopt;
    std::unique_ptr<Alternatives> root = Parser(expr).parseAll();
    if (!root) return std::nullopt;
    Expression e;
    e.impl_->root = std::move(root);
    e.impl_->automaton = std::make_unique<Automaton>(*e.impl_->root);
    return e;
}

bool Expression::matches(const std::string &name) const {
    if (name.size() > kMaxDescriptor) return false;
    return impl_->automaton->matches(name);
}

}  // namespace ztvisa
