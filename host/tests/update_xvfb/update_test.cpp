// Self-update in real windows: the product's UI and updater in a copy of the test host, a
// local trading server that publishes a 1.5.3 package signed with a key made for the test,
// and a restart into the new executable.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fw_testing.hpp"
#include "minisign_tool.hpp"
#include "redirect_ext.hpp"
#include "server_process.hpp"
#include "update/manifest.hpp"
#include "update/package.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using updatetest::read_file;
using updatetest::base64;
using updatetest::write_file;

constexpr const char* kAppKey = "slzhzdc-xkxxku-nzvi";
constexpr const char* kPackage = "divudud-erodaz_1.5.3_linux.tar.gz";

// Sends the body and waits for the reply on this thread. Without a response the status stays 0, so
// a caller that expects 200 sees the failure.
int post_json(const std::string& url, const json& body) {
  SoupSession* session = soup_session_new();
  SoupMessage* msg = soup_message_new("POST", url.c_str());
  const std::string text = body.dump();
  // g_bytes_new copies the text, and the message takes its own reference, so the one held here is
  // dropped at the end.
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  soup_message_set_request_body_from_bytes(msg, "application/json", bytes);
  GBytes* answer = soup_session_send_and_read(session, msg, nullptr, nullptr);
  const int status = static_cast<int>(soup_message_get_status(msg));
  if (answer) g_bytes_unref(answer);
  g_bytes_unref(bytes);
  g_object_unref(msg);
  g_object_unref(session);
  return status;
}

