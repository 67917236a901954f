// The assistant: chat and analysis answers streamed as server-sent events,
// risk and bot-building answers whole, conversations per account. No model
// runs here: every answer is put together from the question and this
// server's own market data and account figures, so a seed gives the same text.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "api/modules.hpp"
#include "api/trading.hpp"
#include "base/text.hpp"
#include "base/time.hpp"

namespace ts::api {

namespace {
using net::Request;
using net::Response;

constexpr std::size_t kMaxMessage = 4000;     // bytes of one question
constexpr std::size_t kMaxTitle = 60;         // bytes of a conversation's title
constexpr std::size_t kWordsPerDelta = 3;     // words in one streamed piece
constexpr std::int64_t kMaxListLimit = 100;

json field(const char* name, const std::string& message) { return {{"field", name}, {"message", message}}; }

// A field not of its type is a 422 naming it, as every other refusal here.
const FieldRules kFieldRules{.refuse = [](std::string_view name, std::string_view fault) {
  // Throws at once, so the first bad field ends the request. The outer array holds a single object
  // with the field's name and its fault.
  throw net::validation_failed(json::array({{{"field", name}, {"message", fault}}}));
}};

// Cut at a byte limit without splitting a UTF-8 character.
std::string cut_utf8(const std::string& s, std::size_t max) {
  // Text of exactly max bytes is returned whole, which also means s[n] below is a valid byte.
  if (s.size() <= max) return s;
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  // n has moved back to the first byte of a character. With max 60 and a two-byte character at
  // bytes 59 and 60, n becomes 59 and that character is dropped whole. The ellipsis comes on top
  // of max.
  return s.substr(0, n) + "…";
}

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n");
  // Text of white space alone gives an empty string; without this test substr would throw on npos.
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::string fixed(double v, int digits) {
  char buf[64];
  // A negative digit count is treated as 0, and snprintf cuts an overlong number to fit the
  // buffer.
  std::snprintf(buf, sizeof buf, "%.*f", std::max(0, digits), v);
  return buf;
}

// Zero gets a plus sign; a minus sign comes from the number itself. 1.234 gives "+1.23 %".
std::string percent(double v) { return (v >= 0 ? "+" : "") + fixed(v, 2) + " %"; }

// Finds the words anywhere in the text, also inside longer ones, so a stem such as "apalanca"
// matches "apalancamiento". The caller must pass lower-case text.
bool has_word(const std::string& lower_text, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (lower_text.find(w) != std::string::npos) return true;
  return false;
}

// Symbol codes the text names, as whole words in any case, in catalog order.
std::vector<const engine::SymbolSpec*> named_symbols(const Context& c, const std::string& text, std::size_t max) {
  // Only the text is put in upper case; the catalog's codes are compared as they stand.
  std::string up = upper(text);
  std::vector<const engine::SymbolSpec*> out;
  auto word_char = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) != 0; };
  for (const auto& s : c.symbols->all()) {
    // Goes on to later places when an earlier one lies inside a longer word. In "XEURUSD EURUSD"
    // the hit at 1 is rejected because of the X before it, and the hit at 8 counts.
    for (std::size_t at = up.find(s.code); at != std::string::npos; at = up.find(s.code, at + 1)) {
      bool start = at == 0 || !word_char(up[at - 1]);
      std::size_t end = at + s.code.size();
      if (start && (end == up.size() || !word_char(up[end]))) {
        out.push_back(&s);
        // One good hit is enough, so a symbol named twice is listed once.
        break;
      }
    }
    // Stops at max symbols, so catalog order, not the order in the text, decides which ones are
    // kept.
    if (out.size() == max) break;
  }
  return out;
}

std::optional<std::string> named_timeframe(const std::string& text) {
  // The groups on both sides keep a name from matching inside a longer one: "15m" is not read as
  // "5m". Group 2 is the name alone.
  static const std::regex tf(R"((^|[^0-9a-z])(1m|5m|15m|30m|1h|4h|1d|1w)($|[^0-9a-z]))", std::regex::icase);
  std::smatch m;
  // The first timeframe in the text wins, and "1H" comes back as "1h".
  if (std::regex_search(text, m, tf)) return lower(m[2].str());
  return std::nullopt;
}

// Summary of a run of candles, oldest to newest. first and last are closing prices, and an rsi of
// 50 is the neutral value.
struct Figures {
  double last = 0, first = 0, high = 0, low = 0, sma_fast = 0, sma_slow = 0, rsi = 50;
  std::size_t bars = 0;
};

