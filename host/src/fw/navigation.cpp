/*
 * Decides where a web view may go by handling two WebKit signals. App pages, blank and srcdoc
 * documents and the app's own blobs load in place; other targets are ignored, and a clicked http
 * or https link is handed to the system browser. New-window requests are ignored whatever their
 * target, with the same browser route for clicked links.
 */
#include "fw/navigation.hpp"

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "fw/app.hpp"
#include "platform/open_url.hpp"

namespace fw {

namespace {

bool is_http(std::string_view uri) {
  return uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves response decisions to WebKit's default handling; TRUE further down means the
  // decision has been made here.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string uri = webkit_uri_request_get_uri(request);
  // Only a followed link goes to the browser; script-driven navigations are just refused.
  bool user = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    if (is_http(uri) && user) platform::open_url(uri);
    return TRUE;
  }
  if (is_app_uri(uri) || uri == "about:blank" || uri == "about:srcdoc" ||
      uri.rfind("blob:" + std::string(kOrigin) + "/", 0) == 0) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Everything else leaves the app: dropped files, remote pages, other schemes.
  webkit_policy_decision_ignore(decision);
  if (is_http(uri) && user) platform::open_url(uri);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

void apply_navigation_policy(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace fw
