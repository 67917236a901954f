// The page API, command channel, event hub, menu and policies in real windows.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include "app/context.hpp"
#include "fw_testing.hpp"
#include "platform/downloads.hpp"
#include "platform/open_url.hpp"

namespace {

using fwtest::pump_until;
using fwtest::run_js;

// Runs a script in the window's page and returns its result as JSON text. A time-out gives a
// marker that is not valid JSON, so a comparison fails with a readable message and no empty result
// is dereferenced.
std::string js(fw::Window* w, const std::string& body) {
  auto r = run_js(w->web_view(), body);
  return r ? *r : "<time-out>";
}

// A file that does not exist reads as an empty string, so callers can poll for one that another
// process has yet to write.
std::string read_file(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Looks through GTK's own list of top-level windows for a visible one of the given type, and
// returns null if there is none. Freeing the list does not touch the widgets, which stay owned by
// GTK.
GtkWidget* find_toplevel(GType type) {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
      found = GTK_WIDGET(l->data);
  g_list_free(all);
  return found;
}

// Turns the main loop until such a window shows, for up to 10 seconds. Callers must check for
// null, which is what a time-out gives.
GtkWidget* wait_toplevel(GType type) {
  GtkWidget* w = nullptr;
  pump_until([&] { return (w = find_toplevel(type)) != nullptr; }, 10000);
  return w;
}

// Finds an item by the exact labels of its submenu and itself. It relies on the window's child
// being a container with the menu bar as its first child, and returns null when the bar, the
// submenu or the item is not there.
GtkWidget* find_menu_item(GtkWindow* window, const std::string& submenu, const std::string& label) {
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
  GList* kids = gtk_container_get_children(GTK_CONTAINER(box));
  GtkWidget* bar = kids ? GTK_WIDGET(kids->data) : nullptr;
  g_list_free(kids);
  if (!bar || !GTK_IS_MENU_BAR(bar)) return nullptr;
  GtkWidget* out = nullptr;
  GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* t = tops; t && !out; t = t->next) {
    if (submenu != gtk_menu_item_get_label(GTK_MENU_ITEM(t->data))) continue;
    GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(t->data));
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* i = items; i; i = i->next) {
      // Separators are menu items too, but have no label worth comparing.
      if (!GTK_IS_MENU_ITEM(i->data) || GTK_IS_SEPARATOR_MENU_ITEM(i->data)) continue;
      const char* l = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
      if (l && label == l) out = GTK_WIDGET(i->data);
    }
    g_list_free(items);
  }
  g_list_free(tops);
  return out;
}

class PageApi : public ::testing::Test {
 protected:
  void SetUp() override {
    opened_ = dir_.path + "/opened.txt";
    std::string opener = dir_.path + "/opener.sh";
    // The script appends its arguments as one line to opened.txt. Tests read that file to see
    // which addresses were opened, and take its absence to mean that none were.
    std::ofstream(opener) << "#!/bin/sh\necho \"$@\" >> '" << opened_ << "'\n";
    // The opener is run as a program, so the script needs its execute bit.
    chmod(opener.c_str(), 0755);
    platform::set_url_opener(opener);
    app_ = fwtest::make_app(fwtest::test_context(), dir_.path + "/data");
    std::string err;
    ASSERT_TRUE(app_->start(&err)) << err;
    main_ = app_->find_window("main");
    ASSERT_NE(main_, nullptr);
    ASSERT_TRUE(fwtest::wait_ready(main_));
  }
  void TearDown() override {
    // The application goes first, while the test's opener is still in place. The opener and the
    // download folder are set outside the application object, so they are put back for the tests
    // that follow.
    app_.reset();
    platform::set_url_opener("xdg-open");
    platform::set_download_folder("");
  }
  // Opens a further window with the given label, which serves as its title too, and waits for its
  // page. Failures are recorded with EXPECT because ASSERT cannot be used in a function that
  // returns a value; callers check for null themselves.
  fw::Window* open(const std::string& label, const std::string& url = "/window/chart/abc") {
    fw::WindowConfig c;
    c.label = label;
    c.url = url;
    c.title = label;
    std::string err;
    fw::Window* w = app_->create_window(c, &err);
    EXPECT_NE(w, nullptr) << err;
    if (w) {
      EXPECT_TRUE(fwtest::wait_ready(w));
    }
    return w;
  }

