// Chart templates: named chart states per account and symbol, one default per symbol.
#include <cctype>
#include <string>

#include "api/modules.hpp"
#include "api/trading.hpp"
#include "base/time.hpp"

namespace ts::api {

namespace {
using net::Request;
using net::Response;

constexpr std::size_t kMaxName = 100;
constexpr std::size_t kMaxDescription = 500;
// A 320 px wide JPEG at quality 0.4 is a few tens of kilobytes; this leaves room.
constexpr std::size_t kMaxPreview = 512 * 1024;
constexpr const char* kJpegPrefix = "data:image/jpeg;base64,";

json field(const char* name, const std::string& message) { return {{"field", name}, {"message", message}}; }

// Checks the alphabet alone and decodes nothing. The cast to unsigned char matters because
// std::isalnum is undefined for negative values, which bytes above 127 can be as plain char.
bool base64_text(std::string_view s) {
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=')) return false;
  return true;
}

// The saved state as the terminal writes it; the preview may only be a JPEG data URL.
void check_template_data(const json& d, json& errors) {
  // Stops here because value() below throws on anything but an object. A request without
  // template_data arrives as null and fails on this line too, which is what lets the handlers read
  // b["template_data"] once errors is empty.
  if (!d.is_object()) return errors.push_back(field("template_data", "must be an object"));
  // A missing version reads as null and is refused like a wrong one, and so is the string "1".
  if (d.value("version", json()) != json(1)) errors.push_back(field("template_data.version", "must be 1"));
  // The lists and settings may be left out, but a null in their place is an error. For preview,
  // null is accepted.
  if (d.contains("indicators") && !d["indicators"].is_array()) errors.push_back(field("template_data.indicators", "must be a list"));
  if (d.contains("drawings") && !d["drawings"].is_array()) errors.push_back(field("template_data.drawings", "must be a list"));
  if (d.contains("settings") && !d["settings"].is_object()) errors.push_back(field("template_data.settings", "must be an object"));
  if (d.contains("preview") && !d["preview"].is_null()) {
    const json& p = d["preview"];
    // A value that isn't a string gives an empty view, so get_ref is reached only for strings,
    // where it can't throw.
    std::string_view text = p.is_string() ? std::string_view(p.get_ref<const std::string&>()) : std::string_view();
    std::string_view prefix(kJpegPrefix);
    // The order of these tests matters: substr(prefix.size()) throws when the text is shorter than
    // the 23-character prefix, and the prefix comparison before it has already turned such texts
    // away.
    if (!p.is_string() || text.size() > kMaxPreview || text.substr(0, prefix.size()) != prefix ||
        !base64_text(text.substr(prefix.size())))
      errors.push_back(field("template_data.preview", "must be a JPEG image as a data URL"));
  }
}

json record(const engine::DbRow& r) {
  // With exceptions off, text that doesn't parse comes back as a discarded value, sent below as an
  // empty object, so one bad row doesn't fail the whole list.
  json data = json::parse(r.s(6), nullptr, false);
  // The numbers are positions in kColumns: 0 is id, 5 is is_default, 8 is updated_at.
  return {{"id", r.i(0)},
          {"name", r.s(1)},
          {"description", r.s(2)},
          {"symbol", r.s(3)},
          {"timeframe", r.s(4)},
          {"is_default", r.i(5) != 0},
          {"template_data", data.is_discarded() ? json::object() : data},
          {"created_at", iso_ms(r.i(7))},
          {"updated_at", iso_ms(r.i(8))}};
}

// Shared by the queries whose rows go to record(). Adding or moving a column here means
// renumbering there.
constexpr const char* kColumns =
    "id, name, description, symbol, timeframe, is_default, template_data, created_at, updated_at";

// Each handler checks the permission first, then works on rows matched by the caller's account id.
// Writes that return a template read it back through find(), so their replies have the same shape
// as the list entries.
class ChartTemplatesModule : public Module {
 public:
  std::string name() const override { return "chart_templates"; }

  void migrate(Context& c) override {
    // is_default starts at 0 and the insert below doesn't name it, so a new template isn't the
    // default until the patch route picks it. The index serves the account and symbol filters used
    // by the list and by that route.
    c.db->migrate("chart_templates", {
        R"(CREATE TABLE chart_templates (
             id INTEGER PRIMARY KEY AUTOINCREMENT,
             account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
             name TEXT NOT NULL, description TEXT NOT NULL DEFAULT '',
             symbol TEXT NOT NULL, timeframe TEXT NOT NULL,
             is_default INTEGER NOT NULL DEFAULT 0, template_data TEXT NOT NULL,
             created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
           CREATE INDEX chart_templates_account ON chart_templates(account_id, symbol);)",
    });
  }

