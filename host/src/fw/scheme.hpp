// The app scheme: every page of the app origin served from the resource table
// (internal to the framework).
#pragma once

typedef struct _WebKitWebContext WebKitWebContext;

namespace fw {

struct ResourceTable;

// Registers the scheme on the context, secure and CORS-enabled (never "local":
// that breaks fetch). Only the app origin itself is answered: no user part, no port.
void register_app_scheme(WebKitWebContext* context, const ResourceTable* table);

}  // namespace fw