std::optional<Figures> figures_of(Context& c, const engine::SymbolSpec& s, std::size_t tf) {
  auto page = c.candles->snapshot(s.id, tf, 60, std::nullopt);
  // A change needs two closes, so fewer bars give no figures and callers must handle nullopt.
  if (!page || page->bars.size() < 2) return std::nullopt;
  const auto& b = page->bars;
  Figures f;
  f.bars = b.size();
  f.first = b.front().c;
  f.last = b.back().c;
  // Starting from the first bar matters for the low: starting from 0, min would never rise to a
  // real price.
  f.high = b.front().h;
  f.low = b.front().l;
  for (const auto& x : b) {
    f.high = std::max(f.high, x.h);
    f.low = std::min(f.low, x.l);
  }
  auto sma = [&](std::size_t n) {
    // With fewer bars than asked, the average covers what there is: 20 bars make sma(30) a mean of
    // 20. Up to 10 bars, both averages are therefore equal.
    n = std::min(n, b.size());
    double sum = 0;
    for (std::size_t k = b.size() - n; k < b.size(); ++k) sum += b[k].c;
    return sum / static_cast<double>(n);
  };
  f.sma_fast = sma(10);
  f.sma_slow = sma(30);
  double gain = 0, loss = 0;
  // Never below 1, so b[k - 1] exists on the first pass.
  std::size_t from = b.size() > 15 ? b.size() - 15 : 1;
  for (std::size_t k = from; k < b.size(); ++k) {
    double d = b[k].c - b[k - 1].c;
    (d > 0 ? gain : loss) += std::abs(d);
  }
  // The share of gains in all movement, from plain sums without smoothing: gains of 3 and losses
  // of 1 give 75. When no close moved, the sum is 0 and 50 avoids dividing by it.
  f.rsi = gain + loss == 0 ? 50 : 100 * gain / (gain + loss);
  return f;
}

std::string quote_line(Context& c, const engine::SymbolSpec& s) {
  auto q = c.feed->quote(s.id);
  // A missing quote still gives a line, so a symbol the user named does not vanish from the
  // answer.
  if (!q) return "- **" + s.code + "** (" + s.display_name + "): sin cotización ahora mismo.";
  // A pip is taken as ten ticks: with a tick of 0.00001, a gap of 0.00012 is 1.2 pips.
  double spread = (q->ask - q->bid) / (s.tick_size * 10);
  std::string line = "- **" + s.code + "** (" + s.display_name + "): compra " + fixed(q->ask, s.digits) + " · venta " +
                     fixed(q->bid, s.digits) + " · spread " + fixed(spread, 1) + " pips";
  // Index 4 must stay the 1h timeframe, because the text below says "1h". With too few candles the
  // line simply ends after the spread.
  if (auto f = figures_of(c, s, 4))
    line += " · " + percent(100 * (f->last - f->first) / f->first) + " en las últimas " + std::to_string(f->bars) + " velas de 1h";
  return line;
}

// Builds the reply line by line: a greeting or a follow-up note, quotes for the symbols named,
// then one hint about another mode. Empty lines in the list become Markdown paragraph breaks.
std::string chat_answer(Context& c, const std::string& message, std::int64_t earlier_questions) {
  std::string low = lower(message);
  std::vector<std::string> lines;
  if (earlier_questions > 0)
    lines.push_back("Seguimos con la conversación (tu pregunta número " + std::to_string(earlier_questions + 1) + ").");
  else
    lines.push_back("Hola, soy el asistente del servidor de trading.");
  lines.push_back("");
  // At most three symbols are quoted.
  auto syms = named_symbols(c, message, 3);
  if (!syms.empty()) {
    lines.push_back("Esto es lo que veo ahora mismo en el mercado:");
    lines.push_back("");
    for (auto* s : syms) lines.push_back(quote_line(c, *s));
  } else {
    lines.push_back("No nombraste ningún símbolo. Escribe uno, por ejemplo **EURUSD**, y te doy su precio y su tendencia.");
  }
  lines.push_back("");
  // The first matching group decides, so a message with both "riesgo" and "bot" gets the risk hint
  // alone.
  if (has_word(low, {"riesgo", "risk", "margen", "margin", "apalanca"}))
    lines.push_back("Para revisar tu exposición usa el modo **Risk**: calcula tu nivel de margen y un tamaño de lote prudente.");
  else if (has_word(low, {"bot", "automat", "estrategia", "strategy"}))
    lines.push_back("Si quieres automatizarlo, el modo **Build Bot** te escribe un bot listo para guardar o ejecutar.");
  else if (has_word(low, {"analiz", "analy", "tendencia", "trend", "soporte", "resistencia"}))
    lines.push_back("Para un análisis técnico del gráfico activo usa el modo **Analyze**.");
  else
    lines.push_back("Puedo darte precios, analizar el gráfico activo (**Analyze**), revisar tu riesgo (**Risk**) o crear un bot (**Build Bot**).");
  lines.push_back("");
  lines.push_back("_Respuesta generada por el servidor local a partir de sus datos de mercado; no es una recomendación de inversión._");
  std::string out;
  // The line break goes between lines, so the text does not end with one.
  for (std::size_t k = 0; k < lines.size(); ++k) out += (k ? "\n" : "") + lines[k];
  return out;
}

