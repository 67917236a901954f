// The five native commands through a page of the real host.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fw_testing.hpp"

namespace {

using fwtest::run_js;
using nlohmann::json;

// Builds a script body that returns the command's answer, or {error: e} when the promise is
// rejected, so a refusal can be compared as plain JSON. Dumping the name as JSON quotes and
// escapes it: focus_window becomes "focus_window" inside the script.
std::string invoke_js(const std::string& cmd, const json& args) {
  return "try { return await __TRADER__.invoke(" + json(cmd).dump() + ", " + args.dump() +
         "); } catch (e) { return {error: e}; }";
}

// The centring test relies on the 800 by 600 given here.
json chart_args(const std::string& label) {
  return {{"label", label}, {"url", "/window/chart/t1"}, {"width", 800},
          {"height", 600},  {"title", "Chart t1"},       {"center", true}};
}

// Each test gets a fresh app on its own temporary folder, with the main window's page ready to
// send commands.
class NativeCommands : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the tests can use main_ without
  // checking it.
  void SetUp() override {
    app_ = fwtest::make_app(fwtest::test_context(), dir_.path);
    std::string err;
    ASSERT_TRUE(app_->start(&err)) << err;
    main_ = app_->find_window("main");
    ASSERT_NE(main_, nullptr);
    ASSERT_TRUE(fwtest::wait_ready(main_));
  }

  // The answer of one command sent from `from`'s page.
  json call(fw::Window* from, const std::string& cmd, const json& args) {
    // A command that answers null arrives as the text "null" and parses to a JSON null. A timeout
    // or "undefined" becomes the string "no answer", so a test that expects null fails instead of
    // passing by accident.
    auto r = run_js(from->web_view(), invoke_js(cmd, args));
    EXPECT_TRUE(r.has_value()) << cmd << " timed out";
    return r && *r != "undefined" ? json::parse(*r) : json("no answer");
  }

  // Opens a window the way a page does, from the main window, and waits for its page. It returns
  // null when no window has the label, so callers assert before they use the result.
  fw::Window* open(const json& args) {
    const json r = call(main_, "create_window", args);
    EXPECT_TRUE(r.is_null()) << r.dump();
    fw::Window* w = app_->find_window(args["label"].get<std::string>());
    EXPECT_NE(w, nullptr);
    if (w) {
      EXPECT_TRUE(fwtest::wait_ready(w));
    }
    return w;
  }

  // Members are destroyed in reverse order, so the app goes before the folder it writes to.
  fwtest::TempDir dir_;
  std::unique_ptr<fw::App> app_;
  fw::Window* main_ = nullptr;
};

TEST_F(NativeCommands, CreateWindowOpensACentredWindowOnTheRoute) {
  // Stored before the second window exists and read back from that window at the end, which shows
  // that the two pages share local storage.
  ASSERT_TRUE(run_js(main_->web_view(), "localStorage.setItem('shared-check', 'from main'); return true;"));
  fw::Window* w = open(chart_args("window_t1"));
  ASSERT_NE(w, nullptr);
  int width = 0, height = 0;
  gtk_window_get_size(w->gtk_window(), &width, &height);
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 600);
  EXPECT_EQ(w->title(), "Chart t1");
  // The window has no settled place on the screen until it is mapped, so the origin is read after
  // this wait.
  ASSERT_TRUE(fwtest::pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(w->gtk_window())); }));
  GdkRectangle monitor{};
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->gtk_window()));
  gdk_monitor_get_geometry(
      gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(w->gtk_window()))), &monitor);
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(w->gtk_window())), &x, &y);
  // On a 1920 by 1080 monitor at 0,0 the origin would be (1920 - 800) / 2 = 560 and (1080 - 600) /
  // 2 = 240. The tolerance of 1 covers rounding when the space left over is odd.
  EXPECT_NEAR(x, monitor.x + (monitor.width - 800) / 2, 1);
  EXPECT_NEAR(y, monitor.y + (monitor.height - 600) / 2, 1);

  // The route is served the entry page, and that page can call commands too.
  auto page = run_js(w->web_view(), "return [location.href, document.title, innerWidth];");
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, R"(["trader://localhost/window/chart/t1","host test page",800])");
  // Answers are JSON text, so a string keeps its quotes.
  EXPECT_EQ(run_js(w->web_view(), "return localStorage.getItem('shared-check');"), "\"from main\"");
}

TEST_F(NativeCommands, ADuplicateLabelFailsAndLeavesTheWindowAsItWas) {
  fw::Window* first = open(chart_args("window_t1"));
  ASSERT_NE(first, nullptr);
  // Title and route differ from the first window's, so the checks below would notice if the second
  // call had changed it.
  json again = chart_args("window_t1");
  again["title"] = "other";
  again["url"] = "/window/chart/t2";
  EXPECT_EQ(call(main_, "create_window", again), json({{"error", "a window with label `window_t1` already exists"}}));
  EXPECT_EQ(app_->find_window("window_t1"), first);
  EXPECT_EQ(first->title(), "Chart t1");
  EXPECT_EQ(run_js(first->web_view(), "return location.pathname;"), "\"/window/chart/t1\"");
  EXPECT_EQ(app_->windows().size(), 2u);
}