  fwtest::TempDir dir_;
  std::string opened_;
  std::unique_ptr<fw::App> app_;
  fw::Window* main_ = nullptr;
};

TEST_F(PageApi, ConfirmIsAsynchronousAndAnsweredByTheNativeDialog) {
  EXPECT_EQ(js(main_, "window.__answers = []; const p = confirm('Proceed?');"
                      " p.then(v => window.__answers.push(v)); return p instanceof Promise;"),
            "true");
  // Two rounds: the first dialog is accepted, and that round then asks the second question, which
  // is cancelled. The answers collected on the page must therefore read [true,false].
  for (auto [text, response] : {std::pair{"Proceed?", GTK_RESPONSE_OK}, std::pair{"Again?", GTK_RESPONSE_CANCEL}}) {
    GtkWidget* d = wait_toplevel(GTK_TYPE_MESSAGE_DIALOG);
    ASSERT_NE(d, nullptr);
    gchar* shown = nullptr;
    g_object_get(d, "text", &shown, nullptr);
    EXPECT_STREQ(shown, text);
    g_free(shown);
    gtk_dialog_response(GTK_DIALOG(d), response);
    // The old dialog has to be gone before the next round, or wait_toplevel could find it again in
    // place of the new one.
    pump_until([] { return find_toplevel(GTK_TYPE_MESSAGE_DIALOG) == nullptr; });
    if (response == GTK_RESPONSE_OK)
      js(main_, "confirm('Again?').then(v => window.__answers.push(v)); return 0;");
  }
  EXPECT_TRUE(pump_until([&] { return js(main_, "return window.__answers;") == "[true,false]"; }));
  // alert shows a message box and returns nothing.
  EXPECT_EQ(js(main_, "return alert('Heads up') === undefined;"), "true");
  // The alert's box is answered as well, so that it does not stay open past the test.
  GtkWidget* d = wait_toplevel(GTK_TYPE_MESSAGE_DIALOG);
  ASSERT_NE(d, nullptr);
  gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
}

TEST_F(PageApi, CommandsNeedTheLaunchKey) {
  // Posts straight to the native message handler, past the page API, with a key of the right
  // length but the wrong content. It yields 'ran' if the command was accepted and the error's
  // message if not.
  auto forged = [&](const std::string& cmd) {
    return js(main_, "try { await window.webkit.messageHandlers.__trader_ipc.postMessage({key: '" +
                         std::string(64, 'f') + "', cmd: '" + cmd +
                         "', args: '{}'}); return 'ran'; } catch (e) { return e.message; }");
  };
  EXPECT_EQ(forged("plugin:app|version"), "\"Command plugin:app|version refused: not called by the application\"");
  EXPECT_EQ(forged("get_hardware_info"), "\"Command get_hardware_info refused: not called by the application\"");
  // The same two commands succeed through the page API, so the refusals above were due to the key
  // and not to the commands.
  EXPECT_EQ(js(main_, "return await __TRADER__.invoke('plugin:app|version');"), "\"1.5.2\"");
  EXPECT_EQ(js(main_, "return await __TRADER__.invoke('get_hardware_info');"), R"({"hardware_id":null,"macs":[]})");
  // With a valid key, an unknown name is reported as not found. The API rejects with a plain
  // string, so e is returned here and not e.message.
  EXPECT_EQ(js(main_, "try { await __TRADER__.invoke('plugin:fs|scope-app-index'); } catch (e) { return e; }"),
            "\"Command plugin:fs|scope-app-index not found\"");
  // Command names are matched with their case: a capital G is enough to make this one unknown.
  EXPECT_EQ(js(main_, "try { await __TRADER__.invoke('Get_device_info'); } catch (e) { return e; }"),
            "\"Command Get_device_info not found\"");
  // The key stays in the closure: nothing on the page's globals carries it.
  const std::string key = fwtest::invoke_key(*app_);
  // Turns each own property of window into text and searches the lot for the key. Reading some of
  // them may throw, and those count as empty text.
  EXPECT_EQ(js(main_, "return JSON.stringify(Object.getOwnPropertyNames(window).map(k => { try { return String(window[k]); } catch (e) { return ''; } })).includes('" + key + "');"),
            "false");
}

