#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/json.hpp"

namespace ts::net {

class PushHub;

// One live push connection (a WebSocket), as the hub sees it. It leaves the
// hub when destroyed at the latest; a client that may be reached from other
// threads detaches first thing in its own destructor.
class PushClient {
 public:
  virtual ~PushClient();
  // Queues one text frame. A `conflate_key` of 0 or more (the hub's number of
  // a conflating topic) lets a newer frame with the same key replace one still
  // waiting (ticks, forming bars); -1 keeps every frame. Called from any
  // thread, possibly while the client is going away: must not block.
  virtual void deliver(std::shared_ptr<const std::string> frame, int conflate_key) = 0;
  // Closes the connection; `abrupt` drops it without a close handshake.
  virtual void close(bool abrupt) = 0;

  std::int64_t account_id = 0;
  std::string token_hash;

 private:
  friend class PushHub;
  PushHub* hub_ = nullptr;
};
using PushClientPtr = std::shared_ptr<PushClient>;

// Who may subscribe to a topic. Rules are looked up by the topic's prefix up
// to and including its first ':' ("tick:", "notification:", ...); `rest` is the
// text after it. A rule for "chart:" sees "sync:EURUSD" as rest.
struct TopicRule {
  std::function<bool(std::int64_t account_id, std::string_view rest)> allow;
  bool wildcard = false;  // "<prefix>:*" may be subscribed
  bool conflate = false;  // frames of this topic conflate per topic
};

// Topics -> connections. Each topic keeps a ready list of its subscribers;
// a frame is serialised once per publish and queued on each of them while the
// hub's lock is held shared, which is what keeps a detaching client alive.
class PushHub {
 public:
  PushHub() = default;
  ~PushHub();
  PushHub(const PushHub&) = delete;
  PushHub& operator=(const PushHub&) = delete;

  void add_rule(const std::string& prefix, TopicRule rule);
  // A per-user topic "<prefix><accountId>": only the account itself.
  void add_user_topic(const std::string& prefix);

  void attach(const PushClientPtr& c);
  void detach(const PushClient* c);

  struct SubResult {
    std::vector<std::string> accepted;
    std::vector<std::pair<std::string, std::string>> rejected;  // topic, reason
  };
  // Idempotent; unknown or foreign topics are rejected and change nothing.
  SubResult subscribe(const PushClientPtr& c, const std::vector<std::string>& topics);
  std::vector<std::string> unsubscribe(const PushClient* c, const std::vector<std::string>& topics);
  // Whether a topic is one the account may subscribe to (and its reason if not).
  bool allowed(std::int64_t account_id, const std::string& topic, std::string* reason = nullptr) const;

  // {op:"push", topic, data} to every subscriber of the topic (and of a
  // matching "<prefix>:*"). Returns the number of connections reached.
  std::size_t publish(const std::string& topic, const json& data);
  // As `publish`, with the data as JSON text already (spliced into the frame as it is).
  std::size_t publish_text(const std::string& topic, std::string_view data);
  // As `publish`, but only to the account's own subscribers (and not `except`).
  std::size_t publish_within_account(std::int64_t account_id, const std::string& topic, const json& data,
                                     const PushClient* except = nullptr);
  // The same frame to every connection of the account, subscribed or not.
  std::size_t publish_to_account(std::int64_t account_id, const std::string& topic, const json& data);
  std::size_t publish_text_to_account(std::int64_t account_id, const std::string& topic, std::string_view data);
  // A frame as given to every connection of the account (but `except`).
  std::size_t send_to_account(std::int64_t account_id, const json& frame, const PushClient* except = nullptr);
  bool has_subscribers(const std::string& topic) const;

  // A topic the server itself publishes at a high rate (a symbol's ticks, its
  // bars): its rule and conflation key are looked up once, and whether anyone
  // listens is remembered until a subscription changes, so a tick nobody wants
  // costs no lock. Lives as long as the hub.
  class Channel {
   public:
    const std::string& topic() const { return topic_; }

   private:
    friend class PushHub;
    explicit Channel(std::string t) : topic_(std::move(t)) {}
    // A frame of `data`, in the text of one of the last frames sent when no
    // client holds it any more: frames of a busy topic then cost no allocation
    // (which would be freed by the network threads, against the publisher's).
    std::shared_ptr<const std::string> frame_for(std::string_view data) const;
    static constexpr std::size_t kKeptFrames = 32;

    std::string topic_;
    mutable std::atomic<int> key_{-2};  // -2 until first sent to someone
    mutable std::atomic<std::uint64_t> seen_{~std::uint64_t{0}};  // subscription version << 1 | anyone listening
    mutable std::mutex frames_mu_;
    mutable std::deque<std::shared_ptr<std::string>> recent_;  // oldest first
  };
  const Channel& channel(const std::string& topic);
  bool has_subscribers(const Channel& ch) const;
  std::size_t publish_text(const Channel& ch, std::string_view data);

  std::size_t close_token(const std::string& token_hash, bool abrupt = false);
  std::size_t close_account(std::int64_t account_id, bool abrupt = false);
  std::size_t close_all(bool abrupt);
  std::size_t connections() const;
  // The token hashes live connections were opened with, each once.
  std::vector<std::string> token_hashes() const;
  // Accounts with at least one live connection.
  std::vector<std::int64_t> online_accounts() const;

 private:
  using List = std::vector<PushClient*>;
  const TopicRule* rule_for(const std::string& topic, std::string_view* rest) const;
  // {op:"push", topic, data} as the tree of it would print.
  static std::string frame(const std::string& topic, std::string_view data);
  static void write_frame(std::string& out, const std::string& topic, std::string_view data);
  std::size_t send_frame_to_account(std::int64_t account_id, std::string frame, const PushClient* except);
  // The conflation key of a topic (-1 when its frames do not conflate).
  int conflate_key(const std::string& topic, bool conflate);
  template <class Wanted>
  std::size_t publish_where(const std::string& topic, std::string_view data, Wanted wanted);
  template <class Wanted>
  std::size_t fan_out(const std::string& topic, const Channel* ch, std::string_view data, Wanted wanted);
  void drop(const std::string& topic, PushClient* c);

  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, TopicRule> rules_;
  std::unordered_map<const PushClient*, std::weak_ptr<PushClient>> clients_;
  std::unordered_map<const PushClient*, std::unordered_set<std::string>> subs_by_client_;
  std::unordered_map<std::string, List> subs_;       // exact topics
  std::unordered_map<std::string, List> wildcards_;  // prefix "tick:" for "tick:*"
  std::mutex keys_mu_;
  std::unordered_map<std::string, int> keys_;  // conflating topics that were published
  std::mutex channels_mu_;
  std::vector<std::unique_ptr<Channel>> channels_;
  std::unordered_map<std::string, const Channel*> channel_by_topic_;
  std::atomic<std::uint64_t> version_{0};  // bumped under mu_ whenever a subscriber list changes
};

}  // namespace ts::net