// Turns the candle figures of one symbol into a Markdown report. The message is read only for a
// timeframe; the caller has already chosen the symbol.
std::string analysis_answer(Context& c, const engine::SymbolSpec& s, const std::string& message) {
  std::string tf = named_timeframe(message).value_or("1h");
  // Unwrapped without a test, so every name in named_timeframe's pattern, and the "1h" default,
  // must be known to timeframe_index.
  std::size_t tfi = *engine::timeframe_index(tf);
  auto f = figures_of(c, s, tfi);
  if (!f) return "No hay velas suficientes de **" + s.code + "** en " + tf + " para analizarlo todavía.";
  const int d = s.digits;
  // Equal averages count as sideways, which is also the result when there are too few bars to tell
  // them apart.
  std::string trend = f->sma_fast > f->sma_slow ? "alcista" : f->sma_fast < f->sma_slow ? "bajista" : "lateral";
  // Both limits are inclusive: exactly 70 is overbought and exactly 30 oversold.
  std::string rsi_text = f->rsi >= 70 ? "sobrecompra" : f->rsi <= 30 ? "sobreventa" : "zona neutral";
  double range = f->high - f->low;
  // Place of the last close within the range: 1.15 between 1.10 and 1.20 is 50. A flat range has
  // no width to divide by and also gives 50.
  double where = range > 0 ? 100 * (f->last - f->low) / range : 50;
  std::string out;
  out += "## Análisis de " + s.code + " (" + tf + ")\n\n";
  out += "| Dato | Valor |\n|---|---|\n";
  out += "| Último cierre | " + fixed(f->last, d) + " |\n";
  out += "| Variación (" + std::to_string(f->bars) + " velas) | " + percent(100 * (f->last - f->first) / f->first) + " |\n";
  out += "| Máximo / mínimo | " + fixed(f->high, d) + " / " + fixed(f->low, d) + " |\n";
  out += "| Media 10 / media 30 | " + fixed(f->sma_fast, d) + " / " + fixed(f->sma_slow, d) + " |\n";
  out += "| RSI 14 | " + fixed(f->rsi, 1) + " |\n\n";
  out += "- Tendencia **" + trend + "**: la media de 10 velas está " +
         (f->sma_fast >= f->sma_slow ? "por encima" : "por debajo") + " de la de 30.\n";
  out += "- El RSI está en " + rsi_text + ".\n";
  out += "- El precio está al " + fixed(where, 0) + " % del rango: resistencia en " + fixed(f->high, d) +
         ", soporte en " + fixed(f->low, d) + ".\n\n";
  out += "_Análisis calculado por el servidor local con sus propias velas; no es una recomendación de inversión._";
  return out;
}

