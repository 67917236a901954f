/*
 * Parses JSON with a limit on nesting and writes JSON text directly, without building a tree for
 * common values. Plain ASCII strings are copied between quotes; others go through the library's
 * dump, so both ways give the same text. TextMembers appends members to a growing buffer in which
 * n_ marks the end of the written part. Numbers that are not finite become null, as JSON has no
 * form for them.
 */
#include "base/json.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace ts {

// Counts open brackets outside strings without checking the syntax. With a limit of 2, "[[[" is
// refused at the third bracket. A stray closer can take the depth below zero, but the parser stops
// at that closer anyway.
bool nests_deeper(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so that \" does not end the string.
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
  // Checked before parsing, so a too deep text never becomes a tree. It gives the same discarded
  // value as a syntax error.
  if (nests_deeper(text, max_depth)) return json(json::value_t::discarded);
  return json::parse(text.begin(), text.end(), nullptr, false);
}

namespace {

// Whether the text needs no escape nor UTF-8 check: no control character,
// quote, backslash or byte past ASCII. Eight bytes at a time.
bool plain_ascii(std::string_view s) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
  // Is nonzero when some byte of `w` is below `n`: 0x1F minus 0x20 borrows and sets the high bit.
  // XOR with a repeated character turns a match into zero, so "below 1" then finds that character.
  auto has_below = [](std::uint64_t w, std::uint64_t n) { return (w - kOnes * n) & ~w & kHigh; };
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    // Copied because the text may not be aligned for a 64-bit read.
    std::memcpy(&w, s.data() + i, 8);
    if ((w & kHigh) | has_below(w, 0x20) | has_below(w ^ (kOnes * '"'), 1) | has_below(w ^ (kOnes * '\\'), 1))
      return false;
  }
  // Checks the bytes left over: a text of 13 bytes is one word and five single bytes.
  for (; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) return false;
  }
  return true;
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  if (!plain_ascii(s)) {
    // Escapes and UTF-8 checks exactly as the tree's dump does them.
    out += json(s).dump(-1, ' ', false, json::error_handler_t::replace);
    return;
  }
  out += '"';
  out.append(s);
  out += '"';
}

// Returns the end of the written text and adds no terminator. The buffer must have room for
// kJsonNumberMax characters.
char* write_json_number(char* out, double v) {
  if (!std::isfinite(v)) return static_cast<char*>(std::memcpy(out, "null", 4)) + 4;
  return nlohmann::detail::to_chars(out, out + kJsonNumberMax, v);
}

void append_json_number(std::string& out, double v) {
  char buf[kJsonNumberMax];
  out.append(buf, write_json_number(buf, v));
}

// Takes the larger of the need and twice the size, so repeated small appends seldom reallocate.
// With 60 of 64 bytes used, 10 more give 128, and 100 more give 160.
void TextMembers::grow(std::size_t k) { s_.resize(n_ + k > 2 * s_.size() ? n_ + k : 2 * s_.size()); }

TextMembers& TextMembers::operator()(const char* k, double v) {
  key(k);
  if (!std::isfinite(v)) {
    put("null");
    return *this;
  }
  char* p = room(64);
  // to_chars returns the end of the number, so its distance from the start of the buffer is the
  // new length; the rest of the 64 bytes is reused.
  n_ = static_cast<std::size_t>(nlohmann::detail::to_chars(p, p + 64, v) - s_.data());
  return *this;
}

void TextMembers::quoted(std::string_view v) {
  if (!plain_ascii(v)) {
    put(json(v).dump(-1, ' ', false, json::error_handler_t::replace));
    return;
  }
  char* p = room(v.size() + 2);
  *p = '"';
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!v.empty()) std::memcpy(p + 1, v.data(), v.size());
  p[v.size() + 1] = '"';
  n_ += v.size() + 2;
}

TextMembers& TextMembers::operator()(const char* k, const json& v) {
  key(k);
  put(v.dump(-1, ' ', false, json::error_handler_t::replace));
  return *this;
}

// Adds the members of an already written object: {"a":1} contributes "a":1. The first and last
// characters are cut unchecked, so the text must have no space around its braces.
TextMembers& TextMembers::splice(std::string_view object) {
  if (object.size() <= 2) return *this;  // "", "{}"
  if (n_ > 1) put(',');
  put(object.substr(1, object.size() - 2));
  return *this;
}

}  // namespace ts
