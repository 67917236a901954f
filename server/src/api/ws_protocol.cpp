/*
 * Turns the text frames of a push connection into hub calls and answers. Each frame is parsed and
 * checked for an "op", which then picks the branch: a pong, a change of subscriptions with its
 * ack, or a chart_sync passed on to the account's other connections. A frame that fails a check
 * gets an error frame, and the connection is left open here. The hooks at the end connect this
 * handler and the token checks to the socket server.
 */
#include "api/ws_protocol.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/time.hpp"

namespace ts::api {

namespace {

// Writes compact JSON. Answers can repeat text the client sent, such as a topic, and with the
// replace handler invalid UTF-8 in it becomes a replacement character instead of an exception.
void reply(const net::PushClientPtr& to, const json& j) {
  to->deliver(std::make_shared<const std::string>(j.dump(-1, ' ', false, json::error_handler_t::replace)), -1);
}

// `extra` is merged last, so a key in it named "op" or "message" would overwrite the standard one.
void error_frame(const net::PushClientPtr& to, const std::string& message, const json& extra = json::object()) {
  json j{{"op", "error"}, {"message", message}};
  j.update(extra);
  reply(to, j);
}

const std::set<std::string> kSyncActions = {"state_update",   "indicator_add",    "indicator_remove", "drawing_add",
                                             "drawing_remove", "timeframe_change", "symbol_change"};

// Reads the topics from "topics", as one text or a list, or from a single "topic"; when both are
// present "topics" wins. An empty list is valid and gives no topics. One entry that is not a text
// spoils the whole list, so a request is never carried out in part because of its form.
std::optional<std::vector<std::string>> topics_of(const json& j) {
  auto it = j.find("topics");
  if (it == j.end()) {
    auto t = j.find("topic");
    if (t != j.end() && t->is_string()) return std::vector<std::string>{t->get<std::string>()};
    return std::nullopt;
  }
  if (it->is_string()) return std::vector<std::string>{it->get<std::string>()};
  // A list of 1000 topics still passes, and one of 1001 is refused.
  if (!it->is_array() || it->size() > 1000) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& t : *it) {
    if (!t.is_string()) return std::nullopt;
    out.push_back(t.get<std::string>());
  }
  return out;
}

}  // namespace

void handle_frame(Context& ctx, const net::PushClientPtr& from, std::string_view text, bool is_text) {
  if (!is_text) return error_frame(from, "Frames must be JSON text");
  // Malformed or too deeply nested text comes back as a discarded value, not as an exception, so
  // one test covers both.
  json j = parse_json(text);
  if (j.is_discarded() || !j.is_object()) return error_frame(from, "Malformed frame: expected a JSON object");
  auto op = j.find("op");
  if (op == j.end() || !op->is_string()) return error_frame(from, "Frame without op");
  const std::string o = op->get<std::string>();
  if (o == "ping") {
    // With the switch off a ping gets silence, not an error.
    if (!ctx.answer_pings.load()) return;
    // The client's id is sent back whatever its type, or null without one, so that it can match
    // the pong to its ping.
    return reply(from, {{"op", "pong"}, {"id", j.value("id", json(nullptr))}, {"ts", now_ms()}});
  }
  if (o == "sub" || o == "unsub") {
    auto topics = topics_of(j);
    if (!topics) return error_frame(from, "'topics' must be a list of texts", {{"of", o}});
    if (o == "sub") {
      auto res = ctx.hub.subscribe(from, *topics);
      // Each refused topic gets its own error frame, and the accepted ones share one ack. Three
      // topics with one refused give one error and then an ack naming two.
      for (auto& [t, why] : res.rejected) error_frame(from, why, {{"of", "sub"}, {"topic", t}, {"code", "FORBIDDEN"}});
      if (!res.accepted.empty()) reply(from, {{"op", "ack"}, {"of", "sub"}, {"topics", res.accepted}});
    } else {
      auto done = ctx.hub.unsubscribe(from.get(), *topics);
      reply(from, {{"op", "ack"}, {"of", "unsub"}, {"topics", done}});
    }
    return;
  }
  if (o == "chart_sync") {
    // Relayed to the same trader's other connections that follow the symbol's
    // sync topic; the server, not the sender, marks the frame as synced.
    const json data = j.value("data", json());
    const std::string action = data.is_object() ? data.value("action", std::string()) : std::string();
    if (!kSyncActions.count(action)) return error_frame(from, "Unknown chart_sync action", {{"of", o}});
    // Here `data` is known to be an object: anything else left the action empty and was refused
    // above.
    const std::string symbol = data.value("symbol", json()).is_string() ? data["symbol"].get<std::string>() : "";
    if (!ctx.symbols->by_code(symbol)) return error_frame(from, "Unknown symbol", {{"of", o}});
    // The contains() test is needed because [] on a const object requires the key to exist. The
    // null stands in for a missing payload and fails the next check.
    const json& payload = data.contains("payload") ? data["payload"] : json(nullptr);
    if (!payload.is_object()) return error_frame(from, "'payload' must be an object", {{"of", o}});
    // The frame is built anew from the checked values, so other members the sender added are not
    // passed on. The last argument leaves out the sender's own connection.
    ctx.hub.publish_within_account(from->account_id, "chart:sync:" + symbol,
                                   {{"action", action}, {"symbol", symbol}, {"payload", payload}, {"synced", true}},
                                   from.get());
    return;
  }
  error_frame(from, "Unknown op", {{"of", o}});
}

net::WsHooks ws_hooks(Context& ctx) {
  net::WsHooks hooks;
  // The hooks keep this pointer and a reference to the context, so both must outlive the socket
  // server's use of them.
  auto* accounts = ctx.accounts.get();
  hooks.authenticate = [accounts](const std::string& t) { return accounts->resolve(t); };
  hooks.token_key = [](const std::string& t) { return engine::AccountStore::hash_token(t); };
  hooks.on_frame = [&ctx](const net::PushClientPtr& from, std::string_view frame, bool text) {
    handle_frame(ctx, from, frame, text);
  };
  return hooks;
}

}  // namespace ts::api
