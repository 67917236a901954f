/*
 * Tests the assistant's chat, analysis, risk and bot routes in process. Streamed answers go
 * through post_stream, which dispatches a request, checks the framing of its events and joins the
 * pieces into one text. The tests then compare that text with the stored conversation, or with
 * candles and balances read from the same application. Ownership, refusals and the cutting of
 * titles are covered too.
 */
#include <gtest/gtest.h>

#include "test_app.hpp"

using ts::json;
using ts::net::Method;

namespace {

// What a test needs from one streamed call. A refusal fills error and leaves payloads empty; an
// answer fills the other fields.
struct Stream {
  int status = 0;
  std::string content_type;
  std::vector<std::string> payloads;  // what follows "data: " in each event
  json error;                         // the body of a refusal
  json conversation_id;
  std::string text;  // the pieces joined
  bool done = false;
};

// Builds the request by hand and sends it to the router, because the events are needed one by one.
// While reading them it enforces the protocol: each is framed as "data: ...", the conversation id
// comes before the text, and nothing follows [DONE].
Stream post_stream(TestApp& t, const std::string& path, const json& body, const std::string& token) {
  ts::net::Request r;
  r.method = Method::Post;
  r.target = r.path = path;
  r.remote_ip = "127.0.0.1";
  r.remote_loopback = true;
  r.body_text = body.dump();
  r.headers["content-type"] = "application/json";
  if (!token.empty()) r.headers["authorization"] = "Bearer " + token;
  auto res = t.ctx().router.dispatch(r);
  Stream s;
  s.status = res.status;
  s.content_type = res.content_type;
  // Parsed with exceptions off: a body that is not JSON becomes a discarded value, and the test
  // fails on its own checks instead of by a throw.
  if (res.events.empty()) s.error = json::parse(res.body, nullptr, false);
  for (const auto& e : res.events) {
    EXPECT_EQ(e.rfind("data: ", 0), 0u) << e;
    EXPECT_EQ(e.substr(e.size() - 2), "\n\n") << e;
    // Drops the 6 bytes of "data: " in front and the two newlines behind. "data: [DONE]" with its
    // newlines is 14 bytes, so 14 - 8 = 6 are kept: "[DONE]".
    std::string p = e.substr(6, e.size() - 8);
    s.payloads.push_back(p);
    EXPECT_FALSE(s.done) << "event after [DONE]";
    if (p == "[DONE]") {
      s.done = true;
      // Goes on with the loop rather than leaving it, so that an event after the end marker is
      // noticed by the check above.
      continue;
    }
    json j = json::parse(p);
    if (j.contains("conversation_id")) {
      EXPECT_TRUE(s.text.empty()) << "conversation id after a piece";
      s.conversation_id = j["conversation_id"];
    } else {
      // A payload without a conversation id must carry a text "delta"; otherwise get throws and
      // the test fails.
      s.text += j["delta"].get<std::string>();
    }
  }
  return s;
}

std::string path_of(const json& id) { return "/app/ai/conversations/" + std::to_string(id.get<std::int64_t>()); }

}  // namespace

// Three questions go into one conversation, which is then read back. The stored messages must
// equal what was streamed.
TEST(Assistant, ChatStreamsIdPiecesAndDoneAndContinuesItsConversation) {
  TestApp t;
  std::string ana = t.login("10001");
  Stream first = post_stream(t, "/app/ai/chat/stream", {{"message", "¿Cómo va eurusd hoy?"}, {"conversation_id", nullptr}}, ana);
  ASSERT_EQ(first.status, 200) << first.error.dump();
  EXPECT_EQ(first.content_type.rfind("text/event-stream", 0), 0u);
  ASSERT_TRUE(first.conversation_id.is_number_integer());
  EXPECT_TRUE(first.done);
  // More than four payloads are needed because the id and [DONE] take two of them; the rest are at
  // least three pieces of text.
  EXPECT_GT(first.payloads.size(), 4u) << "the answer comes in pieces";
  EXPECT_NE(first.text.find("**EURUSD**"), std::string::npos) << first.text;

  Stream second = post_stream(t, "/app/ai/chat/stream", {{"message", "¿y GBPUSD?"}, {"conversation_id", first.conversation_id}}, ana);
  ASSERT_EQ(second.status, 200) << second.error.dump();
  EXPECT_EQ(second.conversation_id, first.conversation_id);
  // The reply mentions the number of the question, so the second answer proves that the server
  // counted the first one in the same conversation.
  EXPECT_NE(second.text.find("número 2"), std::string::npos) << second.text;
  // An id sent as text continues the same conversation.
  Stream third = post_stream(t, "/app/ai/chat/stream",
                             {{"message", "gracias"}, {"conversation_id", std::to_string(first.conversation_id.get<int>())}}, ana);
  EXPECT_EQ(third.conversation_id, first.conversation_id);

  auto conv = t.get(path_of(first.conversation_id), ana);
  ASSERT_EQ(conv.status, 200);
  json m = conv.data()["messages"];
  // Three questions with one answer each make six messages. They alternate, so answers stand at
  // the odd indexes: m[1] and m[3].
  ASSERT_EQ(m.size(), 6u);
  EXPECT_EQ(m[0]["role"], "user");
  EXPECT_EQ(m[0]["content"], "¿Cómo va eurusd hoy?");
  EXPECT_EQ(m[1]["role"], "assistant");
  EXPECT_EQ(m[1]["content"], first.text);
  EXPECT_EQ(m[3]["content"], second.text);

  json list = t.get("/app/ai/conversations?limit=50&offset=0", ana).data();
  ASSERT_EQ(list["conversations"].size(), 1u);
  // The title comes from the first question and is not changed by the later ones.
  EXPECT_EQ(list["conversations"][0]["title"], "¿Cómo va eurusd hoy?");
  EXPECT_TRUE(list["conversations"][0]["updated_at"].is_string());
}

