#include "base/json.hpp"

#include <charconv>
#include <cmath>

namespace ts {

bool nests_deeper(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > max_depth) return true;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return false;
}

json parse_json(std::string_view text, int max_depth) {
  if (nests_deeper(text, max_depth)) return json(json::value_t::discarded);
  return json::parse(text.begin(), text.end(), nullptr, false);
}

void append_json_string(std::string& out, std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) {
      // Escapes and UTF-8 checks exactly as the tree's dump does them.
      out += json(s).dump(-1, ' ', false, json::error_handler_t::replace);
      return;
    }
  out += '"';
  out.append(s);
  out += '"';
}

void append_json_number(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

void TextMembers::key(const char* k) {
  if (s_.size() > 1) s_ += ',';
  s_ += '"';
  s_ += k;  // keys are the code's own names: nothing to escape
  s_ += "\":";
}

TextMembers& TextMembers::number(const char* k, std::int64_t v) {
  key(k);
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  s_.append(buf, r.ptr);
  return *this;
}

TextMembers& TextMembers::operator()(const char* k, double v) {
  key(k);
  append_json_number(s_, v);
  return *this;
}

TextMembers& TextMembers::operator()(const char* k, std::string_view v) {
  key(k);
  append_json_string(s_, v);
  return *this;
}

TextMembers& TextMembers::operator()(const char* k, const json& v) {
  key(k);
  s_ += v.dump(-1, ' ', false, json::error_handler_t::replace);
  return *this;
}

TextMembers& TextMembers::splice(std::string_view object) {
  if (object.size() <= 2) return *this;  // "", "{}"
  if (s_.size() > 1) s_ += ',';
  s_.append(object.substr(1, object.size() - 2));
  return *this;
}

TextMembers& TextMembers::raw(const char* k, std::string_view text) {
  key(k);
  s_.append(text);
  return *this;
}

}  // namespace ts