// The test host copy as a child process: its stdout lines tell when it (re)started and
// carry the answers to page script sent on its stdin.
class UpdateHost {
 public:
  // Starts the executable with the test's environment plus `env`, and hooks its stdout and its
  // exit to the GLib main loop. The state below therefore changes only while that loop is pumped.
  UpdateHost(const std::string& exe, const std::map<std::string, std::string>& env) {
    gchar** envp = g_get_environ();
    // g_environ_setenv takes over the array and may move it, so the returned pointer has to
    // replace the old one.
    for (const auto& [k, v] : env) envp = g_environ_setenv(envp, k.c_str(), v.c_str(), TRUE);
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    gint in = -1, out = -1;
    GError* error = nullptr;
    // Runs in the child before exec. The setting outlives a plain exec, so the host is killed with
    // the test process even after it has restarted into another executable.
    auto with_parent = +[](gpointer) { prctl(PR_SET_PDEATHSIG, SIGKILL); };
    // Without DO_NOT_REAP_CHILD GLib would not leave the process for the child watch below, and
    // its exit would go unnoticed.
    const bool ok = g_spawn_async_with_pipes(nullptr, argv, envp, G_SPAWN_DO_NOT_REAP_CHILD, with_parent, nullptr,
                                             &pid_, &in, &out, nullptr, &error);
    g_strfreev(envp);
    // A failed start leaves the handles at their initial values, which the destructor tests before
    // it releases anything.
    if (!ok) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return;
    }
    in_ = in;
    out_ = g_io_channel_unix_new(out);
    g_io_channel_set_close_on_unref(out_, TRUE);
    // The read loop in on_output ends when no more data is ready; a blocking channel would stall
    // the test there.
    g_io_channel_set_flags(out_, G_IO_FLAG_NONBLOCK, nullptr);
    watch_ = g_io_add_watch(out_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_output, this);
    // Reaps the process and records that it ended. The callback keeps a plain pointer to this
    // object, which is one reason the destructor pumps the loop until it has fired.
    g_child_watch_add(pid_, +[](GPid, gint, gpointer self) { static_cast<UpdateHost*>(self)->exited_ = true; }, this);
  }

  ~UpdateHost() {
    if (in_ >= 0) close(in_);  // the host quits when its input ends
    // Ten seconds to quit by itself, then SIGKILL. Both waits pump the loop, because exited_ is
    // set from there.
    if (pid_ > 0 && !fwtest::pump_until([this] { return exited_; }, 10000)) {
      kill(pid_, SIGKILL);
      fwtest::pump_until([this] { return exited_; }, 5000);
    }
    // Zero when on_output has already ended the watch, and a source must not be removed twice.
    if (watch_) g_source_remove(watch_);
    if (out_) g_io_channel_unref(out_);
    if (pid_ > 0) g_spawn_close_pid(pid_);
  }

  GPid pid() const { return pid_; }
  int starts() const { return starts_; }
  bool exited() const { return exited_; }

  // `n` counts from the launch: 1 is the first start, 2 a restart. An exit ends the wait early, so
  // the count is tested again to tell the two outcomes apart.
  bool wait_starts(int n, int ms) {
    return fwtest::pump_until([&] { return starts_ >= n || exited_; }, ms) && starts_ >= n;
  }

  // Runs `body` as an async function in the main window; its JSON result, or "error: ...".
  std::string js(const std::string& body, int ms = 30000) {
    // A new id for each request, so an answer that comes after its call timed out is not taken for
    // the answer to a later one.
    const int id = ++next_id_;
    // Line breaks in the script are escaped by dump(), which keeps a script of many lines on one
    // line of the protocol.
    const std::string line = json{{"id", id}, {"js", body}}.dump() + "\n";
    if (write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "error: host input closed";
    if (!fwtest::pump_until([&] { return results_.count(id) || exited_; }, ms)) return "error: timed out";
    // The answer is looked up first: a host that answered and then exited still gives its result.
    return results_.count(id) ? results_[id] : "error: the host exited";
  }

  // Polls page script until it answers something other than false or null.
  std::string wait_for(const std::string& body, int ms = 60000) {
    // The monotonic clock counts microseconds, so 60000 ms become 60000000. Widening before the
    // multiplication keeps long waits from overflowing an int.
    const gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
    std::string r;
    while (g_get_monotonic_time() < end && !exited_) {
      // A shorter limit than the whole wait, so a request lost in a restart costs one attempt of
      // ten seconds at most.
      r = js(body, 10000);
      // Results are JSON text: a page string arrives in quotes, so "error" from the page does not
      // match the bare error: prefix. Scripts can thus throw to mean "not yet" and still return
      // the word error as an answer.
      if (r != "false" && r != "null" && r != "undefined" && !r.starts_with("error:")) return r;
      fwtest::pump_for(100);
    }
    // The last answer goes into the text, so a failed comparison shows what the page was stuck on.
    return "timed out; last answer: " + r;
  }

 private:
  // Collects output in pending_ and takes whole lines from it, since one read may end in the
  // middle of a line or hold several. Start lines raise starts_, answers go into results_ under
  // their id, and js() and wait_starts() watch both.
  static gboolean on_output(GIOChannel* ch, GIOCondition, gpointer data) {
    auto* self = static_cast<UpdateHost*>(data);
    gchar buf[4096];
    gsize n = 0;
    GIOStatus st;
    while ((st = g_io_channel_read_chars(ch, buf, sizeof buf, &n, nullptr)) == G_IO_STATUS_NORMAL && n > 0)
      self->pending_.append(buf, n);
    for (std::size_t nl; (nl = self->pending_.find('\n')) != std::string::npos;) {
      const json line = json::parse(self->pending_.substr(0, nl), nullptr, false);
      self->pending_.erase(0, nl + 1);
      if (!line.is_object()) continue;  // the product's own output
      if (line.contains("started")) self->starts_++;
      if (line.contains("id") && line["result"].is_string()) self->results_[line["id"].get<int>()] = line["result"];
    }
    if (st == G_IO_STATUS_EOF || st == G_IO_STATUS_ERROR) {
      // Returning G_SOURCE_REMOVE destroys the source, so its id is cleared for the destructor.
      self->watch_ = 0;
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }

  GPid pid_ = 0;
  int in_ = -1;
  GIOChannel* out_ = nullptr;
  guint watch_ = 0;
  std::string pending_;
  int starts_ = 0;
  int next_id_ = 0;
  std::map<int, std::string> results_;
  bool exited_ = false;
};

// Ends in a return, so a script that needs to do more has to put it in front. A missing button
// throws with the start of the page's text, which then appears in the failed comparison.
const char* kClickUpdate =
    "const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === 'Actualizar ahora');"
    "if (!b) throw new Error('no update button; the page shows: ' + document.body.innerText.slice(0, 300));"
    "b.click(); return true;";

// Each test gets its own folder, key and server: /files is what the server hands out, /app is the
// installation being updated, /xdg holds the host's user data.
class SelfUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path;
    fs::create_directories(root_ + "/files");
    fs::create_directories(root_ + "/app");
    // Kept outside the app folder, so the host's data stays out of the listing in app_folder(),
    // and kept for the whole test, so a restarted host finds what the first one stored.
    for (const char* d : {"/xdg/data", "/xdg/cache", "/xdg/config"}) fs::create_directories(root_ + d);
    key_ = updatetest::make_key_pair(root_, "update");
    ASSERT_TRUE(server_.start(TRADER_SERVER_EXE, testsupport::with_test_control({"--update-files", root_ + "/files"})));
    exe_ = root_ + "/app/divudud-erodaz";
    // A copy, because the update replaces the file it runs from, while publish() builds every
    // package from the original.
    fs::copy_file(TRADER_UPDATE_HOST_EXE, exe_);
    chmod(exe_.c_str(), 0755);
    // The host looks for webext beside its own executable, which is why this folder belongs to the
    // expected contents of /app.
    fwtest::redirect_extension_folder(root_ + "/app", TRADER_WEBEXT_DIR, TRADER_TEST_REDIRECT_EXT);
  }

  // What the server publishes: the manifest names `version` and the package at `served`;
  // the package holds the test host with a line appended (it still runs) and is signed as
  // `signed_version` and `signed_file`. With `tamper` the program is changed after signing.
  struct Release {
    // The defaults describe a sound release, and a test overrides just the fields that make its
    // package wrong. `version` is what the manifest claims; the signed_ fields are what the
    // signature vouches for.
    std::string version = "1.5.3";
    std::string served = kPackage;
    std::string signed_version = "1.5.3";
    std::string signed_file = kPackage;
    bool tamper = false;
  };

  // Publishes `r`; returns the program its package holds as signed.
  std::string publish(const Release& r) {
    // The extra line also makes the packaged program differ from the installed copy, so comparing
    // the file's bytes afterwards tells whether it was replaced.
    const std::string program = read_file(TRADER_UPDATE_HOST_EXE) + "\nupdate " + r.signed_version + "\n";
    fs::create_directories(root_ + "/pkg");
    write_file(root_ + "/pkg/divudud-erodaz", program);
    const std::string package = root_ + "/files/" + r.served;
    EXPECT_EQ(std::system(("tar -czf '" + package + "' -C '" + root_ + "/pkg' divudud-erodaz").c_str()), 0);
    EXPECT_TRUE(updatetest::sign(key_, package, root_ + "/package.sig", false,
                                 "timestamp:0\tfile:" + r.signed_file + "\tversion:" + r.signed_version));
    if (r.tamper) {  // a sound archive still, so only the signature can tell
      // The archive is rebuilt under the same name while package.sig stays as it was, so the
      // manifest below carries a signature for the earlier bytes.
      write_file(root_ + "/pkg/divudud-erodaz", program + "changed\n");
      EXPECT_EQ(std::system(("tar -czf '" + package + "' -C '" + root_ + "/pkg' divudud-erodaz").c_str()), 0);
    }
    const std::string base = server_.url() + "/api/version/" + kAppKey;
    const json manifest = {
        {"version", r.version},
        {"notes", "Mejoras de estabilidad"},
        {"pub_date", "2026-03-01T10:00:00Z"},
        {"platforms",
         {{update::current_target(), {{"url", base + "/files/" + r.served},
                                      {"signature", base64(read_file(root_ + "/package.sig"))}}}}}};
    // Hands the manifest to the server through its test control. Anything but 200 fails here
    // rather than later as an update that is not offered.
    EXPECT_EQ(post_json(server_.url() + "/test-control/version",
                        {{"current_version", r.version}, {"changelog", "Mejoras de estabilidad"}, {"manifest", manifest}}),
              200);
    return program;
  }

  // Every test publishes before calling this, so the manifest is already in place when the host
  // starts. The key goes in as the base64 of the whole public key file, and the paths point into
  // the test's own folder.
  std::unique_ptr<UpdateHost> start_host() {
    return std::make_unique<UpdateHost>(
        exe_, std::map<std::string, std::string>{
                  {"TRADER_TEST_UPDATE_ENDPOINT", server_.url() + "/api/version/" + kAppKey + "/latest.json"},
                  {"TRADER_TEST_UPDATE_PUBKEY", base64(read_file(key_.pub))},
                  {"TRADER_TEST_ACCOUNT_SERVER", server_.url()},
                  {"XDG_DATA_HOME", root_ + "/xdg/data"},
                  {"XDG_CACHE_HOME", root_ + "/xdg/cache"},
                  {"XDG_CONFIG_HOME", root_ + "/xdg/config"},
                  {"MESA_SHADER_CACHE_DISABLE", "true"},
              });
  }

  // Sorted because directory order is unspecified. Comparing the full list also catches a backup
  // or temporary file left behind.
  std::vector<std::string> app_folder() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_ + "/app")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declared first and so destroyed last: the server, declared last, is gone before the folder it
  // serves files from is removed.
  fwtest::TempDir dir_;
  std::string root_, exe_;
  updatetest::KeyPair key_;
  testsupport::ServerProcess server_;
};

