// Web-process extension that gives pages of the application's origin a
// frozen `window.__TRADER_VAULT__` with synchronous seal/open. The key
// arrives in the extension's start-up data and stays in this process: page
// script only ever sees sealed text and the texts it sealed.
#include <jsc/jsc.h>
#include <sodium.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "vault/init_data.hpp"
#include "vault/vault_crypto.hpp"

namespace {

constexpr std::string_view app_origin_prefix = "trader://localhost/";

vault::Key* g_key = nullptr;  // locked in memory, lives as long as the process

// Arguments are checked here with builtins captured before any page script
// runs, so a page cannot loosen the checks by patching prototypes. Texts must
// be well-formed UTF-16: a lone surrogate has no UTF-8 form and would be
// sealed as something other than what the page holds.
constexpr const char* wrapper_source = R"JS(
(function (nativeSeal, nativeOpen) {
  'use strict';
  const wellFormed = Function.prototype.call.bind(String.prototype.isWellFormed);
  const freeze = Object.freeze;
  const check = (name, context, text) => {
    if (typeof context !== 'string' || typeof text !== 'string')
      throw new TypeError(name + ': context and text must be strings');
    if (!wellFormed(context) || !wellFormed(text))
      throw new TypeError(name + ': context and text must be well-formed UTF-16');
  };
  const vault = freeze({
    seal: freeze(function seal(context, text) { check('seal', context, text); return nativeSeal(context, text); }),
    open: freeze(function open(context, text) { check('open', context, text); return nativeOpen(context, text); }),
  });
  Object.defineProperty(globalThis, '__TRADER_VAULT__', {
    value: vault, writable: false, enumerable: false, configurable: false,
  });
})
)JS";

std::optional<std::string> utf8_of(JSCValue* value) {
  if (!jsc_value_is_string(value)) return std::nullopt;
  GBytes* bytes = jsc_value_to_string_as_bytes(value);  // keeps embedded NULs
  gsize n = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &n));
  std::string out(data ? data : "", n);
  g_bytes_unref(bytes);
  return out;
}

JSCValue* string_value(JSCContext* js, const std::string& text) {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  JSCValue* v = jsc_value_new_string_from_bytes(js, bytes);
  g_bytes_unref(bytes);
  return v;
}

JSCValue* throw_type_error(JSCValue* any, const char* message) {
  JSCContext* js = jsc_value_get_context(any);
  jsc_context_throw_with_name(js, "TypeError", message);
  return jsc_value_new_undefined(js);
}

JSCValue* native_seal(JSCValue* context, JSCValue* text, gpointer) {
  auto c = utf8_of(context);
  auto t = utf8_of(text);
  if (!c || !t) return throw_type_error(context, "seal: context and text must be strings");
  std::string sealed = vault::seal(*g_key, *c, *t);
  sodium_memzero(t->data(), t->size());
  return string_value(jsc_value_get_context(context), sealed);
}

JSCValue* native_open(JSCValue* context, JSCValue* text, gpointer) {
  auto c = utf8_of(context);
  auto t = utf8_of(text);
  if (!c || !t) return throw_type_error(context, "open: context and text must be strings");
  JSCContext* js = jsc_value_get_context(context);
  auto opened = vault::open(*g_key, *c, *t);
  if (!opened) return jsc_value_new_null(js);
  JSCValue* v = string_value(js, *opened);
  sodium_memzero(opened->data(), opened->size());
  return v;
}

JSCValue* make_native(JSCContext* js, const char* name, GCallback cb) {
  return jsc_value_new_function(js, name, cb, nullptr, nullptr, JSC_TYPE_VALUE, 2, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri || !std::string_view(uri).starts_with(app_origin_prefix)) return;

  JSCContext* js = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* install = jsc_context_evaluate(js, wrapper_source, -1);
  JSCValue* seal = make_native(js, "seal", G_CALLBACK(native_seal));
  JSCValue* open = make_native(js, "open", G_CALLBACK(native_open));
  JSCValue* done = jsc_value_function_call(install, JSC_TYPE_VALUE, seal, JSC_TYPE_VALUE, open, G_TYPE_NONE);
  if (JSCException* e = jsc_context_get_exception(js)) {
    g_warning("vault: cannot install the page vault: %s", jsc_exception_get_message(e));
    jsc_context_clear_exception(js);
  }
  g_clear_object(&done);
  g_object_unref(open);
  g_object_unref(seal);
  g_object_unref(install);
  g_object_unref(js);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*,
                                                                              const GVariant* user_data) {
  if (sodium_init() < 0) return;
  auto key = vault::key_from_extension_init_data(const_cast<GVariant*>(user_data));
  if (!key) return;  // no key this launch: pages get no vault and persist no secrets
  g_key = static_cast<vault::Key*>(sodium_malloc(sizeof(vault::Key)));
  if (!g_key) return;
  std::memcpy(g_key->data(), key->data(), key->size());
  sodium_memzero(key->data(), key->size());
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
