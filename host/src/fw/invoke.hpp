// One command call from a page and the way to answer it.
#pragma once
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace fw {

using json = nlohmann::ordered_json;  // keeps the key order of records answered to pages
class App;

// Answers one call exactly once; callable from any thread (the answer hops to the main thread).
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(json value) = 0;
  virtual void reject(std::string message) = 0;
};

struct Invoke {
  App& app;
  std::string label;    // of the view the message arrived on
  std::string command;  // e.g. "create_window" or "plugin:window|close"
  json args;            // always an object
  std::shared_ptr<Responder> responder;
};

// Reads a required argument; on a missing or ill-typed key rejects the call with the
// framework's argument text and returns false.
template <typename T>
bool read_arg(const Invoke& call, const char* key, T& out);

std::string invalid_args_message(std::string_view command, std::string_view key,
                                 std::string_view reason);
std::string missing_key_reason(std::string_view command, std::string_view key);

template <typename T>
bool read_arg(const Invoke& call, const char* key, T& out) {
  auto it = call.args.find(key);
  if (it == call.args.end() || it->is_null()) {
    call.responder->reject(
        invalid_args_message(call.command, key, missing_key_reason(call.command, key)));
    return false;
  }
  try {
    out = it->template get<T>();
  } catch (const std::exception& e) {
    call.responder->reject(invalid_args_message(call.command, key, e.what()));
    return false;
  }
  return true;
}

}  // namespace fw