TEST_F(PageApi, LabelDecidesWhatAWindowMayCall) {
  // Both windows in this test load the same address, so the label is what tells them apart:
  // "settings" is refused its commands, while "modal_" may ask for its title and close itself.
  fw::Window* other = open("settings");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(js(other, "try { await __TRADER__.invoke('plugin:window|close'); } catch (e) { return e; }"),
            "\"Command plugin:window|close not allowed by ACL\"");
  // The app's own commands pass the same check.
  EXPECT_EQ(js(other, "try { await __TRADER__.invoke('get_device_info'); } catch (e) { return e; }"),
            "\"Command get_device_info not allowed by ACL\"");
  EXPECT_EQ(js(other, "return __TRADER__.window.label;"), "\"settings\"");
  fw::Window* modal = open("modal_");
  ASSERT_NE(modal, nullptr);
  EXPECT_EQ(js(modal, "return await __TRADER__.invoke('plugin:window|title');"), "\"modal_\"");
  // The answer may not reach a page that closes its own window, so nobody waits for it.
  EXPECT_EQ(js(modal, "setTimeout(() => __TRADER__.window.close(), 50); return 1;"), "1");
  EXPECT_TRUE(pump_until([&] { return app_->find_window("modal_") == nullptr; }));
}

TEST_F(PageApi, WindowsShareLocalStorage) {
  fw::Window* other = open("window_t1");
  ASSERT_NE(other, nullptr);
  js(main_, "localStorage.setItem('shared-key', 'from main'); return 0;");
  // Polled, because the two pages need not see a write at the same moment.
  EXPECT_TRUE(pump_until([&] { return js(other, "return localStorage.getItem('shared-key');") == "\"from main\""; }));
}

