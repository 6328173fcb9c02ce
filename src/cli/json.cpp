/*
 * Produces the tool's --json text: JsonQuote escapes strings, Push and Set fill arrays and
 * objects, Find looks a member up, and Dump prints a value recursively, each level two spaces
 * deeper than its parent.
 */
#include "cli/json.h"

#include <cstdio>

namespace merovane::cli {

std::string JsonQuote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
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

Json& Json::Push(Json value) {
  // The returned reference points into the vector and stays good only until the next Push on this
  // array.
  items_.push_back(std::move(value));
  return items_.back();
}

Json& Json::Set(const std::string& name, Json value) {
  // Linear search by name: a repeated name replaces the value in place, so the member keeps its
  // first position.
  for (auto& m : members_)
    if (m.first == name) {
      m.second = std::move(value);
      return m.second;
    }
  members_.emplace_back(name, std::move(value));
  return members_.back().second;
}

const Json* Json::Find(const std::string& name) const {
  for (auto& m : members_)
    if (m.first == name) return &m.second;
  return nullptr;
}

std::string Json::Dump(int indent) const {
  // Children print at indent+2 and the closing bracket at indent; e.g. an array inside a top-level
  // object has its items at four spaces and its ] at two.
  std::string pad(static_cast<size_t>(indent + 2), ' ');
  std::string close(static_cast<size_t>(indent), ' ');
  switch (type_) {
    case Type::kNull: return "null";
    case Type::kBool: return bool_ ? "true" : "false";
    case Type::kNumber: return std::to_string(number_);
    case Type::kString: return JsonQuote(string_);
    case Type::kArray: {
      if (items_.empty()) return "[]";
      std::string out = "[\n";
      for (size_t i = 0; i < items_.size(); ++i) {
        out += pad + items_[i].Dump(indent + 2);
        out += i + 1 < items_.size() ? ",\n" : "\n";
      }
      return out + close + "]";
    }
    case Type::kObject: {
      if (members_.empty()) return "{}";
      std::string out = "{\n";
      for (size_t i = 0; i < members_.size(); ++i) {
        out += pad + JsonQuote(members_[i].first) + ": " + members_[i].second.Dump(indent + 2);
        out += i + 1 < members_.size() ? ",\n" : "\n";
      }
      return out + close + "}";
    }
  }
  return "null";
}

}  // namespace merovane::cli
