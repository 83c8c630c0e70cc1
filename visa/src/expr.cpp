// viFindRsrc expressions: '?' one character, '*' zero or more of the item before,
// '+' one or more, '[...]' and '[^...]' character classes, '\' quotes the next
// character, '(...)' groups and '|' separates alternatives.  Matching covers the
// whole descriptor and ignores case.  The expression is translated into an
// ECMAScript regular expression with every other character taken literally.
#include "internal.h"

#include <cctype>
#include <regex>

namespace ztvisa {

struct Expression::Impl {
    std::regex re;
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

namespace {

void literal(std::string &out, char c) {
    if (!std::isalnum(static_cast<unsigned char>(c))) out += '\\';
    out += c;
}

}  // namespace

std::optional<Expression> Expression::compile(std::string_view expr) {
    if (expr.empty() || expr.size() > kMaxDescriptor) return std::nullopt;
    std::string re;
    bool haveItem = false;  // something a '*' or '+' may repeat
    for (size_t i = 0; i < expr.size(); ++i) {
        char c = expr[i];
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F) return std::nullopt;
        switch (c) {
        case '?':
            re += '.';
            haveItem = true;
            break;
        case '*':
        case '+':
            if (!haveItem) return std::nullopt;
            re += c;
            haveItem = false;
            break;
        case '\\':
            if (++i == expr.size()) return std::nullopt;
            literal(re, expr[i]);
            haveItem = true;
            break;
        case '[': {
            re += '[';
            size_t j = i + 1;
            if (j < expr.size() && expr[j] == '^') {
                re += '^';
                ++j;
            }
            size_t first = j;
            for (; j < expr.size() && expr[j] != ']'; ++j) {
                char k = expr[j];
                if (k == '\\') {
                    if (++j == expr.size()) return std::nullopt;
                    literal(re, expr[j]);
                } else if (k == '-' && j != first && j + 1 < expr.size() && expr[j + 1] != ']') {
                    re += '-';
                } else {
                    literal(re, k);
                }
            }
            if (j == expr.size() || j == first) return std::nullopt;  // unclosed or empty
            re += ']';
            i = j;
            haveItem = true;
            break;
        }
        case '(':
            re += '(';
            haveItem = false;
            break;
        case ')':
            re += ')';
            haveItem = true;
            break;
        case '|':
            re += '|';
            haveItem = false;
            break;
        case '{':  // attribute expressions are not supported
            return std::nullopt;
        default:
            literal(re, c);
            haveItem = true;
            break;
        }
    }
    Expression e;
    try {
        e.impl_->re = std::regex(re, std::regex::ECMAScript | std::regex::icase | std::regex::nosubs);
    } catch (const std::regex_error &) {
        return std::nullopt;
    }
    return e;
}

bool Expression::matches(const std::string &name) const {
    try {
        return std::regex_match(name, impl_->re);
    } catch (const std::regex_error &) {
        return false;  // resource exhaustion on a pathological expression
    }
}

}  // namespace ztvisa
