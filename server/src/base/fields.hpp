// Reading a request's fields, the members of a JSON body or the parameters of
// a query, into typed values by one set of rules. What a refusal looks like
// (a 400, a 422 naming the field, a list of every fault) is up to the routes
// that read them: they say so in their FieldRules.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/query.hpp"

namespace ts {

struct FieldRules {
  // Told of a field that is present but not what it must be, and what it must
  // be ("must be a number"). It throws, or keeps the fault: the field then
  // reads as absent.
  std::function<void(std::string_view field, std::string_view fault)> refuse;
  // An empty text where anything but a text is due reads as absent (a form's
  // blank input) rather than as a fault.
  bool blank_is_absent = false;
  // Whole numbers beyond +-this are refused as out of range.
  std::int64_t whole_limit = std::numeric_limits<std::int64_t>::max();
};

class Fields {
 public:
  // The members of an object (anything else has none).
  Fields(const json& object, const FieldRules& rules) : obj_(&object), rules_(&rules) {}
  // The parameters of a query: each key's first value, as a text.
  Fields(const Query& query, const FieldRules& rules);
  Fields(const Fields& o) : own_(o.own_), obj_(o.own_ ? &*own_ : o.obj_), rules_(o.rules_) {}
  Fields& operator=(const Fields&) = delete;

  // Present and not null.
  bool has(const char* name) const { return find(name) != nullptr; }

  std::optional<std::string> text(const char* name, std::size_t max_len = std::string::npos) const;
  // A text, or a whole number taken as its digits (a login typed as a number).
  std::optional<std::string> text_or_whole(const char* name) const;
  // A number, or a text of one.
  std::optional<double> number(const char* name) const;
  // A whole number, or a text of one ("12", "1.0").
  std::optional<std::int64_t> integer(const char* name) const;
  // true/false, 1/0 or their texts in any case.
  std::optional<bool> flag(const char* name) const;
  // One of `names` (any case), or its index among them.
  std::optional<int> code(const char* name, std::initializer_list<const char*> names) const;
  // An ISO 8601 date-time, as epoch ms.
  std::optional<std::int64_t> time(const char* name) const;
  // A member that must be an object; an empty one when absent.
  const json& object(const char* name) const;

  // Refuses the field as missing.
  [[noreturn]] void missing(const char* name) const;
  template <class T>
  T need(const char* name, std::optional<T> v) const {
    if (!v) missing(name);
    return std::move(*v);
  }

 private:
  const json* find(const char* name) const;
  bool blank(const json& v) const;
  // Refuses and, when the rules only keep the fault, reads as absent.
  std::nullopt_t refuse(const char* name, std::string_view fault) const;

  std::optional<json> own_;
  const json* obj_;
  const FieldRules* rules_;
};

}  // namespace ts
