/*
 * Turns request data into checked values and results into responses. The readers of Request and
 * parse_query throw an ApiError on bad input, and Response::error turns such an error into the
 * JSON body a client sees. The Response builders fill a plain value and send nothing; the parsed
 * body is the only thing cached between calls.
 */
#include "net/http.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace ts::net {

// Case counts: get in lower case becomes Other, as does a verb not listed.
Method method_from(std::string_view v) {
  if (v == "GET") return Method::Get;
  if (v == "POST") return Method::Post;
  if (v == "PUT") return Method::Put;
  if (v == "PATCH") return Method::Patch;
  if (v == "DELETE") return Method::Delete;
  if (v == "OPTIONS") return Method::Options;
  if (v == "HEAD") return Method::Head;
  return Method::Other;
}

std::string_view method_name(Method m) {
  switch (m) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
    case Method::Options: return "OPTIONS";
    case Method::Head: return "HEAD";
    default: return "OTHER";
  }
}

ApiError bad_request(const std::string& message, std::string code) { return ApiError(400, std::move(code), message); }
ApiError unauthorized(const std::string& message) { return ApiError(401, "AUTH_ERROR", message); }
ApiError forbidden(const std::string& message) { return ApiError(403, "FORBIDDEN", message); }
ApiError not_found(const std::string& message) { return ApiError(404, "NOT_FOUND", message); }
ApiError validation_failed(json errors, const std::string& message) {
  return ApiError(422, "VALIDATION_FAILED", message, std::move(errors));
}

Response Response::data(const json& value, int status) {
  Response r;
  r.status = status;
  // With the replace handler invalid UTF-8 in a string becomes U+FFFD; the default handler would
  // throw from dump.
  r.body = json{{"data", value}}.dump(-1, ' ', false, json::error_handler_t::replace);
  return r;
}

// The text is spliced in unparsed, so the caller must pass one complete JSON value or the body is
// broken.
Response Response::data_text(std::string_view json_text, int status) {
  Response r;
  r.status = status;
  // 9 is the wrapper: 8 characters before the value and the closing brace.
  r.body.reserve(json_text.size() + 9);
  r.body += "{\"data\":";
  r.body += json_text;
  r.body += '}';
  return r;
}

Response Response::list(const json& items, std::int64_t total, std::int64_t page, std::int64_t per_page) {
  // Rounds up: 41 items at 20 a page give (41 + 19) / 20 = 3. With no items the last page is still
  // 1, and a per_page of 0 or less skips the division.
  std::int64_t last = per_page > 0 ? std::max<std::int64_t>(1, (total + per_page - 1) / per_page) : 1;
  return data(json{{"items", items},
                   {"meta", {{"total", total}, {"page", page}, {"per_page", per_page}, {"last_page", last}}}});
}

Response Response::raw_json(const json& value, int status) {
  Response r;
  r.status = status;
  r.body = value.dump(-1, ' ', false, json::error_handler_t::replace);
  return r;
}

Response Response::text(std::string body, std::string content_type, int status) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

Response Response::error(const ApiError& e) {
  json b{{"error", {{"message", e.what()}, {"code", e.code}}}, {"message", e.what()}, {"statusCode", e.status}};
  if (!e.errors.is_null()) b["errors"] = e.errors;
  return raw_json(b, e.status);
}

Response Response::error(int status, std::string code, const std::string& message) {
  return error(ApiError(status, std::move(code), message));
}

Response Response::event_stream(const std::vector<std::string>& payloads) {
  Response r;
  r.content_type = "text/event-stream; charset=utf-8";
  r.headers.emplace_back("Cache-Control", "no-cache");
  // The blank line ends an event. Only the start of a payload gets the data: prefix, so a payload
  // must hold no line break.
  for (const auto& p : payloads) r.events.push_back("data: " + p + "\n\n");
  return r;
}

Response Response::empty(int status) {
  Response r;
  r.status = status;
  r.content_type.clear();
  return r;
}

std::string Request::header(std::string_view name) const {
  auto it = headers.find(lower(std::string(name)));
  return it == headers.end() ? std::string{} : it->second;
}

std::string Request::bearer() const {
  std::string h = header("authorization");
  // Two spellings of the scheme pass; any other gives an empty token, the same answer as a missing
  // header.
  if (h.size() > 7 && (h.compare(0, 7, "Bearer ") == 0 || h.compare(0, 7, "bearer ") == 0)) {
    std::string t = h.substr(7);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    while (!t.empty() && t.front() == ' ') t.erase(t.begin());
    return t;
  }
  return {};
}

std::int64_t Request::account_id() const {
  // The field starts at 0, so 0 means that no token has been accepted for this request.
  if (account <= 0) throw unauthorized();
  return account;
}

const json& Request::body() const {
  // Parsed on the first call and kept, so later calls return the same object. A failed check
  // throws before the cache is filled, and the next call checks anew.
  if (!body_cache_) {
    if (body_text.empty()) throw bad_request("A JSON body is required", "REQUIRED_FIELD");
    if (nests_deeper(body_text))
      throw bad_request("The JSON body nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    json j = parse_json(body_text);
    if (j.is_discarded()) throw bad_request("Malformed JSON body");
    if (!j.is_object()) throw bad_request("The JSON body must be an object");
    body_cache_ = std::move(j);
  }
  return *body_cache_;
}

const std::string& Request::param(const std::string& name) const {
  auto it = params.find(name);
  if (it == params.end()) throw not_found();
  return it->second;
}

std::int64_t Request::param_int(const std::string& name) const {
  auto v = parse_int(param(name));
  // Ids start at 1 here: abc, 0 and -3 all answer 404, not 400.
  if (!v || *v <= 0) throw not_found();
  return *v;
}

Query parse_query(std::string_view qs) {
  auto q = Query::parse(qs);
  if (!q) throw bad_request("Malformed query string");
  return std::move(*q);
}

namespace {
// Throwing from refuse ends the reading at the first bad field.
const FieldRules kBodyRules{.refuse = [](std::string_view field, std::string_view fault) {
  throw bad_request("Field '" + std::string(field) + "' " + std::string(fault));
}};
const FieldRules kQueryRules{.refuse =
                                 [](std::string_view field, std::string_view fault) {
                                   throw bad_request("Query parameter '" + std::string(field) + "' " +
                                                     std::string(fault));
                                 },
                             .blank_is_absent = true};
}  // namespace

Fields fields(const json& body) { return Fields(body, kBodyRules); }
Fields fields(const Query& query) { return Fields(query, kQueryRules); }

}  // namespace ts::net
