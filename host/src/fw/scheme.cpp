/*
 * Answers WebKit's requests for the app's URI scheme from a resource table. on_scheme_request
 * checks the origin and resolves the path, then serves small or already decompressed entries at
 * once. Larger ones are decompressed on a detached thread and go back through post_main to be
 * finished. Each path ends in finish_served or finish_with_error.
 */
#include "fw/scheme.hpp"

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <webkit2/webkit2.h>

#include "fw/app.hpp"
#include "fw/main_thread.hpp"
#include "fw/resources.hpp"

namespace fw {

namespace {

// Compared with the stored size, not the decompressed one.
constexpr std::size_t kInlineDecompressLimit = 64 * 1024;  // compressed; larger ones go to a worker

// All failures carry the same NOT_FOUND code, decompression errors included; only the message
// differs.
void finish_with_error(WebKitURISchemeRequest* req, const char* msg) {
  GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, msg);
  webkit_uri_scheme_request_finish_error(req, err);
  g_error_free(err);
}

void finish_served(WebKitURISchemeRequest* req, Served s) {
  // The response reads the cached bytes in place and holds them while it does.
  auto* holder = new Bytes(std::move(s.bytes));
  // Nothing is copied: the GBytes points into the cached vector, and its free function deletes the
  // holder, and with it the shared reference, once the last user lets go.
  GBytes* bytes = g_bytes_new_with_free_func(
      (*holder)->data(), (*holder)->size(), [](gpointer p) { delete static_cast<Bytes*>(p); }, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(resp, 200, "OK");
  webkit_uri_scheme_response_set_content_type(resp, s.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Content-Type in the header map too: fetch and instantiateStreaming read it from there.
  soup_message_headers_append(headers, "Content-Type", s.content_type.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kOrigin).c_str());
  if (!s.content_security_policy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy", s.content_security_policy.c_str());
  // The response takes ownership of the headers, so they are not released here, unlike the three
  // objects below.
  webkit_uri_scheme_response_set_http_headers(resp, headers);
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_scheme_request(WebKitURISchemeRequest* req, gpointer data) {
  const ResourceTable* table = static_cast<const ResourceTable*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(req);
  // ENCODED leaves percent escapes in the path, because resolve_resource decodes them; decoding
  // here too would turn "%2541" into "A". A URI that does not parse gives null and is refused
  // below.
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  // Only the app origin itself: no user part, no port.
  bool ours = parsed && g_strcmp0(g_uri_get_host(parsed), "localhost") == 0 && g_uri_get_port(parsed) == -1 &&
              !g_uri_get_userinfo(parsed);
  // Copied, as the string belongs to the parsed URI that is released next.
  std::string path = parsed ? g_uri_get_path(parsed) : "";
  if (parsed) g_uri_unref(parsed);
  if (!ours || !table) return finish_with_error(req, "not found");
  const Resource* r = resolve_resource(*table, path);
  if (!r) return finish_with_error(req, "not found");
  if (r->size <= kInlineDecompressLimit || is_decompressed(*r)) {
    auto s = serve(*table, path);
    if (!s) return finish_with_error(req, "resource could not be decompressed");
    return finish_served(req, std::move(*s));
  }
  // Keeps the request alive across the thread; the posted function drops this reference after
  // finishing it.
  g_object_ref(req);
  std::thread([req, table, path] {
    auto s = serve(*table, path);
    auto* boxed = new std::optional<Served>(std::move(s));
    // WebKitGTK objects belong to the main thread, so the worker only prepares the answer. The
    // boxed result is owned and deleted by the posted function.
    post_main([req, boxed] {
      if (*boxed) finish_served(req, std::move(**boxed));
      else finish_with_error(req, "resource could not be decompressed");
      delete boxed;
      g_object_unref(req);
    });
  }).detach();
}

}  // namespace

// The table is handed over as plain user data with no destroy function, so it must outlive the
// context's use of it. A null table is accepted: requests then end as not found.
void register_app_scheme(WebKitWebContext* context, const ResourceTable* table) {
  const std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request,
                                         const_cast<ResourceTable*>(table), nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(sec, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, scheme.c_str());
}

}  // namespace fw
