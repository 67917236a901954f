// Where a view may go (internal to the framework): main-frame navigations stay
// on the app origin, new windows are refused, and a followed link to the web
// opens in the system browser.
#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace fw {

void apply_navigation_policy(WebKitWebView* view);

}  // namespace fw