// Reading, deleting and continuing another account's conversation must each give 404, as for an id
// that does not exist, and must leave the owner's messages alone.
TEST(Assistant, ConversationsBelongToTheirAccount) {
  TestApp t;
  std::string ana = t.login("10001"), bruno = t.login("10002");
  Stream s = post_stream(t, "/app/ai/chat/stream", {{"message", "hola"}}, ana);
  ASSERT_EQ(s.status, 200);
  const std::string path = path_of(s.conversation_id);

  EXPECT_EQ(t.get(path, bruno).status, 404);
  EXPECT_EQ(t.call(Method::Delete, path, {}, bruno).status, 404);
  EXPECT_EQ(post_stream(t, "/app/ai/chat/stream", {{"message", "hola"}, {"conversation_id", s.conversation_id}}, bruno).status, 404);
  EXPECT_TRUE(t.get("/app/ai/conversations", bruno).data()["conversations"].empty());
  EXPECT_EQ(t.get(path, ana).data()["messages"].size(), 2u) << "bruno's attempts left it as it was";

  EXPECT_EQ(t.call(Method::Delete, path, {}, ana).status, 200);
  EXPECT_EQ(t.get(path, ana).status, 404);
  EXPECT_TRUE(t.get("/app/ai/conversations", ana).data()["conversations"].empty());
}

// Each case breaks one thing, and the refusal must come as a plain status before a single event is
// sent. An unknown conversation gives 404; malformed input gives 422.
TEST(Assistant, RefusesBadQuestions) {
  TestApp t;
  std::string ana = t.login("10001");
  struct Case {
    const char* what;
    const char* path;
    json body;
    std::string token;
    int status;
  };
  const Case cases[] = {
      {"no token", "/app/ai/chat/stream", {{"message", "hola"}}, "", 401},
      {"no message", "/app/ai/chat/stream", json::object(), ana, 422},
      {"blank message", "/app/ai/chat/stream", {{"message", "  \n "}}, ana, 422},
      {"message not text", "/app/ai/chat/stream", {{"message", 5}}, ana, 422},
      {"message too long", "/app/ai/chat/stream", {{"message", std::string(4001, 'a')}}, ana, 422},
      {"id not an id", "/app/ai/chat/stream", {{"message", "hola"}, {"conversation_id", "abc"}}, ana, 422},
      {"unknown id", "/app/ai/chat/stream", {{"message", "hola"}, {"conversation_id", 999}}, ana, 404},
      {"unknown symbol", "/app/ai/analyze/stream", {{"message", "hola"}, {"symbol", "NOPE"}}, ana, 422},
      {"risk without message", "/app/ai/risk", json::object(), ana, 422},
      {"bot without message", "/app/ai/build-bot", {{"message", ""}}, ana, 422},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Stream s = post_stream(t, c.path, c.body, c.token);
    EXPECT_EQ(s.status, c.status) << s.error.dump();
    EXPECT_TRUE(s.payloads.empty());
  }
  // The list limit has an upper bound: 500 is refused, not cut down to the largest allowed value.
  EXPECT_EQ(t.get("/app/ai/conversations?limit=500", ana).status, 422);
  EXPECT_TRUE(t.get("/app/ai/conversations", ana).data()["conversations"].empty()) << "a refused question keeps nothing";
}

