#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fields.hpp"
#include "base/json.hpp"
#include "base/query.hpp"

namespace ts::net {

enum class Method { Get, Post, Put, Patch, Delete, Options, Head, Other };
Method method_from(std::string_view verb);
std::string_view method_name(Method m);

// Thrown by handlers (and the request readers) to answer with an error body:
// {error: {message, code}, message, statusCode, errors?}.
struct ApiError : std::runtime_error {
  int status;
  std::string code;
  json errors;  // list of {field, message} for validation failures, or null
  ApiError(int status, std::string code, const std::string& message, json errors = nullptr)
      : std::runtime_error(message), status(status), code(std::move(code)), errors(std::move(errors)) {}
};

ApiError bad_request(const std::string& message, std::string code = "INVALID_FORMAT");
ApiError unauthorized(const std::string& message = "Authentication required");
ApiError forbidden(const std::string& message = "Not allowed for this account");
ApiError not_found(const std::string& message = "Not found");
// 422 with a list of {field, message}.
ApiError validation_failed(json errors, const std::string& message = "Validation failed");

struct Response {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Server-sent events: written one by one as the chunks of a chunked body,
  // a short pause apart, instead of `body`.
  std::vector<std::string> events;

  // {data: value}
  static Response data(const json& value, int status = 200);
  // {data: value} for a value that is JSON text already.
  static Response data_text(std::string_view json_text, int status = 200);
  // {data: {items, meta: {total, page, per_page, last_page}}}
  static Response list(const json& items, std::int64_t total, std::int64_t page, std::int64_t per_page);
  // A JSON document as it stands, without the data envelope.
  static Response raw_json(const json& value, int status = 200);
  static Response text(std::string body, std::string content_type = "text/plain; charset=utf-8", int status = 200);
  static Response error(const ApiError& e);
  static Response error(int status, std::string code, const std::string& message);
  static Response empty(int status = 204);
  // "data: <payload>" events of a text/event-stream answer.
  static Response event_stream(const std::vector<std::string>& payloads);
};

class Request {
 public:
  Method method = Method::Get;
  std::string path;    // decoded path, without the query
  std::string target;  // as received
  Query query;
  std::map<std::string, std::string> params;   // path parameters
  std::map<std::string, std::string> headers;  // keys in lower case
  std::string body_text;
  std::string remote_ip;
  bool remote_loopback = false;

  // Set by the router when the bearer token is valid.
  std::int64_t account = 0;
  std::string token;

  std::string header(std::string_view name) const;  // empty when absent
  std::string bearer() const;                        // token of "Authorization: Bearer <t>"

  // The authenticated account's id; throws 401 when the route allowed no token.
  std::int64_t account_id() const;

  // The JSON body; throws 400 when missing, malformed or not an object.
  const json& body() const;
  bool has_body() const { return !body_text.empty(); }

  // Path parameter readers; a missing or non-integer id is a 404.
  const std::string& param(const std::string& name) const;
  std::int64_t param_int(const std::string& name) const;

 private:
  mutable std::optional<json> body_cache_;
};

// The query of a request target; a malformed escape is a 400.
Query parse_query(std::string_view qs);

// A body's or a query's fields as the server's own routes read them: a field
// that is not what it must be is a 400 ("Field 'x' must be a text",
// "Query parameter 'x' must be an integer"); an empty parameter is absent.
Fields fields(const json& body);
Fields fields(const Query& query);

}  // namespace ts::net
