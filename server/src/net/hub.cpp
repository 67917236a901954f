/*
 * Routes messages to connected push clients. subscribe checks a topic against the rule of its
 * first segment and files the client under the exact topic or a wildcard prefix; publishing looks
 * both up, builds one frame and hands it to the clients found. Account-wide sends and closes go by
 * the client list instead, whatever was subscribed. mu_ guards rules, clients and subscriptions,
 * shared for publishing and exclusive for changes; version_ counts subscription changes, so that a
 * Channel can cache whether anyone listens.
 */
#include "net/hub.hpp"

#include <algorithm>

namespace ts::net {

// The pointer is null once the client is detached or the hub is gone, and then there is no list to
// leave.
PushClient::~PushClient() {
  if (hub_) hub_->detach(this);
}

PushHub::~PushHub() {
  // Clients still registered are alive (they leave when destroyed); they must not come back.
  for (auto& [raw, weak] : clients_) const_cast<PushClient*>(raw)->hub_ = nullptr;
}

void PushHub::add_rule(const std::string& prefix, TopicRule rule) {
  std::unique_lock lk(mu_);
  rules_[prefix] = std::move(rule);
}

void PushHub::add_user_topic(const std::string& prefix) {
  // Prefixes with more than one colon ("account:metrics:") are matched on
  // their first segment; the rule then checks the rest.
  std::string first = prefix.substr(0, prefix.find(':') + 1);
  // For account:metrics: the first segment is account: and the tail is metrics:, so account 7 may
  // take account:metrics:7, whose rest is metrics:7.
  std::string tail = prefix.substr(first.size());
  TopicRule r;
  std::unique_lock lk(mu_);
  auto it = rules_.find(first);
  auto previous = it == rules_.end() ? nullptr : it->second.allow;
  // The earlier check for the same first segment is kept inside the new one, so a second user
  // topic under that segment adds to the first instead of replacing it.
  r.allow = [tail, previous](std::int64_t account, std::string_view rest) {
    if (rest.substr(0, tail.size()) == tail && rest.substr(tail.size()) == std::to_string(account)) return true;
    return previous ? previous(account, rest) : false;
  };
  rules_[first] = std::move(r);
}

// Needs mu_ held, as the returned pointer leads into rules_. `rest` views the caller's topic and
// must not outlive it.
const TopicRule* PushHub::rule_for(const std::string& topic, std::string_view* rest) const {
  auto colon = topic.find(':');
  if (colon == std::string::npos) return nullptr;
  auto it = rules_.find(topic.substr(0, colon + 1));
  if (it == rules_.end()) return nullptr;
  if (rest) *rest = std::string_view(topic).substr(colon + 1);
  return &it->second;
}

bool PushHub::allowed(std::int64_t account, const std::string& topic, std::string* reason) const {
  std::shared_lock lk(mu_);
  std::string_view rest;
  const TopicRule* r = topic.size() <= 200 ? rule_for(topic, &rest) : nullptr;
  if (!r) {
    if (reason) *reason = "Unknown topic";
    return false;
  }
  // A wildcard is decided by the rule's flag alone; allow is not asked.
  if (rest == "*") {
    if (!r->wildcard && reason) *reason = "Wildcard not allowed on this topic";
    return r->wildcard;
  }
  // A rule without an allow check refuses everyone. The check runs with mu_ held shared, so it
  // must not call anything that takes mu_ exclusively, such as subscribe.
  if (!r->allow || !r->allow(account, rest)) {
    if (reason) *reason = "Topic not allowed for this account";
    return false;
  }
  return true;
}

void PushHub::attach(const PushClientPtr& c) {
  std::unique_lock lk(mu_);
  clients_[c.get()] = c;
  c->hub_ = this;
}

// Takes one client off one topic's list; the caller holds mu_ exclusively and keeps
// subs_by_client_ in step. A topic such as orders:* is filed in wildcards_ as orders:, so the star
// is cut off before the lookup.
void PushHub::drop(const std::string& t, PushClient* c) {
  bool wild = t.size() >= 2 && t.compare(t.size() - 2, 2, ":*") == 0;
  auto& m = wild ? wildcards_ : subs_;
  auto s = m.find(wild ? t.substr(0, t.size() - 1) : t);
  if (s == m.end()) return;
  auto& list = s->second;
  auto it = std::find(list.begin(), list.end(), c);
  if (it != list.end()) {
    *it = list.back();
    list.pop_back();
  }
  // An empty list must go: has_subscribers takes the mere presence of a key as a subscriber.
  if (list.empty()) m.erase(s);
  version_.fetch_add(1, std::memory_order_release);
}

void PushHub::detach(const PushClient* c) {
  std::unique_lock lk(mu_);
  auto it = subs_by_client_.find(c);
  if (it != subs_by_client_.end()) {
    for (const auto& t : it->second) drop(t, const_cast<PushClient*>(c));
    subs_by_client_.erase(it);
  }
  if (clients_.erase(c)) const_cast<PushClient*>(c)->hub_ = nullptr;
}

PushHub::SubResult PushHub::subscribe(const PushClientPtr& c, const std::vector<std::string>& topics) {
  SubResult res;
  for (const auto& t : topics) {
    std::string reason;
    // allowed takes mu_ shared by itself, so the exclusive lock comes only after it; one thread
    // must not lock this mutex twice.
    if (!allowed(c->account_id, t, &reason)) {
      res.rejected.emplace_back(t, reason);
      continue;
    }
    std::unique_lock lk(mu_);
    // The client may have detached between the two locks or between topics. Filing it now would
    // leave a raw pointer that no later detach removes. The topics left over appear in neither
    // list of the result.
    if (!clients_.count(c.get())) break;  // closed meanwhile
    auto& mine = subs_by_client_[c.get()];
    if (mine.size() >= 5000 && !mine.count(t)) {
      res.rejected.emplace_back(t, "Too many subscriptions");
      continue;
    }
    // A repeated topic is accepted but filed once; a second list entry would deliver each frame
    // twice.
    if (mine.insert(t).second) {
      bool wild = t.size() >= 2 && t.compare(t.size() - 2, 2, ":*") == 0;
      if (wild) wildcards_[t.substr(0, t.size() - 1)].push_back(c.get());
      else subs_[t].push_back(c.get());
      version_.fetch_add(1, std::memory_order_release);
    }
    res.accepted.push_back(t);
  }
  return res;
}

std::vector<std::string> PushHub::unsubscribe(const PushClient* c, const std::vector<std::string>& topics) {
  std::vector<std::string> done;
  std::unique_lock lk(mu_);
  auto it = subs_by_client_.find(c);
  for (const auto& t : topics) {
    // Each topic asked for is reported as done, held or not.
    done.push_back(t);
    if (it == subs_by_client_.end() || !it->second.erase(t)) continue;
    drop(t, const_cast<PushClient*>(c));
  }
  return done;
}

namespace {
std::string dump(const json& data) { return data.dump(-1, ' ', false, json::error_handler_t::replace); }
}  // namespace

std::string PushHub::frame(const std::string& topic, std::string_view data) {
  std::string f;
  write_frame(f, topic, data);
  return f;
}

void PushHub::write_frame(std::string& f, const std::string& topic, std::string_view data) {
  f.clear();
  // 32 covers the fixed text: 8 characters before the data, 21 between data and topic, the closing
  // brace and the two quotes around the topic. Escapes in the topic may still make the string
  // grow.
  f.reserve(data.size() + topic.size() + 32);
  f += "{\"data\":";
  f += data;
  f += ",\"op\":\"push\",\"topic\":";
  append_json_string(f, topic);
  f += '}';
}

std::shared_ptr<const std::string> PushHub::Channel::frame_for(std::string_view data) const {
  std::lock_guard lk(frames_mu_);
  std::shared_ptr<std::string> f;
  // Clients send a topic's frames in order, so the oldest is the first let go.
  if (!recent_.empty() && recent_.front().use_count() == 1) {
    // The count is read relaxed; this orders the last holder's release before the text is written again.
    std::atomic_thread_fence(std::memory_order_acquire);
    f = std::move(recent_.front());
    recent_.pop_front();
  } else {
    f = std::make_shared<std::string>();
    // The dropped frame lives on in the clients still holding it; it just will not be reused.
    if (recent_.size() >= kKeptFrames) recent_.pop_front();
  }
  write_frame(*f, topic_, data);
  recent_.push_back(f);
  return f;
}

bool PushHub::has_subscribers(const std::string& topic) const {
  std::shared_lock lk(mu_);
  if (subs_.count(topic)) return true;
  for (const auto& [prefix, set] : wildcards_)
    if (topic.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

int PushHub::conflate_key(const std::string& topic, bool conflate) {
  // -1 means no conflation; real keys count up from 0 in the order topics first ask for one.
  if (!conflate) return -1;
  std::lock_guard lk(keys_mu_);
  // Only the server publishes, so this grows with its symbols and bars, not with what clients ask for.
  return keys_.try_emplace(topic, static_cast<int>(keys_.size())).first->second;
}

std::size_t PushHub::publish(const std::string& topic, const json& data) { return publish_text(topic, dump(data)); }

std::size_t PushHub::publish_text(const std::string& topic, std::string_view data) {
  return publish_where(topic, data, [](const PushClient*) { return true; });
}

std::size_t PushHub::publish_within_account(std::int64_t account, const std::string& topic, const json& data,
                                            const PushClient* except) {
  return publish_where(topic, dump(data), [&](const PushClient* c) { return c->account_id == account && c != except; });
}

template <class Wanted>
std::size_t PushHub::publish_where(const std::string& topic, std::string_view data, Wanted wanted) {
  std::shared_lock lk(mu_);
  return fan_out(topic, nullptr, data, wanted);
}

// With mu_ held. The conflation key is looked up from the topic's rule once
// there is someone to send to, and kept in the channel when there is one.
template <class Wanted>
std::size_t PushHub::fan_out(const std::string& topic, const Channel* ch, std::string_view data, Wanted wanted) {
  const List* exact = nullptr;
  if (auto s = subs_.find(topic); s != subs_.end()) exact = &s->second;
  List merged;  // only when wildcard subscribers share the topic
  for (const auto& [prefix, list] : wildcards_) {
    if (topic.compare(0, prefix.size(), prefix) != 0) continue;
    if (merged.empty() && exact) merged = *exact;
    merged.insert(merged.end(), list.begin(), list.end());
  }
  if (!merged.empty()) {
    // Sorting brings equal pointers together for unique: a client on both orders:7 and orders:*
    // gets the frame once.
    std::sort(merged.begin(), merged.end());
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    exact = &merged;
  }
  if (!exact) return 0;
  // -2 stands for not looked up yet. Two publishers racing here store the same number, since
  // conflate_key gives a topic one key. Once it is stored, a later change of the rule no longer
  // reaches this channel.
  int key = ch ? ch->key_.load(std::memory_order_relaxed) : -2;
  if (key == -2) {
    const TopicRule* r = rule_for(topic, nullptr);
    key = conflate_key(topic, r && r->conflate);
    if (ch) ch->key_.store(key, std::memory_order_relaxed);
  }
  auto f = ch ? ch->frame_for(data) : std::make_shared<const std::string>(frame(topic, data));
  std::size_t n = 0;
  // deliver runs with mu_ held shared, so it must not subscribe or detach a client on this hub
  // before it returns.
  for (PushClient* c : *exact) {
    if (!wanted(c)) continue;
    c->deliver(f, key);
    ++n;
  }
  return n;
}

const PushHub::Channel& PushHub::channel(const std::string& topic) {
  std::lock_guard lk(channels_mu_);
  if (auto it = channel_by_topic_.find(topic); it != channel_by_topic_.end()) return *it->second;
  // Each Channel is its own heap allocation, so references handed out earlier stay valid as
  // channels_ grows.
  Channel& ch = *channels_.emplace_back(new Channel(topic));
  channel_by_topic_.emplace(topic, &ch);
  return ch;
}

bool PushHub::has_subscribers(const Channel& ch) const {
  const std::uint64_t v = version_.load(std::memory_order_acquire);
  const std::uint64_t seen = ch.seen_.load(std::memory_order_relaxed);
  // The cached value packs version and answer: version 6 with a listener is 6 * 2 + 1 = 13, and 13
  // >> 1 gives 6 back. While the version stands, mu_ is not touched.
  if (seen >> 1 == v) return seen & 1;
  // Read after the version: a change since then bumps it again and is seen next time.
  const bool any = has_subscribers(ch.topic_);
  ch.seen_.store(v << 1 | (any ? 1 : 0), std::memory_order_relaxed);
  return any;
}

std::size_t PushHub::publish_text(const Channel& ch, std::string_view data) {
  std::shared_lock lk(mu_);
  return fan_out(ch.topic_, &ch, data, [](const PushClient*) { return true; });
}

std::size_t PushHub::publish_to_account(std::int64_t account, const std::string& topic, const json& data) {
  return publish_text_to_account(account, topic, dump(data));
}

std::size_t PushHub::publish_text_to_account(std::int64_t account, const std::string& topic, std::string_view data) {
  // Goes to the account's clients whether they subscribed to the topic or not.
  return send_frame_to_account(account, frame(topic, data), nullptr);
}

std::size_t PushHub::send_to_account(std::int64_t account, const json& frame_json, const PushClient* except) {
  return send_frame_to_account(account, dump(frame_json), except);
}

std::size_t PushHub::send_frame_to_account(std::int64_t account, std::string frame_text, const PushClient* except) {
  // Strong references keep the targets alive once mu_ is released. The vector is declared outside
  // the locked block because dropping a last reference runs ~PushClient, which takes mu_
  // exclusively.
  std::vector<PushClientPtr> targets;
  {
    std::shared_lock lk(mu_);
    for (auto& [raw, weak] : clients_)
      if (raw->account_id == account && raw != except)
        if (auto p = weak.lock()) targets.push_back(std::move(p));
  }
  if (targets.empty()) return 0;
  auto f = std::make_shared<const std::string>(std::move(frame_text));
  for (auto& c : targets) c->deliver(f, -1);
  return targets.size();
}

namespace {
template <class Pred>
std::size_t close_where(std::shared_mutex& mu, std::unordered_map<const PushClient*, std::weak_ptr<PushClient>>& clients,
                        Pred pred, bool abrupt) {
  std::vector<PushClientPtr> targets;
  {
    std::shared_lock lk(mu);
    for (auto& [raw, weak] : clients)
      if (pred(raw))
        if (auto p = weak.lock()) targets.push_back(std::move(p));
  }
  // Called outside the lock, so that a close leading to detach can take mu_.
  for (auto& c : targets) c->close(abrupt);
  return targets.size();
}
}  // namespace

std::size_t PushHub::close_token(const std::string& token_hash, bool abrupt) {
  return close_where(mu_, clients_, [&](const PushClient* c) { return c->token_hash == token_hash; }, abrupt);
}

std::size_t PushHub::close_account(std::int64_t account, bool abrupt) {
  return close_where(mu_, clients_, [&](const PushClient* c) { return c->account_id == account; }, abrupt);
}

std::size_t PushHub::close_all(bool abrupt) {
  return close_where(mu_, clients_, [](const PushClient*) { return true; }, abrupt);
}

std::size_t PushHub::connections() const {
  std::shared_lock lk(mu_);
  return clients_.size();
}

std::vector<std::string> PushHub::token_hashes() const {
  std::unordered_set<std::string> seen;
  {
    std::shared_lock lk(mu_);
    for (const auto& [raw, weak] : clients_) seen.insert(raw->token_hash);
  }
  // A token open on several connections is listed once, in no set order.
  return {seen.begin(), seen.end()};
}

std::vector<std::int64_t> PushHub::online_accounts() const {
  std::shared_lock lk(mu_);
  std::vector<std::int64_t> out;
  for (const auto& [raw, weak] : clients_)
    if (auto c = weak.lock()) out.push_back(c->account_id);
  // Sorted first, as unique removes only equal neighbours; an account with several connections
  // appears once.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace ts::net