TEST_F(PageApi, GlobalEventsReachOtherWindowsOnceAndNotTheSender) {
  fw::Window* a = open("window_a");
  fw::Window* b = open("window_b");
  ASSERT_TRUE(a && b);
  // Registers two listeners for one event in the same page. The first collects payloads, so an
  // event delivered once per listener and not once per window would show up as a second entry.
  // Each listen is awaited, so both are in place before anything is emitted.
  const char* listen =
      "window.__got = []; await __TRADER__.event.listen('bus:event', e => window.__got.push(e.payload));"
      " await __TRADER__.event.listen('bus:event', e => window.__got2 = e.payload); return 1;";
  for (fw::Window* w : {main_, a, b}) EXPECT_EQ(js(w, listen), "1");
  // The string holds a single and a double quote, so the payload arrives intact only if it is
  // escaped properly on its way into the other pages.
  EXPECT_EQ(js(a, "return await __TRADER__.event.emit('bus:event', {n: 1, s: \"q'\\\"\"});"), "null");
  EXPECT_TRUE(pump_until([&] { return js(b, "return window.__got.length;") == "1"; }));
  // Leaves time for a second delivery to turn up before the lists are compared.
  fwtest::pump_for(300);
  EXPECT_EQ(js(b, "return window.__got;"), R"([{"n":1,"s":"q'\""}])");
  EXPECT_EQ(js(main_, "return window.__got;"), R"([{"n":1,"s":"q'\""}])");
  // The sender has the same listeners as the others, yet its list must stay empty.
  EXPECT_EQ(js(a, "return window.__got;"), "[]");
  // emit_to reaches only its target; an unlistened window gets nothing.
  EXPECT_EQ(js(main_, "await __TRADER__.event.emitTo('window_b', 'bus:event', 2); return 1;"), "1");
  // The number 2 is added after the first payload in window_b, while window_a still has nothing.
  EXPECT_TRUE(pump_until([&] { return js(b, "return window.__got;") == R"([{"n":1,"s":"q'\""},2])"; }));
  EXPECT_EQ(js(a, "return window.__got;"), "[]");
}

TEST_F(PageApi, MenuEventReachesEveryWindowWithNullPayload) {
  fw::Window* other = open("window_t1");
  ASSERT_NE(other, nullptr);
  for (fw::Window* w : {main_, other})
    EXPECT_EQ(js(w, "window.__menu = []; await __TRADER__.event.listen('menu:webrequest-whitelist',"
                    " e => window.__menu.push([e.event, e.payload])); return 1;"),
              "1");
  GtkWidget* item = find_menu_item(main_->gtk_window(), "Tools", "WebRequest Whitelist");
  ASSERT_NE(item, nullptr);
  // Activates the item directly, without the menu having to be opened on the screen.
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  for (fw::Window* w : {main_, other})
    EXPECT_TRUE(pump_until([&] { return js(w, "return window.__menu;") == R"([["menu:webrequest-whitelist",null]])"; }));
  // The opener creates this file on its first call, so its absence shows that this item opened
  // nothing.
  EXPECT_FALSE(g_file_test(opened_.c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(PageApi, HelpItemOpensTheBrowserAndEmitsNothing) {
  // The listener counts its calls, so the 0 at the end of the test means that no event came from
  // the menu.
  EXPECT_EQ(js(main_, "window.__menu = 0; await __TRADER__.event.listen('menu:help-support', () => window.__menu++); return 1;"), "1");
  GtkWidget* item = find_menu_item(main_->gtk_window(), "Help", "Support");
  ASSERT_NE(item, nullptr);
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  // The opener is a separate process, so its line is awaited. The whole file is then compared,
  // which would also reveal a second address.
  EXPECT_TRUE(pump_until([&] { return read_file(opened_).find("/contact") != std::string::npos; }));
  EXPECT_EQ(read_file(opened_), "https://vavediv.com/contact\n");
  EXPECT_EQ(js(main_, "return window.__menu;"), "0");
}

TEST_F(PageApi, ServedWasmInstantiatesStreaming) {
  // Streaming instantiation rejects a response whose content type is not application/wasm, so a
  // result of 5 vouches for the served type as well as for the bytes.
  EXPECT_EQ(js(main_, "const r = await WebAssembly.instantiateStreaming(fetch('/assets/tiny.wasm'));"
                      " return r.instance.exports.add(2, 3);"),
            "5");
  EXPECT_EQ(js(main_, "const r = await fetch('/assets/sound/connect.wav'); return r.headers.get('content-type');"),
            "\"audio/x-wav\"");
  EXPECT_EQ(js(main_, "const r = await fetch('/assets/sound/success.mp3'); return r.headers.get('content-type');"),
            "\"audio/mpeg\"");
}

TEST_F(PageApi, NavigationStaysOnTheAppOrigin) {
  // The script goes on after setting the address and can still answer half a second later, which
  // it could not do if the page had been replaced.
  EXPECT_EQ(js(main_, "location.href = 'https://example.invalid/'; await new Promise(r => setTimeout(r, 500));"
                      " return location.href;"),
            "\"trader://localhost/index.html\"");
  // A dropped file arrives as a navigation to its file URL.
  EXPECT_EQ(js(main_, "location.href = 'file:///etc/hostname'; await new Promise(r => setTimeout(r, 500));"
                      " return location.href;"),
            "\"trader://localhost/index.html\"");
  // A null result tells the page that it got no window; the count below confirms that the
  // application did not create one either.
  EXPECT_EQ(js(main_, "return window.open('https://example.invalid/popup') === null;"), "true");
  fwtest::pump_for(300);
  EXPECT_EQ(app_->windows().size(), 1u);
  EXPECT_FALSE(g_file_test(opened_.c_str(), G_FILE_TEST_EXISTS));  // no gesture, nothing opened
  // A link that leaves the app opens in the system browser instead.
  EXPECT_EQ(js(main_, "document.getElementById('out').click(); await new Promise(r => setTimeout(r, 300));"
                      " return location.href;"),
            "\"trader://localhost/index.html\"");
  // Waits for the opener process to write. The page itself must have stayed where it was.
  EXPECT_TRUE(pump_until([&] { return !read_file(opened_).empty(); }));
  EXPECT_EQ(read_file(opened_), "https://example.invalid/page\n");
}

TEST_F(PageApi, WritesOnlyAPathTheSaveDialogReturnedOnce) {
  const std::string target = dir_.path + "/report.csv";
  // Before any dialog has been shown, even a path inside the test's own directory is refused.
  EXPECT_EQ(js(main_, "try { await __TRADER__.fs.writeFile('" + target + "', 'x'); } catch (e) { return e; }"),
            "\"forbidden path: " + target + "\"");
  // The promise is stored on the page and not awaited: js waits for its script to finish, and the
  // dialog can be answered only after it has returned.
  js(main_, "__TRADER__.dialog.save({defaultPath: 'report.csv'}).then(p => window.__saved = p); return 0;");
  GtkWidget* d = wait_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
  ASSERT_NE(d, nullptr);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), dir_.path.c_str());
  // The chooser changes folder asynchronously.
  pump_until([&] {
    gchar* f = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(d));
    bool there = f && dir_.path == f;
    g_free(f);
    return there;
  });
  // The name is set after the folder has changed, so that the accepted path is the two joined
  // together: the test's directory and report.csv.
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), "report.csv");
  gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
  EXPECT_TRUE(pump_until([&] { return js(main_, "return window.__saved;") == "\"" + target + "\""; }))
      << js(main_, "return window.__saved;");
  // The text has a line break and a letter outside ASCII, so the comparison below also covers the
  // encoding, which must be UTF-8.
  EXPECT_EQ(js(main_, "return await __TRADER__.fs.writeFile(window.__saved, 'a;b\\nä\\n');"), "null");
  EXPECT_EQ(read_file(target), "a;b\nä\n");
  // The first write used up the permission for this path, so a second one needs a new dialog.
  EXPECT_EQ(js(main_, "try { await __TRADER__.fs.writeFile(window.__saved, 'again'); } catch (e) { return e; }"),
            "\"forbidden path: " + target + "\"");
  // The refused write must not have emptied or changed the file.
  EXPECT_EQ(read_file(target), "a;b\nä\n");
}

// Two applications alive at once must hold different keys. Each key is 64 lower-case hex digits,
// which makes 32 bytes.
TEST(InvokeKey, EachLaunchDrawsItsOwn) {
  fwtest::TempDir dir;
  auto a = fwtest::make_app(fwtest::test_context(), dir.path + "/a");
  auto b = fwtest::make_app(fwtest::test_context(), dir.path + "/b");
  const std::string ka = fwtest::invoke_key(*a), kb = fwtest::invoke_key(*b);
  EXPECT_EQ(ka.size(), 64u);
  EXPECT_EQ(ka.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(ka, kb);
}

// A freedesktop notification server on the test's session bus.
class NotificationServer {
 public:
  // Describes just the one method the test needs, registers the object and then asks for the
  // well-known name. In that order, a caller that finds the name also finds the object behind it.
  NotificationServer() {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    static const char* xml =
        "<node><interface name='org.freedesktop.Notifications'><method name='Notify'>"
        "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
        "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>"
        "</method></interface></node>";
    info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
            GDBusMethodInvocation* inv, gpointer self) {
          const gchar *app, *icon, *summary, *body;
          guint32 id;
          // The & formats borrow their strings from params, which is why they are copied into got
          // on the next line. The actions, hints and time-out are skipped by passing null.
          g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &id, &icon, &summary, &body, nullptr, nullptr, nullptr);
          static_cast<NotificationServer*>(self)->got.push_back(std::string(app) + "|" + summary + "|" + body);
          // The reply has to match the declared signature, one unsigned integer, which the
          // protocol uses as the notification's id.
          g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", 7u));
        },
        nullptr, nullptr, {}};
    reg_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/Notifications", info_->interfaces[0], &vtable,
                                             this, nullptr, nullptr);
    // The name is granted later, from the main loop. Tests must pump until owned is true before
    // they send anything.
    owner_ = g_bus_own_name_on_connection(bus_, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                                          +[](GDBusConnection*, const gchar*, gpointer s) {
                                            static_cast<NotificationServer*>(s)->owned = true;
                                          },
                                          nullptr, this, nullptr);
  }
  // Undoes the set-up in reverse, with the name given up first. The callbacks hold a raw pointer
  // to this object, so they must be gone before it is.
  ~NotificationServer() {
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(bus_, reg_);
    g_dbus_node_info_unref(info_);
    g_object_unref(bus_);
  }
  // One entry for each call received, written as "application|summary|body".
  std::vector<std::string> got;
  bool owned = false;

 private:
  GDBusConnection* bus_;
  GDBusNodeInfo* info_;
  guint reg_, owner_;
};

