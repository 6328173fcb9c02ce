// A small JSON value for the tool's --json output: objects keep their members in the order they
// were added, so the printed shape is stable from run to run.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace merovane::cli {

class Json {
 public:
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

  Json() = default;
  Json(std::nullptr_t) {}
  Json(bool b) : type_(Type::kBool), bool_(b) {}
  Json(int v) : type_(Type::kNumber), number_(v) {}
  Json(long v) : type_(Type::kNumber), number_(v) {}
  Json(long long v) : type_(Type::kNumber), number_(v) {}
  Json(unsigned v) : type_(Type::kNumber), number_(v) {}
  Json(unsigned long v) : type_(Type::kNumber), number_(static_cast<long long>(v)) {}
  Json(const char* s) : type_(Type::kString), string_(s) {}
  Json(std::string s) : type_(Type::kString), string_(std::move(s)) {}

  static Json Array() {
    Json j;
    j.type_ = Type::kArray;
    return j;
  }
  static Json Object() {
    Json j;
    j.type_ = Type::kObject;
    return j;
  }

  Type type() const { return type_; }
  // Arrays: appends. Objects: adds a member (or replaces one of the same name, keeping its place).
  Json& Push(Json value);
  Json& Set(const std::string& name, Json value);
  // A member of an object, or null.
  const Json* Find(const std::string& name) const;
  const std::vector<Json>& Items() const { return items_; }
  const std::vector<std::pair<std::string, Json>>& Members() const { return members_; }
  const std::string& String() const { return string_; }
  long long Number() const { return number_; }
  bool Bool() const { return bool_; }

  // Two-space indentation, one member per line; ends without a newline.
  std::string Dump(int indent = 0) const;

 private:
  Type type_ = Type::kNull;
  bool bool_ = false;
  long long number_ = 0;
  std::string string_;
  std::vector<Json> items_;
  std::vector<std::pair<std::string, Json>> members_;
};

std::string JsonQuote(const std::string& s);

}  // namespace merovane::cli
