#pragma once
// A machine's page below its commands: what it is doing (state, last heard from, credits,
// today's and the shift's return, open alerts), its last rounds as boards a page at a time, its
// events with their time and sentence, and its meters by their labels.

#include <httplib.h>

#include <string>

#include "floor/web_context.h"

namespace fr::floor {

// alerts: the open alerts as the alerts' page draws them, with their forms.
std::string machine_details(WebContext& ctx, const httplib::Request& req, const std::string& id,
                            const std::string& alerts);

}  // namespace fr::floor
