// The JSON type every layer of the server speaks.
#pragma once
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

namespace ts {
using json = nlohmann::json;

// An object built one member at a time: a braced list first makes each member
// a two-element array, which costs more than the record it describes.
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

class Members {
 public:
  Members() : j_(json::value_t::object) {}
  template <class V>
    requires(!is_optional<std::remove_cvref_t<V>>::value)
  Members& operator()(const char* key, V&& v) {
    j_.get_ref<json::object_t&>().emplace(key, std::forward<V>(v));
    return *this;
  }
  // Nothing is null.
  template <class V>
  Members& operator()(const char* key, const std::optional<V>& v) {
    if (v) return (*this)(key, *v);
    return (*this)(key, nullptr);
  }
  json take() { return std::move(j_); }

 private:
  json j_;
};

// The same members written straight to text, as dump() prints each value: a
// record that is only sent or stored costs no tree. Members keep the order they
// are given in; the text parses to what Members would have built.
class TextMembers {
 public:
  // `capacity`: about what the text takes, so that it seldom grows.
  explicit TextMembers(std::size_t capacity = 512) : s_(capacity < 16 ? 16 : capacity, '\0') { s_[0] = '{'; }
  TextMembers& operator()(const char* key, std::int64_t v) { return number(key, v); }
  TextMembers& operator()(const char* key, int v) { return number(key, v); }
  TextMembers& operator()(const char* key, double v);
  TextMembers& operator()(const char* key, bool v) { return raw(key, v ? "true" : "false"); }
  TextMembers& operator()(const char* key, std::nullptr_t) { return raw(key, "null"); }
  TextMembers& operator()(const char* key, std::string_view v) {
    this->key(key);
    quoted(v);
    return *this;
  }
  TextMembers& operator()(const char* key, const std::string& v) { return (*this)(key, std::string_view(v)); }
  TextMembers& operator()(const char* key, const char* v) { return (*this)(key, std::string_view(v)); }
  TextMembers& operator()(const char* key, const json& v);
  template <class V>
  TextMembers& operator()(const char* key, const std::optional<V>& v) {
    if (v) return (*this)(key, *v);
    return raw(key, "null");
  }
  // A member whose value is JSON text already.
  TextMembers& raw(const char* key, std::string_view json_text) {
    this->key(key);
    put(json_text);
    return *this;
  }
  // The members of an object that is JSON text already ("" adds none).
  TextMembers& splice(std::string_view object_text);
  std::string take() {
    put('}');
    s_.resize(n_);
    return std::move(s_);
  }

 private:
  // The text is written into s_ as far as n_; s_ is sized ahead, so a member
  // costs copies, not a string's appends. Members are written here in the
  // header, where a key's length is known as it is compiled.
  char* room(std::size_t k) {
    if (n_ + k > s_.size()) grow(k);
    return s_.data() + n_;
  }
  void grow(std::size_t k);
  void put(char c) { *room(1) = c, ++n_; }
  void put(std::string_view t) {
    if (!t.empty()) std::memcpy(room(t.size()), t.data(), t.size());
    n_ += t.size();
  }
  // `,"key":` (keys are the code's own names: nothing to escape).
  void key(const char* k) {
    const std::size_t n = std::strlen(k);
    char* p = room(n + 4);
    if (n_ > 1) *p++ = ',';
    *p++ = '"';
    std::memcpy(p, k, n);
    p += n;
    *p++ = '"';
    *p++ = ':';
    n_ = static_cast<std::size_t>(p - s_.data());
  }
  TextMembers& number(const char* key, std::int64_t v) {
    this->key(key);
    char* p = room(24);
    n_ = static_cast<std::size_t>(std::to_chars(p, p + 24, v).ptr - s_.data());
    return *this;
  }
  // The string as dump() writes it, quotes included.
  void quoted(std::string_view v);
  std::string s_;
  std::size_t n_ = 1;
};

// A string as dump() writes it, quotes included.
void append_json_string(std::string& out, std::string_view s);
// A number as dump() writes it (null when not finite).
void append_json_number(std::string& out, double v);
// The same written at out, which has room for kJsonNumberMax characters; the end.
constexpr std::size_t kJsonNumberMax = 32;
char* write_json_number(char* out, double v);

// Deeper documents are refused before parsing: copying or freeing one
// recurses once per level.
constexpr int kMaxJsonDepth = 64;

// Whether the text opens more than max_depth objects or arrays inside each other.
bool nests_deeper(std::string_view text, int max_depth = kMaxJsonDepth);

// The parsed document, or a discarded value when the text is malformed or
// nests deeper than max_depth.
json parse_json(std::string_view text, int max_depth = kMaxJsonDepth);
}  // namespace ts
