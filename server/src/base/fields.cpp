/*
 * Reads named members of a JSON object into typed optionals. Each reader looks the member up,
 * treats a missing or null one as absent, converts it, and reports a wrong one through the rules'
 * refuse callback. That callback may throw or only record the fault, so the readers also return an
 * absent value afterwards. Queries are first copied into an object of texts, which is why the
 * typed readers accept numbers and flags written as text.
 */
#include "base/fields.hpp"

#include <cmath>
#include <stdexcept>

#include "base/text.hpp"
#include "base/time.hpp"

namespace ts {

// obj_ points into this object's own copy, so own_ must stay declared before it. For "a=1&a=2" the
// field reads as "1".
Fields::Fields(const Query& query, const FieldRules& rules) : own_(json::object()), obj_(&*own_), rules_(&rules) {
  for (const auto& [k, v] : query.pairs()) own_->emplace(k, v);  // the first value stays
}

// A body that is not an object, such as a list, acts as if every field were missing.
const json* Fields::find(const char* name) const {
  if (!obj_->is_object()) return nullptr;
  auto it = obj_->find(name);
  return it == obj_->end() || it->is_null() ? nullptr : &*it;
}

bool Fields::blank(const json& v) const {
  return rules_->blank_is_absent && v.is_string() && v.get_ref<const std::string&>().empty();
}

// Returns nullopt so that a reader can refuse and leave in one statement.
std::nullopt_t Fields::refuse(const char* name, std::string_view fault) const {
  rules_->refuse(name, fault);
  return std::nullopt;
}

void Fields::missing(const char* name) const {
  rules_->refuse(name, "is required");
  throw std::logic_error(std::string(name) + " is required");  // rules that only keep faults do not ask
}

// The limit counts bytes, not characters, so "é" in UTF-8 takes two. An empty text is returned as
// it is; the blank rule does not apply here.
std::optional<std::string> Fields::text(const char* name, std::size_t max_len) const {
  const json* v = find(name);
  if (!v) return std::nullopt;
  if (!v->is_string()) return refuse(name, "must be a text");
  const auto& s = v->get_ref<const std::string&>();
  if (s.size() > max_len) return refuse(name, "is too long");
  return s;
}

// The number 42 gives "42", but 42.0 is stored as a float and is refused as not being a text.
std::optional<std::string> Fields::text_or_whole(const char* name) const {
  const json* v = find(name);
  if (v && v->is_number_integer()) return v->dump();
  return text(name);
}

std::optional<double> Fields::number(const char* name) const {
  const json* v = find(name);
  if (!v || blank(*v)) return std::nullopt;
  if (v->is_number()) {
    const double d = v->get<double>();
    if (std::isfinite(d)) return d;
  } else if (v->is_string()) {
    if (auto d = parse_number(v->get_ref<const std::string&>())) return d;
  }
  return refuse(name, "must be a number");
}

std::optional<std::int64_t> Fields::integer(const char* name) const {
  const json* v = find(name);
  if (!v || blank(*v)) return std::nullopt;
  const std::int64_t limit = rules_->whole_limit;
  WholeText w;
  // Unsigned values are tested first because is_number_integer() is true for them too. Comparing
  // before the cast keeps a large one from turning negative: 9223372036854775808 is reported as
  // out of range.
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(limit)) return static_cast<std::int64_t>(u);
    w.too_large = true;
  } else if (v->is_number_integer()) {
    const auto n = v->get<std::int64_t>();
    if (n <= limit && n >= -limit) return n;
    w.too_large = true;
  } else if (v->is_number_float()) {
    // Goes through its text so that 1.0 and "1.0" are judged by the same rule.
    w = parse_whole(v->dump(), limit);
  } else if (v->is_string()) {
    w = parse_whole(v->get_ref<const std::string&>(), limit);
  }
  if (w.value) return w.value;
  return refuse(name, w.too_large ? "is out of range" : "must be an integer");
}

std::optional<bool> Fields::flag(const char* name) const {
  const json* v = find(name);
  if (!v || blank(*v)) return std::nullopt;
  if (v->is_boolean()) return v->get<bool>();
  // Any number but zero is true, so 2 is accepted here, while the text "2" is refused.
  if (v->is_number()) return v->get<double>() != 0;
  if (v->is_string()) {
    const std::string s = lower(v->get<std::string>());
    if (s == "true" || s == "1") return true;
    if (s == "false" || s == "0") return false;
  }
  return refuse(name, "must be true or false");
}

// Only the input is lowered, so `names` must be given in lower case. With "buy" and "sell", the
// inputs "SELL", "1" and 1 all give 1, and 2 is refused with a message listing both names.
std::optional<int> Fields::code(const char* name, std::initializer_list<const char*> names) const {
  const json* v = find(name);
  if (!v || blank(*v)) return std::nullopt;
  std::optional<std::int64_t> index;
  if (v->is_string()) {
    const std::string s = lower(v->get<std::string>());
    int i = 0;
    for (const char* n : names) {
      if (s == n) return i;
      ++i;
    }
    index = parse_whole(s, rules_->whole_limit).value;
  } else if (v->is_number()) {
    index = parse_whole(v->dump(), rules_->whole_limit).value;
  }
  // The range is checked on the 64-bit value, before it is narrowed to int.
  if (index && *index >= 0 && *index < static_cast<std::int64_t>(names.size())) return static_cast<int>(*index);
  std::string list;
  for (const char* n : names) list += std::string(list.empty() ? "" : ", ") + n;
  return refuse(name, "must be one of " + list);
}

// Accepts texts only; a JSON number is refused even if it holds epoch milliseconds.
std::optional<std::int64_t> Fields::time(const char* name) const {
  const json* v = find(name);
  if (!v || blank(*v)) return std::nullopt;
  if (v->is_string())
    if (auto ms = parse_iso8601(v->get_ref<const std::string&>())) return ms;
  return refuse(name, "must be an ISO 8601 date-time");
}

// The static empty object keeps the returned reference valid. It is also the result for a member
// of the wrong type when the rules only record the fault.
const json& Fields::object(const char* name) const {
  static const json empty = json::object();
  const json* v = find(name);
  if (!v) return empty;
  if (!v->is_object()) refuse(name, "must be an object");
  return v->is_object() ? *v : empty;
}

}  // namespace ts
