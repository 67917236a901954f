/*
 * Assembles the script that gives a page its API, from three text pieces that are valid JavaScript
 * only when joined. The head opens a function and leaves early outside the app's top frame, the
 * core defines the API, and the tail freezes it, publishes it and closes the function. KEY and
 * LABEL are declared between head and core, and plugin bodies run between core and tail, while the
 * API can still be extended. On the page, calls go out through invoke with the key, and events
 * come back through the dispatch function to the handlers kept in listeners.
 */
#include "fw/page_api.hpp"

#include <nlohmann/json.hpp>

namespace fw {

namespace {

// Captures every built-in it uses before the page's own scripts can replace them.
constexpr std::string_view kHead = R"JS((function () {
'use strict';
if (window.top !== window || location.protocol !== 'trader:' || location.host !== 'localhost') return;
var handlers = window.webkit && window.webkit.messageHandlers;
var channel = handlers && handlers.__trader_ipc;
if (!channel) return;
var post = channel.postMessage.bind(channel);
var freeze = Object.freeze, define = Object.defineProperty, assign = Object.assign;
var stringify = JSON.stringify, parse = JSON.parse;
var PromiseCtor = Promise, MapCtor = Map;
)JS";

// invoke sends its arguments as JSON text and accepts objects alone: null becomes "{}", while [1]
// gives "[1]", fails the first-character test and is rejected. listeners maps an event to its
// handlers by id, so one function registered twice is held twice. The first handler of an event
// asks the host to listen, later ones resolve at once, and removing the last sends unlisten. A
// second call of the same unlisten finds no id and does nothing.
constexpr std::string_view kCore = R"JS(
function toText(e) { return typeof e === 'string' ? e : (e && e.message) ? String(e.message) : String(e); }
function invoke(cmd, args) {
  if (typeof cmd !== 'string') return PromiseCtor.reject('command name must be a string');
  var body;
  try { body = stringify(args === undefined || args === null ? {} : args); }
  catch (e) { return PromiseCtor.reject(toText(e)); }
  if (typeof body !== 'string' || body.charAt(0) !== '{') return PromiseCtor.reject('command arguments must be an object');
  return post({ key: KEY, cmd: cmd, args: body }).then(
    function (r) { return typeof r === 'string' ? parse(r) : null; },
    function (e) { throw toText(e); });
}
var listeners = new MapCtor();
var nextId = 1;
function listen(event, handler) {
  if (typeof event !== 'string' || typeof handler !== 'function') return PromiseCtor.reject('listen takes an event name and a function');
  var set = listeners.get(event);
  var first = !set;
  if (first) { set = new MapCtor(); listeners.set(event, set); }
  var id = nextId++;
  set.set(id, handler);
  var unlisten = function () { removeListener(event, id); };
  if (!first) return PromiseCtor.resolve(unlisten);
  return invoke('plugin:event|listen', { event: event }).then(function () { return unlisten; },
    function (e) { removeListener(event, id); throw e; });
}
function removeListener(event, id) {
  var set = listeners.get(event);
  if (!set || !set.delete(id)) return;
  if (set.size === 0) {
    listeners.delete(event);
    invoke('plugin:event|unlisten', { event: event }).catch(function () {});
  }
}
function emit(event, payload) {
  return invoke('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload });
}
function emitTo(target, event, payload) {
  return invoke('plugin:event|emit_to', { target: target, event: event, payload: payload === undefined ? null : payload });
}
define(window, '__TRADER_EVENT_DISPATCH__', { value: function (event, payloadJson) {
  var set = listeners.get(event);
  if (!set) return;
  var payload = null;
  try { payload = parse(payloadJson); } catch (e) { return; }
  set.forEach(function (h) {
    try { h({ event: event, windowLabel: LABEL, payload: payload }); } catch (e) { console.error(e); }
  });
} });
var api = {
  invoke: invoke,
  event: { listen: listen, emit: emit, emitTo: emitTo },
  app: {
    getName: function () { return invoke('plugin:app|name'); },
    getVersion: function () { return invoke('plugin:app|version'); },
    getIdentifier: function () { return invoke('plugin:app|identifier'); }
  },
  window: {
    label: LABEL,
    close: function () { return invoke('plugin:window|close'); },
    setFocus: function () { return invoke('plugin:window|set_focus'); },
    isFocused: function () { return invoke('plugin:window|is_focused'); },
    title: function () { return invoke('plugin:window|title'); },
    innerSize: function () { return invoke('plugin:window|inner_size'); }
  }
};
)JS";

// Must come after the plugin bodies, since nothing can be added to api once it is frozen. Children
// are frozen before their parent, so api has to stay a tree: a cycle would recurse without end.
constexpr std::string_view kTail = R"JS(
function deepFreeze(o) {
  Object.getOwnPropertyNames(o).forEach(function (k) {
    var v = o[k];
    if (v && typeof v === 'object' && !Object.isFrozen(v)) deepFreeze(v);
  });
  return freeze(o);
}
define(window, '__TRADER__', { value: deepFreeze(api), enumerable: false, writable: false, configurable: false });
})();
)JS";

}  // namespace

// Each body gets a function of its own, so its var declarations do not reach other plugins. The
// line break after the body keeps a closing line comment in it from swallowing the "})". The
// plugin name lands in a line comment and must hold no line break.
std::string wrap_plugin_script(std::string_view plugin, std::string_view body) {
  std::string s = "\n// plugin " + std::string(plugin) + "\n(function (api, invoke, window) {\n";
  s += body;
  s += "\n})(api, invoke, window);\n";
  return s;
}

std::string build_page_script(std::string_view key, std::string_view label,
                              std::string_view plugin_bodies) {
  std::string s(kHead);
  // A JSON string is also a JavaScript literal, so quotes and backslashes arrive escaped: a"b
  // becomes "a\"b". dump throws if the text is not valid UTF-8.
  s += "var KEY = " + nlohmann::json(std::string(key)).dump() + ";\n";
  s += "var LABEL = " + nlohmann::json(std::string(label)).dump(-1, ' ', true) + ";\n";
  s += kCore;
  s += plugin_bodies;
  s += kTail;
  return s;
}

}  // namespace fw
