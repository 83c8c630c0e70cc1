/*
 * Builds JSON values in memory, writes them as text and reads them back. The type of a value
 * decides which of its fields counts; the static makers set both together, and Add and Set then
 * fill arrays and objects. Dump starts DumpTo, which recurses through items and members and
 * appends to one string. Parse runs a recursive-descent CParser, in which Value hands over to the
 * object, array, string and number readers by the next character. The parser keeps its first
 * error, and an empty optional carries the failure back up to Document.
 */
#include "json.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

CJson CJson::Bool(bool b) {
  CJson j;
  j.m_type = Type::kBool;
  j.m_bool = b;
  return j;
}
CJson CJson::Number(double v) {
  CJson j;
  j.m_type = Type::kNumber;
  j.m_number = v;
  return j;
}
CJson CJson::String(std::string s) {
  CJson j;
  j.m_type = Type::kString;
  j.m_string = std::move(s);
  return j;
}
CJson CJson::Array() {
  CJson j;
  j.m_type = Type::kArray;
  return j;
}
CJson CJson::Object() {
  CJson j;
  j.m_type = Type::kObject;
  return j;
}

// The pointer goes into m_members: a later Set that appends may move the vector's storage and
// leave it dangling. A value without members gives null, whatever its type.
const CJson* CJson::Find(const std::string& name) const {
  for (const auto& [key, value] : m_members)
    if (key == name) return &value;
  return nullptr;
}

CJson& CJson::Add(CJson item) {
  m_items.push_back(std::move(item));
  return *this;
}

// Replaces in place, so a name keeps its position, and appends a new name at the end. m_type is
// left alone: members set on a value not made by Object() are stored, but DumpTo does not write
// them.
CJson& CJson::Set(const std::string& name, CJson value) {
  for (auto& [key, v] : m_members)
    if (key == name) {
      v = std::move(value);
      return *this;
    }
  m_members.emplace_back(name, std::move(value));
  return *this;
}