TEST(Assistant, AnswersComeFromTheServersOwnFigures) {
  TestApp t;
  std::string ana = t.login("10001");

  // The analysis reads the same candles the market routes serve.
  Stream a = post_stream(t, "/app/ai/analyze/stream", {{"symbol", "EURUSD"}, {"message", "¿tendencia en 15m?"}, {"conversation_id", nullptr}}, ana);
  ASSERT_EQ(a.status, 200) << a.error.dump();
  EXPECT_NE(a.text.find("Análisis de EURUSD (15m)"), std::string::npos) << a.text;
  const auto* eur = t.ctx().symbols->by_code("EURUSD");
  // Reads the last 60 bars for the same symbol and timeframe directly from the candle store, to
  // compare its newest close with the table row in the answer.
  auto page = t.ctx().candles->snapshot(eur->id, *ts::engine::timeframe_index("15m"), 60, std::nullopt);
  ASSERT_TRUE(page && !page->bars.empty());
  char last[32];
  // Prints the close with the symbol's own number of digits, since the text is compared character
  // by character.
  std::snprintf(last, sizeof last, "| Último cierre | %.*f |", eur->digits, page->bars.back().c);
  EXPECT_NE(a.text.find(last), std::string::npos) << a.text;
  // Without a chart's symbol the question may name one; with neither it says so.
  EXPECT_NE(post_stream(t, "/app/ai/analyze/stream", {{"symbol", ""}, {"message", "analiza GBPUSD"}}, ana).text.find("Análisis de GBPUSD (1h)"),
            std::string::npos);
  EXPECT_NE(post_stream(t, "/app/ai/analyze/stream", {{"symbol", ""}, {"message", "analiza"}}, ana).text.find("selecciona un gráfico"),
            std::string::npos);

  json status = t.get("/app/accounts/status", ana).data();
  auto risk = t.post("/app/ai/risk", {{"message", "¿cuánto arriesgo?"}}, ana);
  ASSERT_EQ(risk.status, 200);
  char balance[64];
  // Two decimals, as in the reply; the amount comes from the status route, so both must use the
  // same balance.
  std::snprintf(balance, sizeof balance, "- Balance: %.2f", status["balance"].get<double>());
  EXPECT_NE(risk.data()["content"].get<std::string>().find(balance), std::string::npos) << risk.data().dump();

  struct BotCase {
    const char* ask;
    const char* name;
    const char* symbol;
    const char* timeframe;
  };
  // The first two requests name a strategy, symbol and timeframe, in either letter case. The last
  // names none of them and must get the defaults: an SMA cross on EURUSD at 5m.
  for (const BotCase& c : {BotCase{"un bot rsi para gbpusd en 15m", "RSI Reversal GBPUSD", "GBPUSD", "15m"},
                           BotCase{"breakout de USDJPY 1h", "Breakout USDJPY", "USDJPY", "1h"},
                           BotCase{"algo sencillo", "SMA Cross EURUSD", "EURUSD", "5m"}}) {
    SCOPED_TRACE(c.ask);
    auto b = t.post("/app/ai/build-bot", {{"message", c.ask}}, ana);
    ASSERT_EQ(b.status, 200);
    json bot = b.data()["bot"];
    EXPECT_EQ(bot["name"], c.name);
    EXPECT_EQ(bot["symbol"], c.symbol);
    EXPECT_EQ(bot["timeframe"], c.timeframe);
    std::string code = bot["code"];
    // The symbol and timeframe must also appear in the generated code, not just in the fields
    // beside it.
    EXPECT_NE(code.find(std::string("getCandles(\"") + c.symbol + "\", \"" + c.timeframe + "\""), std::string::npos) << code;
    EXPECT_EQ(code.rfind("  onInit(ctx) {", 0), 0u) << "the members of one definition, as the bot editor keeps them";
  }
}

TEST(Assistant, LongTitlesAreCutOnACharacterBoundary) {
  TestApp t;
  std::string ana = t.login("10001");
  std::string q;
  for (int k = 0; k < 40; ++k) q += "ñ";  // two bytes each: 80 bytes
  q = "a" + q;                             // so the 60-byte cut falls inside a character
  ASSERT_EQ(post_stream(t, "/app/ai/chat/stream", {{"message", q}}, ana).status, 200);
  std::string title = t.get("/app/ai/conversations", ana).data()["conversations"][0]["title"];
  // The "a" takes byte 0 and each ñ two bytes, so a cut after 60 bytes would split the thirtieth
  // ñ. The title must go back to 59 bytes, the "a" and 29 whole ñ (58 bytes), before the ellipsis.
  EXPECT_EQ(title, "a" + q.substr(1, 58) + "…");
}