// Takes its figures from the replaceable account_status function, so it accepts fields that are
// missing or null.
std::string risk_answer(Context& c, std::int64_t account) {
  auto acc = c.accounts->get(account);
  if (!acc) throw net::unauthorized();
  json m = c.account_status(*acc);
  // A missing or non-numeric field counts as 0. The default status has a null margin_level, on
  // which get<double> would throw.
  auto num = [&](const char* k) { return m.contains(k) && m[k].is_number() ? m[k].get<double>() : 0.0; };
  std::string cur = m.value("currency", std::string("USD"));
  double balance = num("balance"), equity = num("equity"), margin = num("margin"), free = num("free_margin");
  double level = num("margin_level");
  // The default status has no such field, so the count is then 0.
  std::int64_t open = m.contains("open_positions") && m["open_positions"].is_number_integer() ? m["open_positions"].get<std::int64_t>() : 0;
  // Margin is tested first. With none in use the level may be null, read as 0, and would otherwise
  // end up as the highest risk.
  std::string verdict = margin <= 0       ? "sin exposición: no tienes margen en uso"
                        : level >= 1000   ? "bajo"
                        : level >= 300    ? "moderado"
                                          : "alto: tu nivel de margen está cerca de la zona de aviso";
  // Signed change against the balance: equity 950 on a balance of 1000 gives -5. An empty or
  // negative balance gives 0 instead of a division.
  double drawdown = balance > 0 ? 100 * (equity - balance) / balance : 0;
  // 1 % of equity at risk with a 50-pip stop on a standard forex lot (10 per pip).
  double lots = std::floor(equity * 0.01 / (50 * 10) * 100) / 100;
  std::string out;
  out += "## Evaluación de riesgo\n\n";
  out += "- Balance: " + fixed(balance, 2) + " " + cur + "\n";
  out += "- Equidad: " + fixed(equity, 2) + " " + cur + " (" + percent(drawdown) + " sobre el balance)\n";
  out += "- Margen usado: " + fixed(margin, 2) + " " + cur + " · margen libre: " + fixed(free, 2) + " " + cur + "\n";
  // The level means nothing without margin in use, so the line is then left out.
  if (margin > 0) out += "- Nivel de margen: " + fixed(level, 2) + " %\n";
  out += "- Posiciones abiertas: " + std::to_string(open) + "\n\n";
  out += "**Riesgo " + verdict + ".**\n\n";
  // Lots are rounded down to hundredths so the stated risk is not exceeded: equity 12345 gives
  // 123.45 / 500 = 0.2469, shown as 0.24. Negative equity shows 0.00.
  out += "Arriesgando el 1 % de tu equidad con un stop de 50 pips, el lote máximo en un par mayor es " +
         fixed(std::max(0.0, lots), 2) + ".";
  return out;
}

