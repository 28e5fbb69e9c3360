#pragma once
// A manager's disable or enable of a machine, followed until the machine confirms it: booked as
// pending before it is sent, applied when the machine's status says it holds it, failed (with the
// reason) when it could not be sent, when a later command replaced it, or when the machine was
// heard from for a while without confirming it. The machine's disable as it last said it is kept
// on the floor, so that the page shows it while the machine is switched off.

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <string>

#include "floor/language.h"
#include "floor/web_context.h"

namespace fr::floor {

// The machine's commands, newest first (the last few), and its disable as it last said it:
// {"disabled": true|false|null, "commands": [{id, command, operator, state, reason, issued,
// settled}]}.
nlohmann::json machine_commands(pqxx::transaction_base& w, const std::string& machine);

// Settles pending commands: applied, or failed when the machine does not confirm; true when
// anything changed.
bool settle_commands(pqxx::work& w);

// The machine page's panel: its disable as the machine last said it, the commands and their
// state, and (for a manager) the disable and enable buttons.
std::string command_panel(Lang lang, const std::string& machine, const nlohmann::json& commands,
                          const Session& s);
// The floor table's mark of a machine the floor has disabled ("" when it has not), whether or
// not the machine is on, and of a command on its way.
std::string disabled_mark(Lang lang, const nlohmann::json& disabled, const std::string& pending);

void post_machine_command(WebContext& ctx, const httplib::Request& req, httplib::Response& res);

}  // namespace fr::floor
