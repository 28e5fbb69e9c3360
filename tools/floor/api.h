#pragma once
// The floor as JSON for other programs, and the live-update stream the pages listen to.

#include <httplib.h>

#include "floor/web_context.h"

namespace fr::floor {

void get_api_machines(WebContext& ctx, const httplib::Request& req, httplib::Response& res);
void get_api_machine(WebContext& ctx, const httplib::Request& req, httplib::Response& res);
// Server-sent events: "change" when the floor's data changed. At most kLiveStreams at once,
// each closed after a while (the browser opens it again), so that they cannot hold every worker.
void get_events(WebContext& ctx, const httplib::Request& req, httplib::Response& res);
constexpr int kLiveStreams = 16;

}  // namespace fr::floor
