// The little JSON the tool reads and writes: its set-up files and the --json
// output. Numbers are doubles; objects keep the order of their members.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CJson {
 public:
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

  CJson() = default;
  static CJson Bool(bool b);
  static CJson Number(double v);
  static CJson String(std::string s);
  static CJson Array();
  static CJson Object();

  Type type() const { return m_type; }
  bool IsNumber() const { return m_type == Type::kNumber; }
  bool IsString() const { return m_type == Type::kString; }
  bool IsObject() const { return m_type == Type::kObject; }
  double number() const { return m_number; }
  const std::string& string() const { return m_string; }
  const std::vector<CJson>& items() const { return m_items; }
  const std::vector<std::pair<std::string, CJson>>& members() const { return m_members; }
  // The member of that name, or null.
  const CJson* Find(const std::string& name) const;

  CJson& Add(CJson item);                          // to an array
  CJson& Set(const std::string& name, CJson value);  // to an object

  // Compact when indent is 0, else pretty with that many blanks a level.
  std::string Dump(int indent = 0) const;

  // The document in `text`; nothing, with `error` saying where and why, when
  // it is not JSON (or nests deeper than 64 levels).
  static std::optional<CJson> Parse(const std::string& text, std::string& error);

 private:
  void DumpTo(std::string& out, int indent, int level) const;

  Type m_type = Type::kNull;
  bool m_bool = false;
  double m_number = 0;
  std::string m_string;
  std::vector<CJson> m_items;
  std::vector<std::pair<std::string, CJson>> m_members;
};

// A text as a JSON string literal, quotes included.
std::string JsonQuote(const std::string& text);
