/*
 * Checks how the JSON arguments of the window commands become either a typed value or an error
 * text. Most cases start from one good set and change a single key, so the expected text can be
 * traced to that key. Whole texts are compared, so any change of wording in the reader shows up
 * here. No window is opened; the reader sees nothing but the JSON.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>

#include "app/commands/window_args.hpp"

namespace {

using nlohmann::json;

// This set must itself be accepted, or the cases built from it would report some other key than
// the one they change.
json good_args() {
  return {{"label", "window_t1"}, {"url", "/window/chart/t1"}, {"width", 800},
          {"height", 600},        {"title", "Chart"},          {"center", true}};
}

// The arguments are taken by value, so calls can be nested and each case keeps its own copy. A key
// that is not there yet is added.
json with(json args, const char* key, json value) {
  args[key] = std::move(value);
  return args;
}

// Removing a key differs from setting it to null in the JSON, yet both must give the "missing
// required key" text.
json without(json args, const char* key) {
  args.erase(key);
  return args;
}

// An accepted set gives "", so the tables below can hold accepted and refused cases side by side.
std::string error_of(const app::Parsed<app::CreateWindowArgs>& p) { return p.value ? "" : p.error; }

TEST(WindowArgs, ReadsTheSixArguments) {
  // The width shows that fractions are kept, and the extra key "resizable" that unknown keys are
  // ignored.
  auto parsed = app::read_create_window_args(with(with(good_args(), "width", 1280.5), "resizable", false));
  ASSERT_TRUE(parsed.value) << parsed.error;
  const auto& a = *parsed.value;
  EXPECT_EQ(a.label, "window_t1");
  EXPECT_EQ(a.url, "/window/chart/t1");
  EXPECT_DOUBLE_EQ(a.width, 1280.5);
  EXPECT_DOUBLE_EQ(a.height, 600);
  EXPECT_EQ(a.title, "Chart");
  EXPECT_TRUE(a.center);
}

TEST(WindowArgs, CreateWindowErrorTexts) {
  struct Case {
    json args;
    std::string want;
  };
  // The type is checked before the range: "800" fails as a string, while 0, -600 and infinity are
  // numbers and fail as not finite and positive.
  const Case cases[] = {
      {without(good_args(), "center"),
       "invalid args `center` for command `create_window`: command create_window missing required key center"},
      {without(good_args(), "label"),
       "invalid args `label` for command `create_window`: command create_window missing required key label"},
      {with(good_args(), "title", nullptr),
       "invalid args `title` for command `create_window`: command create_window missing required key title"},
      {json::object(),  // the first key read is reported
       "invalid args `label` for command `create_window`: command create_window missing required key label"},
      {with(good_args(), "label", 5),
       "invalid args `label` for command `create_window`: invalid type: integer `5`, expected a string"},
      {with(good_args(), "url", json::array()),
       "invalid args `url` for command `create_window`: invalid type: sequence, expected a string"},
      {with(good_args(), "width", "800"),
       "invalid args `width` for command `create_window`: invalid type: string \"800\", expected f64"},
      {with(good_args(), "center", "yes"),
       "invalid args `center` for command `create_window`: invalid type: string \"yes\", expected a boolean"},
      {with(good_args(), "center", 1),
       "invalid args `center` for command `create_window`: invalid type: integer `1`, expected a boolean"},
      {with(good_args(), "title", false),
       "invalid args `title` for command `create_window`: invalid type: boolean `false`, expected a string"},
      {with(good_args(), "height", json::object()),
       "invalid args `height` for command `create_window`: invalid type: map, expected f64"},
      {with(good_args(), "width", 0),
       "invalid args `width` for command `create_window`: expected a finite positive number"},
      {with(good_args(), "height", -600),
       "invalid args `height` for command `create_window`: expected a finite positive number"},
      {with(good_args(), "width", std::numeric_limits<double>::infinity()),
       "invalid args `width` for command `create_window`: expected a finite positive number"},
  };
  // JSON has no infinity, so a failure of that case prints its width as null.
  for (const auto& c : cases) EXPECT_EQ(error_of(app::read_create_window_args(c.args)), c.want) << c.args.dump();
}

TEST(WindowArgs, LabelCharacters) {
  const std::string refused = "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.";
  // The empty label is refused with the same text as a bad character. This text stands alone,
  // without the "invalid args" opening the other errors have.
  const std::pair<std::string, bool> cases[] = {
      {"window_t1", true}, {"modal_1700000000000_k3j9x", true}, {"a-b/c:d_E9", true}, {"main", true},
      {"window t1", false}, {"window.t1", false}, {"", false}, {"win\\dow", false}, {"tab\t", false},
      {"x<script>", false},
  };
  for (const auto& [label, ok] : cases) {
    const auto err = error_of(app::read_create_window_args(with(good_args(), "label", label)));
    EXPECT_EQ(err, ok ? "" : refused) << label;
  }
  EXPECT_EQ(app::duplicate_label_error("window_t1"), "a window with label `window_t1` already exists");
}

TEST(WindowArgs, UrlMustBeAnInAppPath) {
  const std::string refused = "invalid args `url` for command `create_window`: not an in-app path of the application";
  // A colon makes a scheme only when no "/", "?" or "#" comes before it: "/#/x:y" passes and
  // "localhost:8080/x" does not. Backslashes are refused because browsers read them as slashes,
  // which would turn "/\example.com" into another host. Leading blanks, tabs and line breaks are
  // refused because URL parsers drop them, so "java", a line break and "script:" would join into a
  // scheme.
  const std::pair<std::string, bool> cases[] = {
      {"/window/chart/t1", true},
      {"/connect?data=%7B%22a%22%3A1%7D", true},
      {"/connect?data={\"a\":1}", true},  // a colon after "?" is no scheme
      {"window/chart/t1", true},
      {"index.html", true},
      {"/#/x:y", true},
      {"https://example.com/", false},
      {"http://localhost:8080/", false},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"data:text/html,<p>x</p>", false},
      {"trader://localhost.example/x", false},
      {"trader://localhost/index.html", false},  // paths only
      {"localhost:8080/x", false},
      {"//example.com/x", false},
      {"\\\\example.com\\x", false},
      {"/\\example.com", false},
      {" javascript:alert(1)", false},
      {"\tjavascript:alert(1)", false},
      {"java\nscript:alert(1)", false},
  };
  for (const auto& [url, ok] : cases) {
    EXPECT_EQ(error_of(app::read_create_window_args(with(good_args(), "url", url))), ok ? "" : refused) << url;
  }
}

TEST(WindowArgs, LabelOfCloseAndFocus) {
  // Both commands share one reader, and the command's name appears twice in its error text, so
  // each is checked with its own name.
  for (const char* cmd : {"close_window", "focus_window"}) {
    const std::string c = cmd;
    // Keys other than the label are ignored here too.
    auto ok = app::read_label_arg(cmd, {{"label", "window_t1"}, {"extra", 1}});
    ASSERT_TRUE(ok.value);
    EXPECT_EQ(*ok.value, "window_t1");

    const std::pair<json, std::string> cases[] = {
        {json::object(), "invalid args `label` for command `" + c + "`: command " + c + " missing required key label"},
        {{{"label", 3.5}}, "invalid args `label` for command `" + c + "`: invalid type: floating point `3.5`, expected a string"},
    };
    for (const auto& [args, want] : cases) {
      const auto got = app::read_label_arg(cmd, args);
      EXPECT_FALSE(got.value);
      EXPECT_EQ(got.error, want);
    }
  }
}

}  // namespace