TEST_F(PageApi, NotificationGoesToTheDesktopNotificationServer) {
  NotificationServer server;
  ASSERT_TRUE(pump_until([&] { return server.owned; }));
  EXPECT_EQ(js(main_, "return [Notification.permission, await Notification.requestPermission()];"),
            R"(["granted","granted"])");
  // The page cannot overwrite the permission: the assignment has no effect and the value still
  // reads as granted.
  EXPECT_EQ(js(main_, "Notification.permission = 'denied'; return Notification.permission;"), "\"granted\"");
  js(main_, "new Notification('Price alert', {body: 'EURUSD above 1.1'}); return 0;");
  EXPECT_TRUE(pump_until([&] { return !server.got.empty(); }));
  ASSERT_EQ(server.got.size(), 1u);
  EXPECT_EQ(server.got[0], "Divudud Erodaz|Price alert|EURUSD above 1.1");
  // A body from the trading server reaches the server as text, never as its markup.
  js(main_, "new Notification('Fill <b>', {body: '<b>EURUSD</b> & <a href=\\'x\\'>more</a>'}); return 0;");
  EXPECT_TRUE(pump_until([&] { return server.got.size() == 2; }));
  ASSERT_EQ(server.got.size(), 2u);
  // Only the body is escaped. The summary keeps its <b> as it was sent, while in the body each <,
  // >, & and ' becomes an entity.
  EXPECT_EQ(server.got[1], "Divudud Erodaz|Fill <b>|&lt;b&gt;EURUSD&lt;/b&gt; &amp; &lt;a href=&apos;x&apos;&gt;more&lt;/a&gt;");
}

}  // namespace