  void routes(Context& c) override {
    auto app = c.router.api();
    // The handlers copy this pointer, so the context must outlive the routes.
    Context* ctx = &c;

    app.get("/charts/templates", [ctx](Request& req) {
      require_permission(*ctx, req, "read", "chart_templates");
      auto symbol = req.query.get("symbol");
      // The SQL grows by fixed text only, while the symbol travels as a bound value. args must
      // keep the order of the question marks.
      std::string sql = std::string("SELECT ") + kColumns + " FROM chart_templates WHERE account_id = ?";
      std::vector<engine::DbValue> args{req.account_id()};
      if (symbol && !symbol->empty()) {
        sql += " AND symbol = ?";
        args.emplace_back(*symbol);
      }
      json out = json::array();
      // The id settles ties between rows saved in the same millisecond, newest first.
      for (const auto& r : ctx->db->query(sql + " ORDER BY updated_at DESC, id DESC", args)) out.push_back(record(r));
      return Response::data(out);
    });

    app.post("/charts/templates", [ctx](Request& req) {
      require_permission(*ctx, req, "create", "chart_templates");
      const json b = body_or_empty(req);
      json errors = json::array();
      const Fields f = net::fields(b);
      // Missing and empty texts both become "", which the checks refuse for name but allow for
      // description.
      std::string name = f.text_or_whole("name").value_or("");
      std::string description = f.text_or_whole("description").value_or("");
      std::string symbol = f.text_or_whole("symbol").value_or("");
      std::string timeframe = f.text_or_whole("timeframe").value_or("");
      if (name.empty() || name.size() > kMaxName) errors.push_back(field("name", "is required, at most 100 characters"));
      if (description.size() > kMaxDescription) errors.push_back(field("description", "at most 500 characters"));
      if (!ctx->symbols->by_code(symbol)) errors.push_back(field("symbol", "must be a known symbol code"));
      if (!engine::timeframe_index(timeframe)) errors.push_back(field("timeframe", "must be one of 1m, 5m, 15m, 30m, 1h, 4h, 1d, 1w"));
      check_template_data(b.value("template_data", json()), errors);
      if (!errors.empty()) throw net::validation_failed(errors);
      std::int64_t now = now_ms();
      // Declared outside the lambda so the id read inside the transaction is still there for the
      // reply.
      std::int64_t id = 0;
      ctx->db->transaction([&] {
        ctx->db->run(
            "INSERT INTO chart_templates(account_id, name, description, symbol, timeframe, template_data, created_at, "
            "updated_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
            {req.account_id(), name, description, symbol, timeframe, b["template_data"].dump(), now, now});
        id = ctx->db->last_insert_id();
      });
      return Response::data(find(*ctx, req.account_id(), id), 201);
    });

    app.put("/charts/templates/{id}", [ctx](Request& req) {
      require_permission(*ctx, req, "update", "chart_templates");
      std::int64_t id = req.param_int("id");
      // Called for its throw alone: an unknown id gives 404 before the body is looked at.
      find(*ctx, req.account_id(), id);
      const json b = body_or_empty(req);
      json errors = json::array();
      check_template_data(b.value("template_data", json()), errors);
      if (!errors.empty()) throw net::validation_failed(errors);
      // Replaces the saved state as a whole; name, symbol, timeframe and the default flag stay as
      // they were.
      ctx->db->run("UPDATE chart_templates SET template_data = ?, updated_at = ? WHERE id = ? AND account_id = ?",
                   {b["template_data"].dump(), now_ms(), id, req.account_id()});
      return Response::data(find(*ctx, req.account_id(), id));
    });

    app.del("/charts/templates/{id}", [ctx](Request& req) {
      require_permission(*ctx, req, "delete", "chart_templates");
      std::int64_t id = req.param_int("id");
      // The account is part of the condition, so a template of another account matches no row and
      // gets the same 404 as a missing one.
      if (ctx->db->run("DELETE FROM chart_templates WHERE id = ? AND account_id = ?", {id, req.account_id()}) == 0)
        throw net::not_found("Chart template not found");
      return Response::data({{"id", id}, {"deleted", true}});
    });

    app.patch("/charts/templates/{id}/default", [ctx](Request& req) {
      require_permission(*ctx, req, "update", "chart_templates");
      std::int64_t id = req.param_int("id");
      // Besides checking ownership, this supplies the symbol that limits the update below.
      json t = find(*ctx, req.account_id(), id);
      ctx->db->transaction([&] {
        // One statement sets the new default and clears the old, since (id = ?) is 1 for the
        // chosen row and 0 for its siblings. With templates 3, 7 and 9 on one symbol and 3 the
        // default, choosing 7 writes 0, 1, 0. updated_at is left alone, so the list order doesn't
        // change.
        ctx->db->run("UPDATE chart_templates SET is_default = (id = ?) WHERE account_id = ? AND symbol = ?",
                     {id, req.account_id(), t["symbol"].get<std::string>()});
      });
      return Response::data(find(*ctx, req.account_id(), id));
    });
  }

 private:
  // Another account's template is as unknown as a missing one.
  static json find(Context& c, std::int64_t account, std::int64_t id) {
    auto r = c.db->one(std::string("SELECT ") + kColumns + " FROM chart_templates WHERE id = ? AND account_id = ?",
                       {id, account});
    if (!r) throw net::not_found("Chart template not found");
    return record(*r);
  }
};

}  // namespace

std::unique_ptr<Module> make_chart_templates_module() { return std::make_unique<ChartTemplatesModule>(); }

}  // namespace ts::api