TEST_F(SelfUpdate, InstallsASignedPackageWithProgressAndRestartsIntoTheSuccessMessage) {
  const std::string program = publish({});
  auto host = start_host();
  ASSERT_TRUE(host->wait_starts(1, 30000));
  ASSERT_EQ(host->wait_for("return !!document.querySelector('[data-testid=\"optional-update\"]');"), "true");

  // The progress shown is kept where the restarted window can read it.
  ASSERT_EQ(host->js(std::string(R"JS(
    const seen = [];
    new MutationObserver(() => {
      const p = document.querySelector('[data-testid="update-progress"]')?.textContent;
      if (p && p !== seen[seen.length - 1]) {
        seen.push(p);
        localStorage.setItem('update-test:progress', JSON.stringify(seen));
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  )JS") + kClickUpdate), "true");

  // Counts from the launch, so 2 means one restart. The long limit covers the download, the check
  // and the new start.
  ASSERT_TRUE(host->wait_starts(2, 120000)) << "no restart";
  const std::string success = host->wait_for(
      "return document.querySelector('[data-testid=\"update-success\"]')?.textContent ?? null;");
  EXPECT_NE(success.find("Actualización exitosa"), std::string::npos) << success;
  EXPECT_NE(success.find("a la versión 1.5.3"), std::string::npos) << success;

  // Read in the restarted window. The progress list got there through localStorage, as variables
  // of the earlier page are lost with it; the two app_update entries must be cleared by now.
  const json stored = json::parse(host->js(
      "return { pending: localStorage.getItem('app_update_pending'), version: localStorage.getItem('app_update_version'),"
      " progress: JSON.parse(localStorage.getItem('update-test:progress') ?? '[]') };"), nullptr, false);
  ASSERT_TRUE(stored.is_object());
  EXPECT_TRUE(stored["pending"].is_null()) << stored.dump();
  EXPECT_TRUE(stored["version"].is_null()) << stored.dump();
  std::vector<int> progress;
  // stoi reads the leading number and ignores the rest, so a text such as "42%" counts as 42.
  for (const auto& p : stored["progress"]) progress.push_back(std::stoi(p.get<std::string>()));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100) << stored.dump();
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << stored.dump();
  // At least one value from 1 to 95 must have been shown; a display that jumped from 0 straight to
  // 100 would pass the two checks above.
  EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](int p) { return p > 0 && p <= 95; })) << stored.dump();

  // The new executable runs from the same path; the old one went once it had started.
  EXPECT_TRUE(read_file(exe_) == program);
  // An exec keeps the process id, so the pid from the launch is still valid. The link names the
  // file the process really runs; one still on the old file would show another path or a
  // "(deleted)" suffix.
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(host->pid()) + "/exe").string(), exe_);
  // Just the program and its extension folder: the backup of the old executable has been dropped.
  EXPECT_EQ(app_folder(), (std::vector<std::string>{"divudud-erodaz", "webext"}));
}