std::string JsonQuote(const std::string& text) {
  std::string out = "\"";
  // The bytes are taken as unsigned so that those from 0x80 up, the parts of UTF-8 characters,
  // pass through unchanged. As signed chars they would be negative and fall under the c < 0x20
  // test.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", c);
          out += esc;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string CJson::Dump(int indent) const {
  std::string out;
  DumpTo(out, indent, 0);
  return out;
}

// Appends this value at depth `level`; the caller has already placed the line break and blanks
// before it. With indent 2, {"a":[1]} puts "a" after 2 blanks and the 1 after 4.
void CJson::DumpTo(std::string& out, int indent, int level) const {
  auto newline = [&](int l) {
    if (indent > 0) out += "\n" + std::string(static_cast<size_t>(indent * l), ' ');
  };
  switch (m_type) {
    case Type::kNull: out += "null"; break;
    case Type::kBool: out += m_bool ? "true" : "false"; break;
    case Type::kNumber: {
      // JSON has no notation for infinity or NaN, so such a number is written as null and reads
      // back as a null value, not as a number.
      if (!std::isfinite(m_number)) {
        out += "null";
        break;
      }
      // Whole numbers as integers; others in the shortest text that reads
      // back to the same double (seventeen digits always do).
      char text[40];
      if (m_number == std::trunc(m_number) && std::fabs(m_number) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", m_number);
        out += text;
        break;
      }
      std::snprintf(text, sizeof text, "%.17g", m_number);
      // Tries one digit, then two, and stops at the first text that strtod turns back into the
      // same value: one digit cannot hold 0.25, two can. If none fits, the seventeen-digit text
      // already in place stands.
      for (int digits = 1; digits < 17; ++digits) {
        char shorter[40];
        std::snprintf(shorter, sizeof shorter, "%.*g", digits, m_number);
        if (std::strtod(shorter, nullptr) == m_number) {
          std::strcpy(text, shorter);
          break;
        }
      }
      out += text;
      break;
    }
    case Type::kString: out += JsonQuote(m_string); break;
    case Type::kArray:
      out += "[";
      for (size_t i = 0; i < m_items.size(); ++i) {
        if (i) out += ",";
        newline(level + 1);
        m_items[i].DumpTo(out, indent, level + 1);
      }
      if (!m_items.empty()) newline(level);
      out += "]";
      break;
    case Type::kObject:
      out += "{";
      for (size_t i = 0; i < m_members.size(); ++i) {
        if (i) out += ",";
        newline(level + 1);
        out += JsonQuote(m_members[i].first) + (indent > 0 ? ": " : ":");
        m_members[i].second.DumpTo(out, indent, level + 1);
      }
      if (!m_members.empty()) newline(level);
      out += "}";
      break;
  }
}

namespace {

// Bounds the recursion of Value, ObjectValue and ArrayValue, so that deeply nested input ends in
// an error and not in an exhausted stack. The outermost value has depth 0; depths 0 to 64 pass.
constexpr int kMaxDepth = 64;

// Keeps a reference to the text, not a copy, so the string must outlive the parser. The object,
// array, string and number readers start with m_at on their first character and on success leave
// it just past what they consumed.
class CParser {
 public:
  explicit CParser(const std::string& text) : m_text(text) {}

  std::optional<CJson> Document(std::string& error) {
    std::optional<CJson> v = Value(0);
    if (v) {
      Blanks();
      if (m_at != m_text.size()) Fail("text after the document");
    }
    if (!m_error.empty()) {
      error = m_error;
      return std::nullopt;
    }
    return v;
  }

 private:
  // Later calls change nothing, so the reason nearest the cause is the one reported. The line is
  // one more than the newlines before m_at: after two of them it is 3.
  void Fail(const std::string& why) {
    if (!m_error.empty()) return;
    size_t line = 1;
    for (size_t i = 0; i < m_at && i < m_text.size(); ++i) line += m_text[i] == '\n';
    m_error = "line " + std::to_string(line) + ": " + why;
  }
  // strchr also finds the terminating zero of its list, so a zero byte in the text would count as
  // a blank without the separate test for it.
  void Blanks() {
    while (m_at < m_text.size() && std::strchr(" \t\r\n", m_text[m_at]) && m_text[m_at] != '\0') ++m_at;
  }
  bool Take(char c) {
    Blanks();
    if (m_at < m_text.size() && m_text[m_at] == c) {
      ++m_at;
      return true;
    }
    return false;
  }
  // Matches only the letters given and leaves what follows to the caller: of truex, true is taken,
  // and the x then fails as text after the document or as a missing comma or bracket.
  bool Word(const char* w) {
    const size_t n = std::strlen(w);
    if (m_text.compare(m_at, n, w) == 0) {
      m_at += n;
      return true;
    }
    return false;
  }

  std::optional<CJson> Value(int depth) {
    if (depth > kMaxDepth) {
      Fail("nested too deeply");
      return std::nullopt;
    }
    Blanks();
    if (m_at >= m_text.size()) {
      Fail("the document ends early");
      return std::nullopt;
    }
    const char c = m_text[m_at];
    if (c == '{') return ObjectValue(depth);
    if (c == '[') return ArrayValue(depth);
    if (c == '"') {
      std::optional<std::string> s = StringValue();
      if (!s) return std::nullopt;
      return CJson::String(*s);
    }
    if (Word("true")) return CJson::Bool(true);
    if (Word("false")) return CJson::Bool(false);
    if (Word("null")) return CJson();
    return NumberValue();
  }

  std::optional<CJson> ObjectValue(int depth) {
    ++m_at;
    CJson object = CJson::Object();
    if (Take('}')) return object;
    do {
      Blanks();
      if (m_at >= m_text.size() || m_text[m_at] != '"') {
        Fail("a member name in quotes expected");
        return std::nullopt;
      }
      std::optional<std::string> name = StringValue();
      if (!name) return std::nullopt;
      if (!Take(':')) {
        Fail("':' expected after \"" + *name + "\"");
        return std::nullopt;
      }
      std::optional<CJson> v = Value(depth + 1);
      if (!v) return std::nullopt;
      // Set would silently replace the earlier value, so a repeated name is refused before it gets
      // there.
      if (object.Find(*name)) {
        Fail("\"" + *name + "\" given twice");
        return std::nullopt;
      }
      object.Set(*name, std::move(*v));
    } while (Take(','));
    if (!Take('}')) {
      Fail("',' or '}' expected");
      return std::nullopt;
    }
    return object;
  }

  std::optional<CJson> ArrayValue(int depth) {
    ++m_at;
    CJson array = CJson::Array();
    if (Take(']')) return array;
    do {
      std::optional<CJson> v = Value(depth + 1);
      if (!v) return std::nullopt;
      array.Add(std::move(*v));
    } while (Take(','));
    if (!Take(']')) {
      Fail("',' or ']' expected");
      return std::nullopt;
    }
    return array;
  }

  std::optional<std::string> StringValue() {
    ++m_at;  // the opening quote
    std::string s;
    while (m_at < m_text.size()) {
      const unsigned char c = static_cast<unsigned char>(m_text[m_at++]);
      if (c == '"') return s;
      // A raw control character, a line break included, ends the loop and is reported like a
      // missing closing quote.
      if (c < 0x20) break;
      if (c != '\\') {
        s += static_cast<char>(c);
        continue;
      }
      if (m_at >= m_text.size()) break;
      const char e = m_text[m_at++];
      switch (e) {
        case '"': s += '"'; break;
        case '\\': s += '\\'; break;
        case '/': s += '/'; break;
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case 'n': s += '\n'; break;
        case 'r': s += '\r'; break;
        case 't': s += '\t'; break;
        case 'u': {
          if (m_at + 4 > m_text.size()) {
            Fail("a short \\u escape");
            return std::nullopt;
          }
          unsigned code = 0;
          for (int i = 0; i < 4; ++i) {
            const char h = m_text[m_at++];
            code <<= 4;
            if (h >= '0' && h <= '9') code |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f') code |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') code |= static_cast<unsigned>(h - 'A' + 10);
            else {
              Fail("a bad \\u escape");
              return std::nullopt;
            }
          }
          // UTF-8 of a code point of the basic plane (surrogates stay as they are).
          if (code < 0x80) {
            s += static_cast<char>(code);
          } else if (code < 0x800) {
            s += static_cast<char>(0xC0 | (code >> 6));
            s += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            s += static_cast<char>(0xE0 | (code >> 12));
            s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        default:
          Fail("a bad escape in a string");
          return std::nullopt;
      }
    }
    Fail("a string that does not end");
    return std::nullopt;
  }

  std::optional<CJson> NumberValue() {
    const size_t begin = m_at;
    if (m_at < m_text.size() && m_text[m_at] == '-') ++m_at;
    // Counts the digits on both sides of the point together, so a lone '-' or '.' is no number.
    size_t digits = 0;
    while (m_at < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_at]))) ++m_at, ++digits;
    if (m_at < m_text.size() && m_text[m_at] == '.') {
      ++m_at;
      while (m_at < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_at]))) ++m_at, ++digits;
    }
    if (digits == 0) {
      m_at = begin;
      Fail("a value expected");
      return std::nullopt;
    }
    if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
      ++m_at;
      if (m_at < m_text.size() && (m_text[m_at] == '+' || m_text[m_at] == '-')) ++m_at;
      while (m_at < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_at]))) ++m_at;
    }
    const std::string text = m_text.substr(begin, m_at - begin);
    const double v = std::strtod(text.c_str(), nullptr);
    // 1e999 overflows to infinity in strtod and is refused here.
    if (!std::isfinite(v)) {
      Fail("a number too large");
      return std::nullopt;
    }
    return CJson::Number(v);
  }

  const std::string& m_text;
  size_t m_at = 0;
  std::string m_error;
};

}  // namespace

std::optional<CJson> CJson::Parse(const std::string& text, std::string& error) {
  return CParser(text).Document(error);
}
