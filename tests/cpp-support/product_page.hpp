// Steps of the product's own UI that several real-window tests take.
#pragma once
#include <string>

#include <webkit2/webkit2.h>

#include "fw/app.hpp"

namespace fwtest {

// Polls page script until it answers something other than false or null; short single calls, so a
// call lost to a navigation only costs one round. The last answer, or "timed out".
std::string wait_in_page(WebKitWebView* view, const std::string& body, int ms = 30000);

// Signs in as the seeded trader 10001 on the server at `server_url`, leaves the session where the
// app reads it at start and reloads. The account number as JSON text, or what went wrong.
std::string sign_in_and_reload(WebKitWebView* view, const std::string& server_url);

// Right-clicks the rail's accounts entry until its menu offers `item` (exact text) and chooses it;
// "true" once chosen.
std::string choose_accounts_action(WebKitWebView* view, const std::string& item);

// The first window other than `main`, waited for up to `ms`; nullptr if none opened.
fw::Window* wait_other_window(fw::App& app, const fw::Window* main, int ms = 10000);

// Page script that defines `set(name, value)`: types into the input of that name as a user would.
extern const char* const kSetInput;

}  // namespace fwtest