TEST_F(NativeCommands, RefusedArgumentsOpenNoWindow) {
  struct Case {
    json args;
    std::string error;
  };
  json no_center = chart_args("window_t1");
  no_center.erase("center");
  // The two bad labels must be answered with the character rule, not with the capability text that
  // well-formed but ungranted labels get.
  const Case cases[] = {
      {no_center, "invalid args `center` for command `create_window`: command create_window missing required key center"},
      {chart_args("window t1"), "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`."},
      {chart_args("window.t1"), "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`."},
      {[] { json a = chart_args("window_t1"); a["url"] = "https://example.com/"; return a; }(),
       "invalid args `url` for command `create_window`: not an in-app path of the application"},
      {[] { json a = chart_args("window_t1"); a["url"] = "javascript:alert(1)"; return a; }(),
       "invalid args `url` for command `create_window`: not an in-app path of the application"},
      {[] { json a = chart_args("window_t1"); a["width"] = 0; return a; }(),
       "invalid args `width` for command `create_window`: expected a finite positive number"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(main_, "create_window", c.args), json({{"error", c.error}})) << c.args.dump();
  }
  // Counted once after all cases: a window opened by any of them would leave more than the main
  // one.
  EXPECT_EQ(app_->windows().size(), 1u);
}

TEST_F(NativeCommands, FocusAndCloseActOnTheNamedWindowOnly) {
  fw::Window* t1 = open(chart_args("window_t1"));
  json a2 = chart_args("window_t2");
  a2["url"] = "/window/chart/t2";
  fw::Window* t2 = open(a2);
  ASSERT_TRUE(t1 && t2);

  EXPECT_TRUE(call(main_, "focus_window", {{"label", "window_t1"}}).is_null());
  // Activation comes from the window system some time after the command has answered, so it is
  // waited for. The second window was opened last, so the first has to gain the focus through the
  // command.
  EXPECT_TRUE(fwtest::pump_until([&] { return gtk_window_is_active(t1->gtk_window()); }, 5000));
  EXPECT_FALSE(gtk_window_is_active(t2->gtk_window()));
  EXPECT_FALSE(gtk_window_is_active(main_->gtk_window()));

  // Unknown labels answer null and change nothing.
  EXPECT_TRUE(call(main_, "close_window", {{"label", "window_none"}}).is_null());
  EXPECT_TRUE(call(main_, "focus_window", {{"label", "window_none"}}).is_null());
  EXPECT_EQ(app_->windows().size(), 3u);

  EXPECT_TRUE(call(main_, "close_window", {{"label", "window_t2"}}).is_null());
  // The command may answer before the window is gone, so its disappearance is waited for as well.
  EXPECT_TRUE(fwtest::pump_until([&] { return app_->find_window("window_t2") == nullptr; }, 5000));
  EXPECT_EQ(app_->find_window("window_t1"), t1);
  EXPECT_EQ(app_->find_window("main"), main_);

  // A window may close itself.
  run_js(t1->web_view(), "__TRADER__.invoke('close_window', {label: 'window_t1'}); return true;");
  // The script does not await the command and its result is dropped, since the page can vanish
  // with its window. The missing window is the proof.
  EXPECT_TRUE(fwtest::pump_until([&] { return app_->find_window("window_t1") == nullptr; }, 5000));
  EXPECT_EQ(app_->windows().size(), 1u);

  // A missing label is an error, unlike an unknown label, which answers null.
  EXPECT_EQ(call(main_, "focus_window", json::object()),
            json({{"error", "invalid args `label` for command `focus_window`: command focus_window missing required key label"}}));
}

TEST_F(NativeCommands, InformationCommandsAnswerInAnyWindow) {
  json args = chart_args("window_settings");
  args["url"] = "/settings";
  fw::Window* settings = open(args);
  ASSERT_NE(settings, nullptr);
  auto r = run_js(settings->web_view(),
                  "const i = await __TRADER__.invoke('get_device_info', {ignored: 1});"
                  "return {keys: Object.keys(i), info: i,"
                  " hw: JSON.stringify(await __TRADER__.invoke('get_hardware_info'))};");
  ASSERT_TRUE(r);
  // Parsing sorts an object's keys, so the order the page saw is checked through the separate
  // array of keys, and the hardware answer is compared as text.
  const json got = json::parse(*r);
  EXPECT_EQ(got["keys"], json({"os_name", "os_version", "os_type", "arch", "hostname", "locale", "hardware_id"}));
  EXPECT_EQ(got["info"]["os_name"], "Linux");
  EXPECT_EQ(got["info"]["os_type"], "Linux");
  EXPECT_TRUE(got["info"]["hardware_id"].is_null());
  // The buffer starts zeroed and its last byte is held back, so the name ends in a NUL even if it
  // is cut.
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(got["info"]["hostname"], host);
  EXPECT_EQ(got["hw"], R"({"hardware_id":null,"macs":[]})");

  // Command names match exactly: a capital letter or a trailing space makes another, unknown name.
  for (const char* name : {"Get_device_info", "get_device_info ", "GET_HARDWARE_INFO"}) {
    EXPECT_EQ(call(settings, name, json::object()), json({{"error", std::string("Command ") + name + " not found"}}));
  }
}