namespace {

// Hashes the decompressed bytes of a resource straight from the built-in table, as the reference
// for what the page receives. An unknown path or data that cannot be decompressed gives "missing",
// which can never equal a hex digest.
std::string table_sha256(const char* path) {
  const fw::Resource* r = testsite::table().find(path);
  std::vector<std::uint8_t> bytes;
  if (!r || !fw::brotli_decompress(r->data, r->size, bytes)) return "missing";
  gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, bytes.data(), bytes.size());
  std::string h = hex;
  g_free(hex);
  return h;
}

TEST_F(PageApi, LargeResourcesArriveWholeFromTheWorker) {
  // Several at once, so answers from the worker thread interleave.
  EXPECT_EQ(js(main_, "const all = await Promise.all([1, 2, 3].map(() => fetch('/assets/noise.bin').then(r => r.arrayBuffer())));"
                      " const hex = b => [...new Uint8Array(b)].map(x => x.toString(16).padStart(2, '0')).join('');"
                      " const d = await Promise.all(all.map(b => crypto.subtle.digest('SHA-256', b)));"
                      " return [...new Set(d.map(hex))];"),
            "[\"" + table_sha256("/assets/noise.bin") + "\"]");
}

TEST_F(PageApi, OnlyTheAppOriginIsServed) {
  // The first address is the application's own. The others add a port, a user name and a longer
  // host name, and for each of them the fetch itself must fail, with no response to read a status
  // from.
  EXPECT_EQ(js(main_, "const out = [];"
                      " for (const u of ['trader://localhost/index.html', 'trader://localhost:99/index.html',"
                      "                  'trader://x@localhost/index.html', 'trader://localhost.evil/index.html']) {"
                      "   try { out.push((await fetch(u)).status); } catch (e) { out.push('refused'); } }"
                      " return out;"),
            "[200,\"refused\",\"refused\",\"refused\"]");
}