// Offered, then refused when the trader asks for it: the page ends in "error" with every
// update screen gone, nothing is replaced and nothing restarts. Returns the host's refusal.
std::string refused_update(UpdateHost& host, const std::string& exe, const std::string& before) {
  // EXPECT throughout, since a function that returns a string cannot use ASSERT.
  EXPECT_TRUE(host.wait_starts(1, 30000));
  EXPECT_EQ(host.wait_for("return !!document.querySelector('[data-testid=\"optional-update\"]');"), "true");
  EXPECT_EQ(host.js(kClickUpdate), "true");

  // The script gives null for any other state, which keeps wait_for polling until the refusal has
  // reached the page.
  EXPECT_EQ(host.wait_for("const s = document.querySelector('[data-testid=\"app-update\"]')?.dataset.state;"
                          "return s === 'error' ? s : null;"),
            "\"error\"");
  // Every update screen goes (the dialog once its closing transition has run).
  EXPECT_EQ(host.wait_for("const shown = ['optional-update', 'forced-update', 'blocked-screen', 'updating-overlay',"
                          " 'update-success'].filter((id) => document.querySelector(`[data-testid=\"${id}\"]`))"
                          ".join();"
                          "if (shown) throw new Error('still shown: ' + shown); return 'none';", 30000),
            "\"none\"");
  // Read again after the screens have gone, to show that the state stays at error and that no
  // update is left marked as pending.
  const json page = json::parse(host.js(
      "return { state: document.querySelector('[data-testid=\"app-update\"]')?.dataset.state,"
      " pending: localStorage.getItem('app_update_pending'), version: localStorage.getItem('app_update_version') };"),
      nullptr, false);
  EXPECT_TRUE(page.is_object());
  EXPECT_EQ(page["state"], "error") << page.dump();
  EXPECT_TRUE(page["pending"].is_null()) << page.dump();
  EXPECT_TRUE(page["version"].is_null()) << page.dump();

  // Looked at after all the waits above, which gives a wrong restart time to show itself.
  EXPECT_EQ(host.starts(), 1) << "restarted";
  EXPECT_FALSE(host.exited());
  // Compared inside EXPECT_TRUE so that a mismatch does not print two whole executables.
  EXPECT_TRUE(read_file(exe) == before);
  // What the updater says when asked again.
  const json asked = json::parse(host.js(
      "try { const u = await window.__TRADER__.updater.check(); return { offered: u && u.version } }"
      " catch (e) { return { refused: String(e && e.message || e) } }"), nullptr, false);
  // If the check refuses nothing, the text starts with "offered:" and holds the reply, so a caller
  // searching for a refusal fails and shows what came instead.
  return asked.value("refused", "offered: " + asked.dump());
}