// Picks one of three strategies by keyword and returns it as JavaScript method text with its name,
// description, symbol and timeframe. Nothing is saved or run here. EURUSD and 5m fill in for what
// the message does not name.
json built_bot(Context& c, const std::string& message) {
  std::string low = lower(message);
  auto syms = named_symbols(c, message, 1);
  std::string symbol = syms.empty() ? "EURUSD" : syms.front()->code;
  std::string tf = named_timeframe(message).value_or("5m");
  // A JSON string is also a valid JavaScript literal, so quotes and backslashes in a value come
  // out escaped.
  auto say = [](const std::string& s) { return json(s).dump(); };
  // Each generated order is a market order of 0.01 lots; only the side differs.
  auto send = [&](const char* side) {
    return "await ctx.order.send({ symbol: " + say(symbol) + ", type: 'market', side: '" + side + "', volume: 0.01 })";
  };
  std::vector<std::string> code;
  // open_with reads name through a reference, so each branch must set it before the call.
  std::string name, description;
  // Every bot logs its start and reads the last `count` candles at each close before deciding.
  auto open_with = [&](int count, std::vector<std::string> body) {
    const std::string n = std::to_string(count);
    // Replaces the whole list, so it has to run before anything is appended. It leaves
    // onCandleClose open for the strategy's lines, and the closing brace follows them.
    code = {
        "  onInit(ctx) {",
        "    ctx.log.info(" + say(name + " started") + ")",
        "  },",
        "",
        "  async onCandleClose(ctx, candle) {",
        "    const candles = await ctx.market.getCandles(" + say(symbol) + ", " + say(tf) + ", " + n + ")",
        "    if (candles.length < " + n + ") return",
    };
    code.insert(code.end(), body.begin(), body.end());
    code.push_back("  },");
  };
  // Tested in order, so "rsi" wins over a breakout word. A message with neither gets the
  // moving-average cross.
  if (has_word(low, {"rsi"})) {
    name = "RSI Reversal " + symbol;
    description = "Compra cuando el RSI de 14 velas baja de 30 y vende cuando sube de 70, en " + symbol + " " + tf + ".";
    // Fifteen candles give the fourteen price changes the description speaks of.
    open_with(15, {
        "    let gain = 0",
        "    let loss = 0",
        "    for (let k = 1; k < candles.length; k++) {",
        "      const d = candles[k].close - candles[k - 1].close",
        "      if (d > 0) gain += d",
        "      else loss -= d",
        "    }",
        "    const rsi = gain + loss === 0 ? 50 : (100 * gain) / (gain + loss)",
        "    if (rsi < 30) " + send("buy"),
        "    else if (rsi > 70) " + send("sell"),
        "    ctx.log.info('RSI ' + rsi.toFixed(1))",
    });
  } else if (has_word(low, {"ruptura", "breakout", "rango", "range"})) {
    name = "Breakout " + symbol;
    description = "Opera la ruptura del máximo o del mínimo de las últimas 20 velas de " + symbol + " " + tf + ".";
    // Twenty earlier candles plus the one just closed. The script leaves the newest out of the
    // high and low, since a close cannot rise above a maximum that includes its own candle.
    open_with(21, {
        "    const before = candles.slice(0, -1)",
        "    const high = Math.max(...before.map((c) => c.high))",
        "    const low = Math.min(...before.map((c) => c.low))",
        "    const last = candles[candles.length - 1].close",
        "    if (last > high) " + send("buy"),
        "    else if (last < low) " + send("sell"),
    });
  } else {
    name = "SMA Cross " + symbol;
    description = "Compra cuando la media de 10 velas cruza por encima de la de 30 y vende en el cruce contrario, en " +
                  symbol + " " + tf + ".";
    // A cross compares two moments. Without the newest close, 31 candles still leave the 30 that
    // the slow average needs.
    open_with(31, {
        "    const closes = candles.map((c) => c.close)",
        "    const sma = (values, n) => values.slice(-n).reduce((a, b) => a + b, 0) / n",
        "    const before = closes.slice(0, -1)",
        "    const crossedUp = sma(before, 10) <= sma(before, 30) && sma(closes, 10) > sma(closes, 30)",
        "    const crossedDown = sma(before, 10) >= sma(before, 30) && sma(closes, 10) < sma(closes, 30)",
        "    if (crossedUp) " + send("buy"),
        "    else if (crossedDown) " + send("sell"),
    });
  }
  // Added once for all three strategies, after the branch has set name.
  code.insert(code.end(), {"", "  onDispose(ctx) {", "    ctx.log.info(" + say(name + " stopped") + ")", "  },"});
  std::string text;
  for (std::size_t k = 0; k < code.size(); ++k) text += (k ? "\n" : "") + code[k];
  return {{"name", name}, {"description", description}, {"symbol", symbol}, {"timeframe", tf}, {"code", text}};
}

// The answer as streamed pieces of a few words each; every piece keeps the
// white space after its words, so the pieces join back to the answer.
std::vector<std::string> pieces(const std::string& text) {
  // start marks the first byte not yet sent, and k runs ahead over one word and its white space at
  // a time. Each round moves k forward, so the loop ends; empty text gives no pieces.
  std::vector<std::string> out;
  std::size_t start = 0, words = 0, k = 0;
  while (k < text.size()) {
    while (k < text.size() && !std::isspace(static_cast<unsigned char>(text[k]))) ++k;
    while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
    // The end of the text also closes a piece, so a short rest is not lost: "uno dos tres cuatro"
    // gives "uno dos tres " and "cuatro".
    if (++words == kWordsPerDelta || k == text.size()) {
      out.push_back(text.substr(start, k - start));
      start = k;
      words = 0;
    }
  }
  return out;
}

// Reads and trims the message of a request. A field of the wrong type is refused by the rule set
// above, before the length is looked at.
std::string question(const json& b) {
  auto m = Fields(b, kFieldRules).text("message");
  std::string t = m ? trim(*m) : std::string{};
  // Measured after trimming and in bytes, so accented letters count more than once. Exactly 4000
  // is accepted.
  if (t.empty() || t.size() > kMaxMessage)
    throw net::validation_failed(json::array({field("message", "is required, at most 4000 bytes")}));
  return t;
}

// Both streaming routes follow one path: check the question, check the conversation, build the
// whole answer, then store and send it through stream. The risk and bot routes answer directly and
// store nothing.
class AssistantModule : public Module {
 public:
  std::string name() const override { return "assistant"; }