TEST_F(PageApi, DownloadsGoToTheDownloadFolderUnderFreeNamesAndThePageHearsWhere) {
  const std::string folder = dir_.path + "/Downloads";
  platform::set_download_folder(folder);
  g_mkdir_with_parents(folder.c_str(), 0700);
  // Takes the plain name in advance, so the first download has to become "export (2).csv" and the
  // second "export (3).csv".
  std::ofstream(folder + "/export.csv") << "older\n";
  // The half-second pause after each click gives the first file time to take its name before the
  // second asks for one. The address and title returned at the end show that the page was not
  // replaced by a download.
  EXPECT_EQ(js(main_, "window.__saved = [];"
                      " await __TRADER__.event.listen('download:saved', e => window.__saved.push(e.payload));"
                      " for (const text of ['a,b\\n', 'c,d\\n']) {"
                      "   const a = document.createElement('a'); a.download = 'export.csv';"
                      "   a.href = URL.createObjectURL(new Blob([text], {type: 'text/csv'}));"
                      "   document.body.appendChild(a); a.click();"
                      "   await new Promise(r => setTimeout(r, 500)); }"
                      " return [location.href, document.title];"),
            R"(["trader://localhost/index.html","host test page"])");
  EXPECT_TRUE(pump_until([&] { return js(main_, "return window.__saved.length;") == "2"; }));
  // The file already there stays; each download takes the next free name.
  EXPECT_EQ(read_file(folder + "/export.csv"), "older\n");
  EXPECT_EQ(read_file(folder + "/export (2).csv"), "a,b\n");
  EXPECT_EQ(read_file(folder + "/export (3).csv"), "c,d\n");
  const fw::json saved = fw::json::parse(js(main_, "return window.__saved;"));
  // Collected as a set, since the order of the notices is not what is being tested.
  std::set<std::string> paths;
  for (const auto& e : saved) {
    // The notice carries the name the page asked for, while path has the one the file really got.
    EXPECT_EQ(e["name"], "export.csv");
    EXPECT_EQ(e["folder"], folder);
    paths.insert(e["path"].get<std::string>());
  }
  EXPECT_EQ(paths, (std::set<std::string>{folder + "/export (2).csv", folder + "/export (3).csv"}));

  // The page may have that folder opened, and nothing else.
  EXPECT_EQ(js(main_, "return await __TRADER__.invoke('open_download_folder', {path: '/etc'});"), "null");
  // The opener's shell makes the file before it writes the line.
  EXPECT_TRUE(pump_until([&] {
    const std::string text = read_file(opened_);
    return !text.empty() && text.back() == '\n';
  }));
  // The '/etc' passed by the page is ignored: the file holds the download folder and nothing more.
  EXPECT_EQ(read_file(opened_), folder + "\n");
}

TEST(Process, RestartEndsTheEventLoopAndAsksForANewStart) {
  fwtest::TempDir dir;
  auto app = fwtest::make_app(fwtest::test_context(), dir.path);
  // Tries every 200 ms, as the window, its page or the page API may not be there yet. The script
  // does nothing while __TRADER__ is undefined, and the timer repeats until the loop has ended.
  guint tick = g_timeout_add(200, +[](gpointer p) -> gboolean {
    auto* a = static_cast<fw::App*>(p);
    fw::Window* w = a->find_window("main");
    if (w && !webkit_web_view_is_loading(w->web_view()))
      webkit_web_view_evaluate_javascript(w->web_view(), "window.__TRADER__ && __TRADER__.process.restart(); 0", -1,
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
    return G_SOURCE_CONTINUE;
  }, app.get());
  // Keeps the test from hanging: if no restart comes within 20 seconds, run() returns 3 and the
  // comparison with 0 fails.
  guint guard = g_timeout_add(20000, +[](gpointer p) -> gboolean {
    static_cast<fw::App*>(p)->exit(3);
    return G_SOURCE_REMOVE;
  }, app.get());
  EXPECT_EQ(app->run(), 0);
  // Both timers hold a raw pointer to the application, so they are removed before it is destroyed
  // at the end of the test.
  g_source_remove(tick);
  g_source_remove(guard);
  // The exit code is 0 just as for an ordinary quit, so the wish for a new start has to be read
  // from this flag.
  EXPECT_TRUE(app->restart_requested());
}

}  // namespace
