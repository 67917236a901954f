// Test-control routes (only with --test-control, only from loopback).
#include "api/modules.hpp"

namespace ts::api {

namespace {
using net::Request;
using net::Response;
using net::RouteOptions;

constexpr RouteOptions kControl{.auth = false, .control = true};

class ControlModule : public Module {
 public:
  std::string name() const override { return "control"; }

  void routes(Context& c) override {
    Context* ctx = &c;
    auto tc = c.router.control();

    // {symbol, bid, ask, ts?}: one tick into the feed, pushed and charted as any other.
    tc.post("/tick", [ctx](Request& req) {
      const json& b = req.body();
      const Fields f = net::fields(b);
      auto code = f.text_or_whole("symbol");
      auto bid = f.number("bid");
      auto ask = f.number("ask");
      auto ts = f.integer("ts");
      if (!code || !bid || !ask) throw net::bad_request("symbol, bid and ask are required", "REQUIRED_FIELD");
      if (!ctx->symbols->by_code(*code)) throw net::not_found("Unknown symbol " + *code);
      if (!ctx->feed->inject(*code, *bid, *ask, ts)) throw net::bad_request("bid and ask must be positive, bid <= ask");
      auto q = ctx->feed->quote(*code);
      return Response::data({{"symbol", *code}, {"bid", q->bid}, {"ask", q->ask}, {"ts", q->ts}});
    }, kControl);

    // {paused: bool}: stops or resumes the random walk (injected ticks then stand).
    tc.post("/feed", [ctx](Request& req) {
      auto paused = net::fields(req.body()).flag("paused");
      if (!paused) throw net::bad_request("paused must be true or false");
      ctx->feed->set_paused(*paused);
      return Response::data({{"paused", ctx->feed->paused()}});
    }, kControl);

    tc.post("/drop-sockets", [ctx](Request&) {
      return Response::data({{"dropped", ctx->hub.close_all(true)}});
    }, kControl);

    // {answer: false} stops answering "ping" frames; true resumes.
    tc.post("/pings", [ctx](Request& req) {
      auto answer = net::fields(req.body()).flag("answer");
      if (!answer) throw net::bad_request("answer must be true or false");
      ctx->answer_pings = *answer;
      return Response::data({{"answer", ctx->answer_pings.load()}});
    }, kControl);

    // {status?, current_version?, min_supported_version?, download_url?,
    //  changelog?, manifest?}: with status, the version check answers that
    //  record as it stands; without, it compares against the versions given.
    tc.post("/version", [ctx](Request& req) {
      const json& b = req.body();
      std::lock_guard lk(ctx->version.mu);
      auto& v = ctx->version;
      const Fields f = net::fields(b);
      if (auto s = f.text_or_whole("current_version")) v.current_version = *s;
      if (auto s = f.text_or_whole("min_supported_version")) v.min_supported_version = *s;
      if (auto s = f.text_or_whole("download_url")) v.download_url = *s;
      if (auto s = f.text_or_whole("changelog")) v.changelog = *s;
      if (b.contains("manifest")) v.manifest = b["manifest"];
      if (auto s = f.text_or_whole("status")) {
        // Any status text is kept: the terminal must also cope with unknown ones.
        v.forced = {{"status", *s},
                    {"current_version", v.current_version},
                    {"min_supported_version", v.min_supported_version},
                    {"changelog", v.changelog}};
        if (!v.download_url.empty()) v.forced["download_url"] = v.download_url;
      } else if (f.flag("clear").value_or(false)) {
        v.forced = nullptr;
      }
      return Response::data({{"forced", v.forced}, {"current_version", v.current_version}});
    }, kControl);

    // {userId, title?, body, data?}: a notification push to that account.
    tc.post("/notify", [ctx](Request& req) {
      const json& b = req.body();
      auto user = net::fields(b).integer("userId");
      if (!user) throw net::bad_request("userId is required", "REQUIRED_FIELD");
      json data = json::object();
      for (const char* k : {"title", "body", "data"})
        if (b.contains(k)) data[k] = b[k];
      auto n = ctx->hub.publish("notification:" + std::to_string(*user), data);
      return Response::data({{"delivered", n}});
    }, kControl);

    // {topic, data}: a raw push to the topic's subscribers, as no client could send it.
    tc.post("/push", [ctx](Request& req) {
      const json& b = req.body();
      auto topic = net::fields(b).text_or_whole("topic");
      if (!topic || topic->empty()) throw net::bad_request("topic is required", "REQUIRED_FIELD");
      auto n = ctx->hub.publish(*topic, b.value("data", json::object()));
      return Response::data({{"delivered", n}});
    }, kControl);

    tc.post("/reset", [ctx](Request&) {
      ctx->reset_all();
      return Response::data({{"reset", true}});
    }, kControl);

    tc.get("/state", [ctx](Request&) {
      return Response::data({{"connections", ctx->hub.connections()}, {"answer_pings", ctx->answer_pings.load()}});
    }, kControl);
  }
};
}  // namespace

std::unique_ptr<Module> make_control_module() { return std::make_unique<ControlModule>(); }

}  // namespace ts::api
