// viFindRsrc expressions: '?' one character, '*' zero or more of the item before,
// '+' one or more, '[...]' and '[^...]' character classes with ranges, '\' quotes
// the next character, '(...)' groups and '|' separates alternatives; every other
// character stands for itself.  Matching covers the whole descriptor and ignores
// case.
//
// The matcher follows the set of positions the expression can have reached in
// the name, item by item, so its time is bounded by expression length times name
// length squared whatever the expression looks like (no backtracking).
#include "internal.h"

#include <bitset>
#include <cctype>
#include <memory>

namespace ztvisa {

namespace {

using Positions = std::bitset<kMaxDescriptor + 2>;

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

Positions stepAlternatives(const Alternatives &a, const std::string &name, const Positions &from);

// Positions reached by one occurrence of the item from any of `from`.
Positions stepOnce(const Item &item, const std::string &name, const Positions &from) {
    if (item.kind == Item::Group) return stepAlternatives(*item.group, name, from);
    Positions to;
    for (size_t i = 0; i < name.size(); ++i) {
        if (!from.test(i)) continue;
        char c = fold(name[i]);
        unsigned char u = static_cast<unsigned char>(c);
        bool ok = false;
        switch (item.kind) {
        case Item::Literal: ok = c == item.ch; break;
        case Item::Any: ok = true; break;
        case Item::Class: ok = (u < 128 && item.set.test(u)) != item.negated; break;
        case Item::Group: break;
        }
        if (ok) to.set(i + 1);
    }
    return to;
}

Positions stepItem(const Item &item, const std::string &name, const Positions &from) {
    Positions reached = item.repeat == Item::Plus ? stepOnce(item, name, from) : from;
    if (item.repeat == Item::Once) return stepOnce(item, name, from);
    for (;;) {
        Positions next = reached | stepOnce(item, name, reached);
        if (next == reached) return reached;
        reached = next;
    }
}

Positions stepAlternatives(const Alternatives &a, const std::string &name, const Positions &from) {
    Positions all;
    for (const std::vector<Item> &seq : a.alts) {
        Positions p = from;
        for (const Item &item : seq) {
            p = stepItem(item, name, p);
            if (p.none()) break;
        }
        all |= p;
    }
    return all;
}

}  // namespace

struct Expression::Impl {
    std::unique_ptr<Alternatives> root;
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
    return e;
}

bool Expression::matches(const std::string &name) const {
    if (name.size() > kMaxDescriptor) return false;
    Positions start;
    start.set(0);
    return stepAlternatives(*impl_->root, name, start).test(name.size());
}

}  // namespace ztvisa
