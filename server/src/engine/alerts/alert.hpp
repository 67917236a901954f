// Price alerts and their event log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/trading/types.hpp"

namespace ts::trading {

enum AlertCondition : int { kCross = 0, kCrossUp = 1, kCrossDown = 2 };
enum AlertTriggerMode : int { kOnce = 0, kEveryCross = 1 };
enum AlertStatus : int { kActive = 0, kTriggered = 1, kExpired = 2, kDisabled = 3 };
enum AlertLogEvent : int {
  kLogTriggered = 0,
  kLogExpired = 1,
  kLogCreated = 2,
  kLogDeleted = 3,
  kLogUpdated = 4,
  kLogNotificationSent = 5,
  kLogNotificationFailed = 6,
};

struct Alert {
  int64_t id = 0;
  int64_t account_id = 0;
  std::string name;
  int64_t symbol_id = 0;
  std::string symbol_code, symbol_name;
  int digits = 5;
  int condition = kCrossUp;
  double target_price = 0;
  std::string message;
  int trigger_mode = kOnce;
  bool notify_app = true, notify_push = false, notify_email = false;
  std::optional<int64_t> expires_ms;
  int status = kActive;
  int trigger_count = 0;
  std::optional<int64_t> last_triggered_ms;
  int64_t created_ms = 0, updated_ms = 0;
  // Last effective mid seen; a cross needs a price on each side of the target.
  std::optional<double> last_mid;
};

struct AlertLog {
  int64_t id = 0;
  int64_t alert_id = 0;
  int64_t account_id = 0;
  int event_type = kLogCreated;
  int64_t ts = 0;
  std::optional<double> price;
  // details: {symbol, condition} as they were, with the notification's
  // channel and why it failed where there is one; null without details.
  bool has_details = true;
  std::string symbol;
  int condition = kCrossUp;
  int channel = -1;  // kChannelApp... or none
  bool channel_unavailable = false;
};
enum AlertChannel : int { kChannelApp = 0, kChannelPush = 1, kChannelEmail = 2 };

// Whether moving from `prev` to `now` crosses `target` the way `condition` asks.
bool alert_crossed(int condition, double prev, double now, double target);

json to_json(const Alert& a);
json to_json(const AlertLog& l);
// The same records as JSON text, for what is only sent or stored.
std::string alert_text(const Alert& a);
// The members a firing or an expiry leaves as they are, as the text of an
// object: kept, it spares most of the record's text at each firing.
std::string alert_fixed_text(const Alert& a);
// Appends the record's members, the fixed ones from their text.
TextMembers& add_alert_members(TextMembers& out, const Alert& a, std::string_view fixed);
Alert alert_from_json(const json& j);
const char* condition_text(int condition);
int condition_code(const std::string& text);

}  // namespace ts::trading
