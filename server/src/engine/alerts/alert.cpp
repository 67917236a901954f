/*
 * Decides whether a price move crosses an alert's level, and turns alerts and their log entries
 * into JSON and back. The same member templates write an alert either as a json object or straight
 * as text, so both forms carry the same members. They are split into a fixed part, whose text a
 * caller can keep, and a moving part that is printed afresh for each message or row.
 * alert_from_json reads that record back into an Alert.
 */
#include "engine/alerts/alert.hpp"

#include <type_traits>

#include "base/time.hpp"
#include "base/text.hpp"
#include "engine/trading/values.hpp"

namespace ts::trading {

bool alert_crossed(int condition, double prev, double now, double target) {
  const bool up = prev < target && now >= target;
  const bool down = prev > target && now <= target;
  switch (condition) {
    case kCrossUp: return up;
    case kCrossDown: return down;
    default: return up || down;
  }
}

const char* condition_text(int c) {
  switch (c) {
    case kCrossUp: return "cross_up";
    case kCrossDown: return "cross_down";
    default: return "cross";
  }
}

namespace {

std::optional<std::string> iso_or_null(const std::optional<int64_t>& ms) {
  return ms ? std::optional<std::string>(iso_ms(*ms)) : std::nullopt;
}

// What a firing or an expiry leaves as it is...
template <class Out>
Out& fixed_members(const Alert& a, Out& o) {
  // An empty name goes out as null, which alert_from_json reads back as an empty name. The target
  // is decimal text, hence the parse_number on the way in.
  return o("id", a.id)
      ("account_id", a.account_id)
      ("name", a.name.empty() ? std::nullopt : std::optional<std::string>(a.name))
      ("symbol_id", a.symbol_id)
      ("symbol_code", a.symbol_code)
      ("symbol_name", a.symbol_name)
      ("digits", a.digits)
      ("condition", a.condition)
      ("target_price", decimal_text(a.target_price))
      ("message", a.message)
      ("trigger_mode", a.trigger_mode)
      ("notify_app", a.notify_app)
      ("notify_push", a.notify_push)
      ("notify_email", a.notify_email)
      ("expires_at", iso_or_null(a.expires_ms));
}

// A time as quoted JSON text, written in place with no string of its own.
struct QuotedTime {
  // The + 2 counts both quotes: a time of 24 characters gives n = 26, with the closing quote at
  // index 25.
  explicit QuotedTime(int64_t at) : ms(at) {
    text[0] = '"';
    n = iso_ms_to(text + 1, ms) + 2;
    text[n - 1] = '"';
  }
  // Points into this object's own buffer, so it is valid only while the object lives.
  std::string_view view() const { return {text, n}; }
  int64_t ms;
  char text[kIsoMsMax + 3];
  std::size_t n;
};

// A time member; as text, `printed` stands for its time when it is the same.
template <class Out>
Out& time_member(Out& o, const char* key, const std::optional<int64_t>& ms, const QuotedTime* printed = nullptr) {
  if constexpr (std::is_same_v<Out, TextMembers>) {
    if (!ms) return o.raw(key, "null");
    if (printed && *ms == printed->ms) return o.raw(key, printed->view());
    return o.raw(key, QuotedTime(*ms).view());
  } else {
    return o(key, iso_or_null(ms));
  }
}

// ...and what it changes. As text the update time is printed once: a firing
// was last triggered then, a new alert created then.
template <class Out>
Out& moving_members(const Alert& a, Out& o) {
  o("status", a.status)("trigger_count", a.trigger_count);
  // Filled for text output only; for json `same` stays null.
  std::optional<QuotedTime> updated;
  if constexpr (std::is_same_v<Out, TextMembers>) updated.emplace(a.updated_ms);
  const QuotedTime* same = updated ? &*updated : nullptr;
  time_member(o, "last_triggered_at", a.last_triggered_ms, same);
  time_member(o, "created_at", a.created_ms, same);
  return time_member(o, "updated_at", a.updated_ms, same);
}

template <class Out>
Out& alert_members(const Alert& a, Out& o) {
  fixed_members(a, o);
  return moving_members(a, o);
}

Members& log_members(const AlertLog& l, Members& o) {
  o("id", l.id)
   ("alert_id", l.alert_id)
   ("account_id", l.account_id)
   ("event_type", l.event_type);
  time_member(o, "created_at", l.ts);
  o("price_at_event", l.price ? std::optional<std::string>(decimal_text(*l.price)) : std::nullopt);
  if (!l.has_details) return o("details", nullptr);
  Members d;
  d("symbol", l.symbol)("condition", condition_text(l.condition));
  static constexpr const char* kChannels[] = {"app", "push", "email"};
  // The default channel -1 means none; the names must stay in the order of AlertChannel.
  if (l.channel >= 0 && l.channel < 3) d("channel", kChannels[l.channel]);
  if (l.channel_unavailable) d("reason", "channel not available");
  return o("details", d.take());
}

}  // namespace

json to_json(const Alert& a) {
  Members m;
  return alert_members(a, m).take();
}

std::string alert_text(const Alert& a) {
  TextMembers m;
  return alert_members(a, m).take();
}

std::string alert_fixed_text(const Alert& a) {
  TextMembers m;
  return fixed_members(a, m).take();
}

// `fixed` must come from alert_fixed_text for the alert as it is now, or old members would stand
// beside the new status.
TextMembers& add_alert_members(TextMembers& out, const Alert& a, std::string_view fixed) {
  return moving_members(a, out.splice(fixed));
}

// Reverses condition_text; unknown text becomes kCross instead of an error.
int condition_code(const std::string& text) {
  if (text == "cross_up") return kCrossUp;
  if (text == "cross_down") return kCrossDown;
  return kCross;
}

// Members read with at() throw when missing, those read with value() fall back to a default.
// last_mid is not part of the record, so a loaded alert has no side to cross from until a price
// arrives.
Alert alert_from_json(const json& j) {
  Alert a;
  a.id = j.at("id");
  a.account_id = j.at("account_id");
  if (j["name"].is_string()) a.name = j["name"];
  a.symbol_id = j.at("symbol_id");
  a.symbol_code = j.value("symbol_code", "");
  a.symbol_name = j.value("symbol_name", "");
  a.digits = j.value("digits", 5);
  a.condition = j.at("condition");
  a.target_price = *parse_number(j.at("target_price").get<std::string>());
  a.message = j.value("message", "");
  a.trigger_mode = j.value("trigger_mode", 0);
  a.notify_app = j.value("notify_app", true);
  a.notify_push = j.value("notify_push", false);
  a.notify_email = j.value("notify_email", false);
  if (j["expires_at"].is_string()) a.expires_ms = parse_iso8601(j["expires_at"].get<std::string>());
  a.status = j.value("status", 0);
  a.trigger_count = j.value("trigger_count", 0);
  if (j["last_triggered_at"].is_string()) a.last_triggered_ms = parse_iso8601(j["last_triggered_at"].get<std::string>());
  a.created_ms = parse_iso8601(j.at("created_at").get<std::string>()).value_or(0);
  a.updated_ms = parse_iso8601(j.at("updated_at").get<std::string>()).value_or(0);
  return a;
}

json to_json(const AlertLog& l) {
  Members m;
  return log_members(l, m).take();
}

}  // namespace ts::trading