TEST_F(SelfUpdate, APackageChangedAfterSigningFailsAndNothingIsReplaced) {
  publish({.tamper = true});
  // Taken before the host starts, so it is the program as installed.
  const std::string before = read_file(exe_);
  auto host = start_host();
  // The returned text is not examined: manifest and trusted comment agree here, and the mismatch
  // lies in the package's bytes, which asking for an offer does not have to reveal.
  refused_update(*host, exe_, before);
  EXPECT_EQ(app_folder(), (std::vector<std::string>{"divudud-erodaz", "webext"}));
}

// An old build, signed when it was released, offered under a newer version.
TEST_F(SelfUpdate, AnOldSignedBuildOfferedAsNewerIsRefused) {
  // The manifest keeps the default 1.5.3 while the served file and its signature both say 1.4.0.
  // The file names agree, so the version is what gives it away.
  publish({.served = "divudud-erodaz_1.4.0_linux.tar.gz", .signed_version = "1.4.0",
           .signed_file = "divudud-erodaz_1.4.0_linux.tar.gz"});
  const std::string before = read_file(exe_);
  auto host = start_host();
  const std::string refusal = refused_update(*host, exe_, before);
  EXPECT_NE(refusal.find("signed as version 1.4.0, not the manifest's 1.5.3"), std::string::npos) << refusal;
  EXPECT_EQ(app_folder(), (std::vector<std::string>{"divudud-erodaz", "webext"}));
}

// A signed package of the right version served under another package's name.
TEST_F(SelfUpdate, ARenamedPackageIsRefused) {
  // Version and served name keep their defaults and only the signed file name differs, so the
  // refusal must come from comparing names.
  publish({.signed_file = "divudud-erodaz_1.5.3_linux-debug.tar.gz"});
  const std::string before = read_file(exe_);
  auto host = start_host();
  const std::string refusal = refused_update(*host, exe_, before);
  // Both names are expected in the message: the one that was signed and the one the manifest's
  // address ends in.
  EXPECT_NE(refusal.find("signed as divudud-erodaz_1.5.3_linux-debug.tar.gz, not the manifest's " + std::string(kPackage)),
            std::string::npos)
      << refusal;
  EXPECT_EQ(app_folder(), (std::vector<std::string>{"divudud-erodaz", "webext"}));
}

}  // namespace
