/*
 * Turns the JSON arguments of the window commands into typed values, or into the text the page is
 * answered with. Each typed reader looks its key up, checks the type and fills an output variable,
 * returning a message only on failure. The public readers chain these calls and stop at the first
 * message, so a page sees one error at a time. For a new window, the label and address rules run
 * only after all fields have been read.
 */
#include "app/commands/window_args.hpp"

#include <cmath>

#include "fw/app.hpp"
#include "fw/invoke.hpp"

namespace app {
namespace {

using nlohmann::json;

// What the value was, in the words the framework's reader uses.
std::string unexpected(const json& v) {
  // Strings keep their JSON quotes from dump, while numbers and booleans go between backticks: 5
  // gives integer `5`.
  switch (v.type()) {
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "null";
  }
}

// Null counts as missing, as with the framework's reader.
const json* find(const json& args, const char* key) {
  // Arguments that are not an object count as having no keys, so the page is told the key is
  // missing. The returned pointer points into args and is valid only as long as args is.
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() || it->is_null() ? nullptr : &*it;
}

std::optional<std::string> missing(std::string_view command, const char* key) {
  return fw::invalid_args_message(command, key, fw::missing_key_reason(command, key));
}

// A width sent as the string 800 gives: invalid type: string "800", expected f64.
std::optional<std::string> ill_typed(std::string_view command, const char* key, const json& v, const char* want) {
  return fw::invalid_args_message(command, key, "invalid type: " + unexpected(v) + ", expected " + want);
}

// An empty result means success, the reverse of Parsed. Here out is written only when the type
// fits.
std::optional<std::string> read(std::string_view command, const json& args, const char* key, std::string& out) {
  const json* v = find(args, key);
  if (!v) return missing(command, key);
  if (!v->is_string()) return ill_typed(command, key, *v, "a string");
  out = v->get<std::string>();
  return std::nullopt;
}

// Whole numbers are accepted too, so 800 is read as 800.0. out is set before the range check and
// may hold a refused value, so callers must drop it on error.
std::optional<std::string> read(std::string_view command, const json& args, const char* key, double& out) {
  const json* v = find(args, key);
  if (!v) return missing(command, key);
  if (!v->is_number()) return ill_typed(command, key, *v, "f64");
  out = v->get<double>();
  if (!std::isfinite(out) || out <= 0)
    return fw::invalid_args_message(command, key, "expected a finite positive number");
  return std::nullopt;
}

// Only true and false pass; 0, 1 or a quoted "true" is answered as ill-typed.
std::optional<std::string> read(std::string_view command, const json& args, const char* key, bool& out) {
  const json* v = find(args, key);
  if (!v) return missing(command, key);
  if (!v->is_boolean()) return ill_typed(command, key, *v, "a boolean");
  out = v->get<bool>();
  return std::nullopt;
}

}  // namespace

bool is_in_app_path(std::string_view url) {
  // The unsigned type matters: where char is signed, UTF-8 bytes from 0x80 up would be negative
  // and be refused as control characters.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f || c == '\\') return false;
  if (url.starts_with("//")) return false;
  // A scheme ends at the first ":" ahead of any "/", "?" or "#".
  const auto stop = url.find_first_of("/?#");
  const auto colon = url.find(':');
  return colon == std::string_view::npos || (stop != std::string_view::npos && stop < colon);
}

std::string label_characters_error() {
  return "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.";
}

std::string duplicate_label_error(std::string_view label) {
  return "a window with label `" + std::string(label) + "` already exists";
}

// Every field is required, center included: the struct's defaults never stand in for a missing
// key. The order of the reads decides which error is reported when several fields are bad.
Parsed<CreateWindowArgs> read_create_window_args(const json& args) {
  constexpr std::string_view cmd = "create_window";
  CreateWindowArgs a;
  if (auto e = read(cmd, args, "label", a.label)) return {{}, *e};
  if (auto e = read(cmd, args, "url", a.url)) return {{}, *e};
  if (auto e = read(cmd, args, "width", a.width)) return {{}, *e};
  if (auto e = read(cmd, args, "height", a.height)) return {{}, *e};
  if (auto e = read(cmd, args, "title", a.title)) return {{}, *e};
  if (auto e = read(cmd, args, "center", a.center)) return {{}, *e};
  if (!fw::valid_label(a.label)) return {{}, label_characters_error()};
  // The raw text is checked first, so only a plain path is resolved; the resolved address must
  // then still belong to the application.
  if (!is_in_app_path(a.url) || !fw::is_app_uri(fw::app_url(a.url)))
    return {{}, fw::invalid_args_message(cmd, "url", "not an in-app path of the application")};
  return {std::move(a), {}};
}

// The caller's command name goes into the error text. Label characters are not checked here, since
// the label only serves to look up a window.
Parsed<std::string> read_label_arg(std::string_view command, const json& args) {
  std::string label;
  if (auto e = read(command, args, "label", label)) return {{}, *e};
  return {std::move(label), {}};
}

}  // namespace app
