/*
 * Lets the page look for a newer release and replace the running executable with it. A check walks
 * the configured endpoints on a worker, has update::offer() judge the manifest and keeps the
 * accepted release under a number, the rid. An install must name that rid; its worker downloads
 * the package, verifies it, unpacks the program and swaps the executable. Both workers and the
 * plugin share one Shared object, which can outlive the plugin, and progress goes back to the
 * window through the main thread.
 */
#include <libsoup/soup.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "fw/app.hpp"
#include "plugins/plugins.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/package.hpp"

namespace plugins {

namespace {

// downloadAndInstall(update, onEvent): the progress messages come as events of a name
// drawn for this call, to this window only.
constexpr const char* kScript = R"JS(
var progressCalls = 0;
api.updater = {
  check: function () { return invoke('plugin:updater|check'); },
  downloadAndInstall: function (update, onEvent) {
    var rid = update && typeof update === 'object' ? update.rid : undefined;
    if (typeof onEvent !== 'function') return invoke('plugin:updater|download_and_install', { rid: rid });
    var name = 'updater:progress:' + (++progressCalls) + '_' + Date.now();
    return api.event.listen(name, function (e) {
      try { onEvent(e.payload); } catch (err) { console.error(err); }
    }).then(function (unlisten) {
      return invoke('plugin:updater|download_and_install', { rid: rid, onEvent: name }).then(
        function (r) { unlisten(); return r; },
        function (err) { unlisten(); throw err; });
    });
  }
};
)JS";

// The most one read takes, and so the most one Progress message can report.
constexpr std::size_t kChunk = 64 * 1024;

// Runs fn on the default main context, from whichever thread calls. GLib gets a heap copy of fn,
// and the destroy callback frees it once the source is done.
void on_main(std::function<void()> fn) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        // Once is enough; G_SOURCE_CONTINUE would run fn again and again.
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

struct Download {
  std::function<void(std::optional<std::uint64_t> length)> started;
  std::function<void(std::size_t chunk)> progress;
};

// A GET on this worker thread, with a main context of its own for the session. *answered_by
// is the address that answered, after any redirect.
bool http_get(const std::string& url, std::string& body, int* status, std::string* error,
              const Download* events = nullptr, std::string* answered_by = nullptr) {
  // The context must be the thread's default before the session is created, because the session's
  // sources attach to it. For the same reason it is popped and released only after the session is
  // gone.
  GMainContext* ctx = g_main_context_new();
  g_main_context_push_thread_default(ctx);
  SoupSession* session = soup_session_new_with_options("timeout", 60, "idle-timeout", 60, nullptr);
  bool ok = false;
  GError* err = nullptr;
  SoupMessage* msg = soup_message_new("GET", url.c_str());
  GInputStream* in = nullptr;
  if (!msg) {
    *error = "not a valid address: " + url;
  } else if (!(in = soup_session_send(session, msg, nullptr, &err))) {
    *error = std::string(err->message);
  } else {
    if (answered_by) {
      gchar* where = g_uri_to_string(soup_message_get_uri(msg));
      *answered_by = where;
      g_free(where);
    }
    *status = static_cast<int>(soup_message_get_status(msg));
    // The status is stored before this test, so the caller has it for refused answers too. A 204
    // passes and ends as a success with an empty body.
    if (*status < 200 || *status > 299) {
      const char* reason = soup_message_get_reason_phrase(msg);
      *error = "HTTP " + std::to_string(*status) + (reason && *reason ? std::string(" ") + reason : "");
    } else {
      // libsoup gives 0 when the header is missing, so an unknown length and a length of zero are
      // both reported as nullopt.
      goffset length = soup_message_headers_get_content_length(soup_message_get_response_headers(msg));
      if (events && events->started)
        events->started(length > 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
      // The length is only the server's claim. It serves to spare reallocations, and from 2 GiB up
      // it is ignored; the body still grows by what is really read.
      if (length > 0 && length < (goffset(1) << 31)) body.reserve(static_cast<std::size_t>(length));
      std::string buf(kChunk, '\0');
      for (;;) {
        gssize n = g_input_stream_read(in, buf.data(), buf.size(), nullptr, &err);
        if (n < 0) {
          *error = std::string("the download broke off: ") + err->message;
          break;
        }
        // Zero bytes mean the end of the stream, the one way to success. After a read error the
        // body holds a partial download, and the caller must go by the return value.
        if (n == 0) {
          ok = true;
          break;
        }
        body.append(buf.data(), static_cast<std::size_t>(n));
        if (events && events->progress) events->progress(static_cast<std::size_t>(n));
      }
    }
  }
  if (err) g_error_free(err);
  if (in) g_object_unref(in);
  if (msg) g_object_unref(msg);
  g_object_unref(session);
  g_main_context_pop_thread_default(ctx);
  g_main_context_unref(ctx);
  return ok;
}

// The release last offered to the page, with the number an install must quote to get it.
struct Pending {
  std::uint64_t rid = 0;
  update::Release release;
};

// What the workers share with the plugin; `app` is cleared (on the main thread) when the
// plugin goes, so late progress messages are dropped.
struct Shared {
  fw::App* app = nullptr;
  std::mutex mu;
  std::optional<Pending> pending;
  std::uint64_t next_rid = 1;
  // True from the moment an install is accepted until its worker has finished, so that two never
  // replace the executable at once.
  std::atomic<bool> installing{false};
};

class UpdaterPlugin final : public fw::Plugin {
 public:
  UpdaterPlugin() : shared_(std::make_shared<Shared>()) {}
  // Workers may still hold Shared after this; a null app tells their queued messages that there is
  // nowhere to go.
  ~UpdaterPlugin() override { shared_->app = nullptr; }

  std::string name() const override { return "updater"; }
  void init(fw::App& app, const fw::json& cfg) override {
    shared_->app = &app;
    if (cfg.is_object()) {
      for (const auto& e : cfg.value("endpoints", fw::json::array()))
        if (e.is_string()) settings_.endpoints.push_back(e.get<std::string>());
      settings_.pubkey = cfg.value("pubkey", std::string());
      if (auto w = cfg.find("windows"); w != cfg.end() && w->is_object())
        settings_.install_mode = w->value("installMode", std::string());
    }
    // This program runs, so the executable an update replaced is no longer needed.
    executable_ = update::running_executable();
    if (!executable_.empty()) update::discard_backup(executable_);
  }
  std::string page_script(fw::App&) const override { return kScript; }
  // True means that the command is known, not that it worked. The outcome reaches the page through
  // the responder, often later from a worker.
  bool handle(fw::Invoke& call, std::string_view command) override {
    if (command == "check") return check(call), true;
    if (command == "download_and_install") return download_and_install(call), true;
    return false;
  }
  const UpdaterSettings& settings() const { return settings_; }

 private:
  void check(fw::Invoke& call) {
    auto r = call.responder;
    auto shared = shared_;
    // The worker gets copies of all it needs, so it relies neither on `call` nor on the plugin
    // still being there.
    call.app.spawn([r, shared, endpoints = settings_.endpoints, pubkey = settings_.pubkey,
                    current = call.app.config().version] {
      if (endpoints.empty()) return r->reject("no update endpoint is configured");
      auto running = update::parse_version(current);
      if (!running) return r->reject("the running version " + current + " is not a semantic version");
      std::string error;
      auto key = public_key(pubkey, &error);
      if (!key) return r->reject(error);
      std::string body, where;
      int status = 0;
      // The endpoints in order; the first that answers decides.
      for (const auto& url : endpoints) {
        body.clear();
        // Each endpoint starts with a clean slate, so after the loop a non-empty error means that
        // none was accepted, and it holds the last one's reason. If the first gives HTTP 500 and
        // the second 200, the first error is cleared here and the check goes on with the second
        // body.
        error.clear();
        if (!update::allowed_endpoint(url, &error)) continue;
        // A redirect must not take the manifest off https either.
        if (http_get(url, body, &status, &error, nullptr, &where) && update::allowed_endpoint(where, &error)) break;
      }
      if (!error.empty()) return r->reject("the update check failed: " + error);
      // No content means no update. This must come before the parsing, where an empty body would
      // be refused as a manifest.
      if (status == 204) return r->resolve(nullptr);
      // Parsing without exceptions turns malformed text into a discarded value, which
      // parse_manifest() then refuses as not being an object.
      auto offered = update::offer(fw::json::parse(body, nullptr, false), *running, update::current_target(), *key);
      if (!offered.error.empty()) return r->reject(offered.error);
      if (!offered.release) return r->resolve(nullptr);
      const auto& release = *offered.release;
      fw::json answer;
      {
        std::lock_guard lk(shared->mu);
        // Every offer takes a fresh rid and displaces the one before. If the page still holds rid
        // 1 after a second offer made rid 2, installing 1 is refused.
        shared->pending = Pending{shared->next_rid++, release};
        answer = {{"rid", shared->pending->rid},
                  {"version", release.version},
                  {"date", release.date.empty() ? fw::json(nullptr) : fw::json(release.date)},
                  {"currentVersion", current},
                  {"body", release.notes}};
      }
      r->resolve(answer);
    });
  }

  // The setting is the whole key file in base64, and the key line inside is base64 again, hence
  // two decodings. *error must be empty on entry: a failed outer decoding writes no reason, and
  // older text would be appended as if it were one.
  static std::optional<update::PublicKey> public_key(const std::string& pubkey, std::string* error) {
    auto key_file = update::decode_base64(pubkey);
    auto key = key_file ? update::parse_public_key(*key_file, error) : std::nullopt;
    if (!key) *error = "the updater's public key is not usable" + (error->empty() ? "" : ": " + *error);
    return key;
  }

  void download_and_install(fw::Invoke& call) {
    std::uint64_t rid = 0;
    if (!fw::read_arg(call, "rid", rid)) return;
    std::string event;
    if (auto it = call.args.find("onEvent"); it != call.args.end() && !it->is_null()) {
      if (!it->is_string() || !fw::valid_label(it->get<std::string>()))
        return call.responder->reject("onEvent must be an event name");
      event = it->get<std::string>();
    }
    std::optional<Pending> pending;
    {
      std::lock_guard lk(shared_->mu);
      // Copied under the lock, so a check that replaces the offer meanwhile does not change what
      // this install works on.
      if (shared_->pending && shared_->pending->rid == rid) pending = shared_->pending;
    }
    if (!pending) return call.responder->reject("this update is not on offer any more; check for updates again");
    if (executable_.empty()) return call.responder->reject("the running executable cannot be found");
    // This has to stay the last refusal. Only the worker clears the flag, so a return between here
    // and spawn() would block every later install.
    if (shared_->installing.exchange(true)) return call.responder->reject("an update is already being installed");

    auto r = call.responder;
    auto shared = shared_;
    // Queued messages hold Shared weakly and so do not prolong its life. `app` is read inside
    // on_main(), on the thread that also clears it.
    std::weak_ptr<Shared> weak = shared_;
    auto send = [weak, label = call.label, event](fw::json message) {
      if (event.empty()) return;
      on_main([weak, label, event, message = std::move(message)] {
        if (auto s = weak.lock(); s && s->app) s->app->emit_to(label, event, message);
      });
    };
    call.app.spawn([r, shared, send, release = pending->release, pubkey = settings_.pubkey,
                    executable = executable_] {
      std::string error = install(release, pubkey, executable, send);
      // Cleared before the answer goes out, so a page that retries on a rejection is not told that
      // an install is still running. A failure leaves the offer pending and its rid usable; a
      // success withdraws it.
      shared->installing = false;
      if (!error.empty()) return r->reject(error);
      {
        std::lock_guard lk(shared->mu);
        shared->pending.reset();
      }
      r->resolve(nullptr);
    });
  }

  // Download, verification, unpacking and replacement; the failure's text, or "".
  static std::string install(const update::Release& release, const std::string& pubkey,
                             const std::string& executable, const std::function<void(fw::json)>& send) {
    std::string error;
    auto key = public_key(pubkey, &error);
    if (!key) return error;

    // The callbacks capture by reference, which holds because http_get() calls them on this thread
    // before it returns.
    Download events;
    events.started = [&](std::optional<std::uint64_t> length) {
      send({{"event", "Started"}, {"data", {{"contentLength", length ? fw::json(*length) : fw::json(nullptr)}}}});
    };
    events.progress = [&](std::size_t chunk) { send({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}}); };
    std::string package;
    int status = 0;
    if (!http_get(release.url, package, &status, &error, &events))
      return "downloading the update failed: " + error;
    // Tells the page that the download is over; verification and replacement are still to come and
    // can fail.
    send({{"event", "Finished"}});

    // The whole package is checked in memory before any of it is unpacked, so bytes that fail the
    // signature never reach the archive reader or the disk.
    if (!update::verify_signature(package, release.signature, *key, &error))
      return "the update's signature is not valid: " + error;
    // The program is looked up in the archive under the running executable's file name:
    // /opt/demo/app asks for app.
    const std::string name = std::filesystem::path(executable).filename().string();
    auto program = update::extract_from_tar_gz(package, name, &error);
    if (!program) return "the update package cannot be unpacked: " + error;
    if (!update::replace_executable(executable, *program, &error)) return "installing the update failed: " + error;
    return {};
  }

  std::shared_ptr<Shared> shared_;
  UpdaterSettings settings_;
  std::string executable_;
};

}  // namespace

std::unique_ptr<fw::Plugin> make_updater() { return std::make_unique<UpdaterPlugin>(); }

// Null when p is null or another kind of plugin. Otherwise the pointer leads into the plugin and
// is valid only as long as it lives.
const UpdaterSettings* updater_settings(const fw::Plugin* p) {
  auto* u = dynamic_cast<const UpdaterPlugin*>(p);
  return u ? &u->settings() : nullptr;
}

}  // namespace plugins
