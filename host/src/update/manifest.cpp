/*
 * Decides whether a manifest holds an update for this build. offer() drives the work:
 * parse_manifest() reads the JSON, compare_versions() ends the matter early when nothing newer is
 * named, and the signature's trusted comment must then agree with the manifest on version and file
 * name. Only the comment is checked here; the package itself is verified after its download.
 * allowed_endpoint() stands apart and is asked before and after the manifest is fetched.
 */
#include "update/manifest.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "update/minisign.hpp"

namespace update {

namespace {

// The test for emptiness is needed because all_of() is true for an empty range.
bool numeric(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric identifier without leading zeros.
std::optional<std::uint64_t> number(std::string_view s) {
  // "0" passes and "01" does not. Values beyond 64 bits fail below, where from_chars() reports
  // them as out of range.
  if (!numeric(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// The pieces are views into s and live no longer than its text. Empty pieces are kept, so "1..2"
// gives "1", "" and "2", and an empty s gives one empty piece; the callers count on that to refuse
// stray dots.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

int compare_identifiers(const std::string& a, const std::string& b) {
  const bool na = numeric(a), nb = numeric(b);
  if (na && nb) {
    // Without leading zeros, which parse_version() refuses, the longer number is the larger: "9"
    // sorts before "10" by length, with no conversion. Equal lengths compare digit by digit.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
  }
  if (na != nb) return na ? -1 : 1;  // numeric identifiers order first
  return a.compare(b);
}

// A missing or null field is an empty text; nullopt is kept for a value of the wrong type.
std::optional<std::string> text_field(const nlohmann::ordered_json& o, const char* key, std::string* error) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::string();
  if (!it->is_string()) {
    if (error) *error = std::string("the update manifest's \"") + key + "\" is not a text";
    return std::nullopt;
  }
  return it->get<std::string>();
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  // Build metadata goes first because it may contain a hyphen: in "1.2.3+a-b" the search for a
  // pre-release would otherwise cut at that hyphen.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split(text.substr(plus + 1), '.'))
      if (!identifier(id)) return std::nullopt;
    text = text.substr(0, plus);
  }
  Version v;
  // Only the first hyphen separates; later ones belong to the identifiers, so "1.0.0-rc-1" has the
  // single identifier "rc-1".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      // An all-digit identifier must also be a proper number: "01" is refused, while "0a" counts
      // as text and passes.
      if (!identifier(id) || (numeric(id) && !number(id))) return std::nullopt;
      v.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int compare_versions(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A pre-release orders before its release.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i)
    if (int c = compare_identifiers(a.pre[i], b.pre[i]); c != 0) return c < 0 ? -1 : 1;
  // With all shared identifiers equal, the longer list is the newer: 1.0.0-rc orders before
  // 1.0.0-rc.1.
  if (a.pre.size() != b.pre.size()) return a.pre.size() < b.pre.size() ? -1 : 1;
  return 0;
}

std::optional<Release> parse_manifest(const nlohmann::ordered_json& manifest, const std::string& target,
                                      std::string* error) {
  auto fail = [error](std::string why) -> std::optional<Release> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (!manifest.is_object()) return fail("the update manifest is not a JSON object");
  Release r;
  auto version = manifest.find("version");
  if (version == manifest.end() || !version->is_string() || !parse_version(version->get<std::string>()))
    return fail("the update manifest's \"version\" is not a semantic version");
  r.version = version->get<std::string>();
  auto notes = text_field(manifest, "notes", error);
  auto date = text_field(manifest, "pub_date", error);
  if (!notes || !date) return std::nullopt;
  r.notes = *notes;
  r.date = *date;

  auto platforms = manifest.find("platforms");
  // Having no package for the target is not an error yet. offer() complains about the empty url
  // only if the version is newer.
  if (platforms == manifest.end()) return r;
  if (!platforms->is_object()) return fail("the update manifest's \"platforms\" is not an object");
  auto entry = platforms->find(target);
  if (entry == platforms->end()) return r;
  // An entry that is not an object gets end() for both fields and so meets the same error as one
  // that lacks them.
  const auto url = entry->is_object() ? entry->find("url") : entry->end();
  const auto signature = entry->is_object() ? entry->find("signature") : entry->end();
  if (url == entry->end() || signature == entry->end() || !url->is_string() || !signature->is_string())
    return fail("the update manifest's package for " + target + " lacks its url or signature");
  r.url = url->get<std::string>();
  // The manifest carries the signature file base64-encoded.
  auto sig = decode_base64(signature->get<std::string>());
  if (!sig) return fail("the update manifest's signature for " + target + " is not base64");
  r.signature = std::move(*sig);
  return r;
}

// Fixed when the program is built, and compared exactly with the keys under "platforms" in the
// manifest.
std::string current_target() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

// For "file:app.tar.gz<tab>version:1.2.3" the result is version 1.2.3 and file app.tar.gz. Fields
// may come in any order, unknown names are skipped, and a value may itself contain colons since
// only the first one splits.
std::optional<SignedFields> parse_signed_fields(std::string_view comment, std::string* error) {
  auto fail = [error](std::string why) -> std::optional<SignedFields> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  std::optional<std::string> version, file;
  for (auto field : split(comment, '\t')) {
    const auto colon = field.find(':');
    if (colon == std::string_view::npos) continue;  // e.g. minisign's own "hashed"
    const auto name = field.substr(0, colon);
    auto* slot = name == "version" ? &version : name == "file" ? &file : nullptr;
    if (!slot) continue;
    // Two values would leave it open which one was meant.
    if (*slot) return fail("the update's signed comment names its " + std::string(name) + " twice");
    *slot = std::string(field.substr(colon + 1));
  }
  if (!version || version->empty()) return fail("the update's signed comment names no version");
  if (!file || file->empty()) return fail("the update's signed comment names no file");
  return SignedFields{std::move(*version), std::move(*file)};
}

std::string url_file_name(const std::string& url) {
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr),
                                                     g_uri_unref);
  if (!uri) return {};
  const std::string path = g_uri_get_path(uri.get());
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// *error is written only on refusal; the updater's check takes an untouched, empty error as
// success.
bool allowed_endpoint(const std::string& url, std::string* error) {
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr),
                                                     g_uri_unref);
  const char* scheme = uri ? g_uri_get_scheme(uri.get()) : nullptr;
  const char* host = uri ? g_uri_get_host(uri.get()) : nullptr;
  if (scheme && host && *host) {
    if (g_ascii_strcasecmp(scheme, "https") == 0) return true;
    if (g_ascii_strcasecmp(scheme, "http") == 0) {
      if (g_ascii_strcasecmp(host, "localhost") == 0) return true;
      if (GInetAddress* ip = g_inet_address_new_from_string(host)) {
        const bool loopback = g_inet_address_get_is_loopback(ip);
        g_object_unref(ip);
        if (loopback) return true;
      }
    }
  }
  if (error) *error = "the update manifest must come over https (plain http only from this machine): " + url;
  return false;
}

Offer offer(const nlohmann::ordered_json& manifest, const Version& running, const std::string& target,
            const PublicKey& key) {
  Offer o;
  auto release = parse_manifest(manifest, target, &o.error);
  if (!release) return o;
  // parse_manifest() has already parsed this version, so the dereference finds a value. An equal
  // or older version returns with both release and error empty, before url or signature are looked
  // at.
  if (compare_versions(*parse_version(release->version), running) <= 0) return o;
  if (release->url.empty()) {
    o.error = "the update manifest has no package for " + target;
    return o;
  }
  auto comment = signed_comment(release->signature, key, &o.error);
  if (!comment) {
    o.error = "the update's signature is not valid: " + o.error;
    return o;
  }
  auto fields = parse_signed_fields(*comment, &o.error);
  if (!fields) return o;
  // The texts must match exactly, not just in order: 1.2.3+a and 1.2.3 compare as equal versions
  // but are refused here.
  if (fields->version != release->version) {
    o.error = "the update package is signed as version " + fields->version + ", not the manifest's " +
              release->version;
    return o;
  }
  if (const std::string file = url_file_name(release->url); fields->file != file) {
    o.error = "the update package is signed as " + fields->file + ", not the manifest's " + file;
    return o;
  }
  o.release = std::move(*release);
  return o;
}

}  // namespace update