  void migrate(Context& c) override {
    // The accounts table must exist already, which the server ensures by migrating it before the
    // modules. Times are integers in milliseconds. The indexes match the two listings below:
    // conversations by account and update time, messages by conversation and id.
    c.db->migrate("assistant", {
        R"(CREATE TABLE ai_conversations (
             id INTEGER PRIMARY KEY AUTOINCREMENT,
             account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
             title TEXT NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
           CREATE INDEX ai_conversations_account ON ai_conversations(account_id, updated_at);
           CREATE TABLE ai_messages (
             id INTEGER PRIMARY KEY AUTOINCREMENT,
             conversation_id INTEGER NOT NULL REFERENCES ai_conversations(id) ON DELETE CASCADE,
             role TEXT NOT NULL, content TEXT NOT NULL, created_at INTEGER NOT NULL);
           CREATE INDEX ai_messages_conversation ON ai_messages(conversation_id, id);)",
    });
  }

  void routes(Context& c) override {
    auto app = c.router.api();
    Context* ctx = &c;

    app.post("/ai/chat/stream", [ctx](Request& req) {
      const json& b = req.body();
      std::string q = question(b);
      // Checked before any answer is built or stored, so a foreign conversation id leaves no
      // trace.
      auto conv = continued(*ctx, req.account_id(), b);
      // Counted before stream stores the present question, so the number covers earlier ones only.
      // A new conversation has 0 and gets the greeting.
      std::int64_t asked = conv ? questions_in(*ctx, *conv) : 0;
      return stream(*ctx, req.account_id(), conv, q, chat_answer(*ctx, q, asked));
    });

    app.post("/ai/analyze/stream", [ctx](Request& req) {
      const json& b = req.body();
      std::string q = question(b);
      auto conv = continued(*ctx, req.account_id(), b);
      std::string code = trim(Fields(b, kFieldRules).text("symbol").value_or(""));
      const engine::SymbolSpec* s = nullptr;
      // A symbol sent in its own field takes precedence over one named in the question. If it is
      // unknown the request fails; it does not fall back to the text.
      if (!code.empty()) {
        s = ctx->symbols->by_code(upper(code));
        if (!s) throw net::validation_failed(json::array({field("symbol", "must be a known symbol code")}));
      } else if (auto named = named_symbols(*ctx, q, 1); !named.empty()) {
        s = named.front();
      }
      // Having no symbol is an answer, not an error, and this exchange is stored like the others.
      std::string answer = s ? analysis_answer(*ctx, *s, q)
                             : "No hay ningún símbolo que analizar: selecciona un gráfico o nombra un símbolo, por ejemplo **EURUSD**.";
      return stream(*ctx, req.account_id(), conv, q, answer);
    });

    app.post("/ai/risk", [ctx](Request& req) {
      // Called only for its checks; the wording of the question does not change the risk answer.
      question(req.body());
      return Response::data({{"content", risk_answer(*ctx, req.account_id())}});
    });

    app.post("/ai/build-bot", [ctx](Request& req) {
      return Response::data({{"bot", built_bot(*ctx, question(req.body()))}});
    });

    app.get("/ai/conversations", [ctx](Request& req) {
      const Fields q = net::fields(req.query);
      // Defaults are 50 rows from the start; out-of-range values are refused, not clamped.
      std::int64_t limit = q.integer("limit").value_or(50);
      std::int64_t offset = q.integer("offset").value_or(0);
      if (limit < 1 || limit > kMaxListLimit || offset < 0)
        throw net::validation_failed(json::array({field("limit", "1 to 100, offset 0 or more")}));
      json out = json::array();
      // The id settles the order of conversations updated in the same millisecond, so pages stay
      // stable.
      for (const auto& r : ctx->db->query(
               "SELECT id, title, created_at, updated_at FROM ai_conversations WHERE account_id = ? "
               "ORDER BY updated_at DESC, id DESC LIMIT ? OFFSET ?",
               {req.account_id(), limit, offset}))
        out.push_back({{"id", r.i(0)}, {"title", r.s(1)}, {"created_at", iso_ms(r.i(2))}, {"updated_at", iso_ms(r.i(3))}});
      // Counts all of the account's conversations, whatever the page, so a client can tell whether
      // more follow.
      auto total = ctx->db->one("SELECT COUNT(*) FROM ai_conversations WHERE account_id = ?", {req.account_id()});
      return Response::data({{"conversations", out}, {"total", total ? total->i(0) : 0}});
    });

    app.get("/ai/conversations/{id}", [ctx](Request& req) {
      std::int64_t id = req.param_int("id");
      // Must come before the message query, which filters by conversation alone and would return
      // another account's text.
      auto r = own(*ctx, req.account_id(), id);
      json messages = json::array();
      for (const auto& m : ctx->db->query(
               "SELECT role, content, created_at FROM ai_messages WHERE conversation_id = ? ORDER BY id", {id}))
        messages.push_back({{"role", m.s(0)}, {"content", m.s(1)}, {"created_at", iso_ms(m.i(2))}});
      return Response::data({{"id", id}, {"title", r.s(0)}, {"messages", messages}});
    });

    app.del("/ai/conversations/{id}", [ctx](Request& req) {
      std::int64_t id = req.param_int("id");
      // The row it returns is not needed; the call is here to stop the request when the
      // conversation is not the caller's.
      own(*ctx, req.account_id(), id);
      // Both deletes succeed or neither does. Messages go first, so no row is left pointing at a
      // deleted conversation.
      ctx->db->transaction([&] {
        ctx->db->run("DELETE FROM ai_messages WHERE conversation_id = ?", {id});
        ctx->db->run("DELETE FROM ai_conversations WHERE id = ? AND account_id = ?", {id, req.account_id()});
      });
      return Response::data({{"id", id}, {"deleted", true}});
    });
  }

 private:
  // Another account's conversation is as unknown as a missing one.
  static engine::DbRow own(Context& c, std::int64_t account, std::int64_t id) {
    // Id and owner are tested in one query, so the two failures cannot be told apart.
    auto r = c.db->one("SELECT title FROM ai_conversations WHERE id = ? AND account_id = ?", {id, account});
    if (!r) throw net::not_found("Conversation not found");
    return *r;
  }

  // The conversation a request continues: none for a null or absent id.
  static std::optional<std::int64_t> continued(Context& c, std::int64_t account, const json& b) {
    auto id = Fields(b, kFieldRules).integer("conversation_id");
    // An id that is given but not owned throws. The value returned is therefore an owned
    // conversation, or none for a new one.
    if (id) own(c, account, *id);
    return id;
  }

  static std::int64_t questions_in(Context& c, std::int64_t id) {
    // Only the user's rows count; the stored answers are left out.
    auto r = c.db->one("SELECT COUNT(*) FROM ai_messages WHERE conversation_id = ? AND role = 'user'", {id});
    return r ? r->i(0) : 0;
  }

  // Keeps the exchange, then answers with the conversation's id, the pieces and "[DONE]".
  static Response stream(Context& c, std::int64_t account, std::optional<std::int64_t> conv, const std::string& q,
                         const std::string& answer) {
    std::int64_t now = now_ms();
    std::int64_t id = 0;
    // The conversation row and both messages are saved together, so a failure cannot leave a
    // question without its answer.
    c.db->transaction([&] {
      if (conv) {
        id = *conv;
        // The new time moves a continued conversation to the top of the list; its title stays.
        c.db->run("UPDATE ai_conversations SET updated_at = ? WHERE id = ?", {now, id});
      } else {
        // The title is the start of the first question, cut to kMaxTitle bytes plus an ellipsis
        // when longer.
        c.db->run("INSERT INTO ai_conversations(account_id, title, created_at, updated_at) VALUES(?, ?, ?, ?)",
                  {account, cut_utf8(q, kMaxTitle), now, now});
        // Read before the messages are inserted, because those inserts would change the last id.
        id = c.db->last_insert_id();
      }
      // The question goes in first. Both rows share one time, so their ids alone keep it ahead of
      // the answer when read back.
      c.db->run("INSERT INTO ai_messages(conversation_id, role, content, created_at) VALUES(?, 'user', ?, ?)", {id, q, now});
      c.db->run("INSERT INTO ai_messages(conversation_id, role, content, created_at) VALUES(?, 'assistant', ?, ?)",
                {id, answer, now});
    });
    // The id goes out first, so a client with a new conversation knows what to continue. By now
    // the exchange is stored, even if the client stops reading.
    std::vector<std::string> events{json{{"conversation_id", id}}.dump()};
    for (const auto& p : pieces(answer)) events.push_back(json{{"delta", p}}.dump());
    // This end mark is not JSON, unlike the events before it, so a reader must test for it before
    // parsing.
    events.push_back("[DONE]");
    return Response::event_stream(events);
  }
};

}  // namespace

// The class is local to this source file, so it is handed out through the Module interface.
std::unique_ptr<Module> make_assistant_module() { return std::make_unique<AssistantModule>(); }

}  // namespace ts::api
