#pragma once
// The floor's keeper: once a second the pending commands settled, every other second the alerts
// brought up to what holds now (tools/floor/alerts.h, commands.h), and the open pages told when
// anything changed. Several services may share a floor: one keeps it at a time, the others wait.

#include "floor/web_context.h"

namespace fr::floor {

// Runs until ctx.stop is set; a database that is away is tried again.
void run_keeper(WebContext& ctx);

}  // namespace fr::floor
