// The terminal's frames on the push socket: ping, sub, unsub and chart_sync.
#pragma once
#include <string_view>

#include "api/context.hpp"
#include "net/server.hpp"

namespace ts::api {

inline constexpr const char* kWsPath = "/app/ws";

// Answers one frame of a client: pong, acks and refusals, or a chart_sync
// relayed to the same account's other connections.
void handle_frame(Context& ctx, const net::PushClientPtr& from, std::string_view frame, bool text);

// Token check, logout key and the frame protocol, for the server's push socket.
net::WsHooks ws_hooks(Context& ctx);

}  // namespace ts::api