TEST_F(NativeCommands, PagesOpenOnlyGrantedLabelsAndActOnlyOnTheirOwnWindow) {
  // These labels pass the character rule, so the refusal comes from the grant. "mainx" and "modal"
  // show that being close to a granted label is not enough.
  for (const char* label : {"evil", "settings", "mainx", "modal"}) {
    EXPECT_EQ(call(main_, "create_window", chart_args(label)),
              json({{"error", std::string("the window label `") + label + "` is not in the capability set"}}));
  }
  EXPECT_EQ(app_->windows().size(), 1u);

  fw::Window* t1 = open(chart_args("window_t1"));
  json a2 = chart_args("modal_t2");
  a2["url"] = "/window/chart/t2";
  fw::Window* t2 = open(a2);
  ASSERT_TRUE(t1 && t2);
  // Neither window may touch another, be it a sibling or the main window. The main window itself
  // may act on others, as the focus and close test shows.
  for (const char* cmd : {"close_window", "focus_window"}) {
    EXPECT_EQ(call(t1, cmd, {{"label", "modal_t2"}}),
              json({{"error", std::string("Command ") + cmd + " refused: a window may act only on itself"}}));
    EXPECT_EQ(call(t2, cmd, {{"label", "main"}}),
              json({{"error", std::string("Command ") + cmd + " refused: a window may act only on itself"}}));
  }
  // A close that was wrongly accepted could take effect later, so events run for a while before
  // the count of main plus two.
  fwtest::pump_for(300);
  EXPECT_EQ(app_->windows().size(), 3u);
  EXPECT_EQ(app_->find_window("modal_t2"), t2);

  // A window outside the grant (opened by the host itself) may call none of the commands.
  fw::WindowConfig other;
  // The host's own call does not pass through the page command's label check, which is how a
  // window with an ungranted label can exist here.
  other.label = "outsider";
  other.url = "/window/chart/t3";
  std::string err;
  fw::Window* outsider = app_->create_window(other, &err);
  ASSERT_NE(outsider, nullptr) << err;
  ASSERT_TRUE(fwtest::wait_ready(outsider));
  // The grant is checked before the arguments: create_window gets no url here, yet the answer is
  // the ACL text and not a missing key. Closing its own window is refused too.
  for (const char* cmd : {"get_device_info", "get_hardware_info", "create_window", "close_window", "open_download_folder"}) {
    EXPECT_EQ(call(outsider, cmd, {{"label", "outsider"}}),
              json({{"error", std::string("Command ") + cmd + " not allowed by ACL"}}));
  }
  // An unknown name is reported as not found even to a window without any grant.
  EXPECT_EQ(call(outsider, "no_such_command", json::object()), json({{"error", "Command no_such_command not found"}}));
}

// Every file under `dir`, concatenated.
std::string all_bytes(const std::filesystem::path& dir) {
  // Read as binary, so the search sees the bytes exactly as they are on disk.
  std::string out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    out.append(std::istreambuf_iterator<char>(f), {});
  }
  return out;
}

// Web storage may keep text as two bytes a character, so "Zq" is stored as 5a 00 71 00. This holds
// for ASCII, which covers the password and the sealed form.
std::string utf16le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += {c, '\0'};
  return out;
}

TEST_F(NativeCommands, ASealedPasswordNeverReachesTheDataDirectory) {
  // Unusual enough that finding it in the folder could not be chance.
  const std::string password = "Zq7-known-Password-4417";
  auto r = run_js(main_->web_view(),
                  "const sealed = window.__TRADER_VAULT__.seal('@trader/auth:password', " + json(password).dump() +
                      ");"
                  "localStorage.setItem('@trader/auth', JSON.stringify({password: sealed}));"
                  "return sealed;");
  ASSERT_TRUE(r);
  // A JSON string starts with a quote, so an answer that starts with "error" can only be a script
  // that failed.
  ASSERT_FALSE(r->starts_with("error")) << *r;
  const std::string sealed = json::parse(*r);
  ASSERT_TRUE(sealed.starts_with("pv1:")) << sealed;

  // The app is ended and destroyed before the files are read, while dir_ still keeps the folder.
  app_->exit(0);
  fwtest::pump_for(200);
  app_.reset();
  // Local storage reaches disk from the network process; wait until the sealed value is there.
  std::string disk;
  // Finding the sealed value first gives the checks below their meaning: without it, a missing
  // password could just mean that nothing had been written yet. The last snapshot stays in disk
  // for them.
  EXPECT_TRUE(fwtest::pump_until([&] {
    disk = all_bytes(dir_.path);
    return disk.find(sealed) != std::string::npos || disk.find(utf16le(sealed)) != std::string::npos;
  }, 15000)) << "the stored value never reached the data directory";
  // Both encodings are searched, since the password could have been written in either.
  EXPECT_EQ(disk.find(password), std::string::npos);
  EXPECT_EQ(disk.find(utf16le(password)), std::string::npos);
}

}  // namespace
