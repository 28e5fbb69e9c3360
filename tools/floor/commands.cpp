/*
 * Lets operators disable and enable play on a machine and follows each command to its outcome. A
 * posted form becomes a row in the commands table and then a signed message in the collector's
 * outbox. The row stays pending until settle_commands compares it with what the machine last
 * reported, a later command replaces it or the outbox turns the message down. The panel and the
 * mark only draw what they are handed; the state itself lives in PostgreSQL.
 */
#include "floor/commands.h"

#include <chrono>

#include "floor/auth.h"
#include "floor/html.h"
#include "floor/roles.h"
#include "floor_link/floor_link.h"

namespace fr::floor {
namespace {

using json = nlohmann::json;

constexpr int kShown = 8;  // commands the machine page lists

// Why a command failed, in the words the page shows (translated there).
constexpr const char* kNoKey = N_("the machine has no command key (fruitring-floor machine-key)");
constexpr const char* kReplaced = N_("replaced by a later command");
constexpr const char* kNotConfirmed =
    N_("the machine was heard from but did not confirm it (is its command key the floor's?)");
// Nothing reads this array: it holds the outbox's error text inside N_, because state_cell passes
// the stored reason to tr. The words must stay equal to those Outbox::send returns.
[[maybe_unused]] constexpr const char* kOutboxReasons[] = {
    N_("the broker is not reachable"),  // the collector's outbox (collector.h)
};

// The stored name is at once the form's value, the button's id, the text in the database and part
// of the signed message, so renaming one touches all four.
struct CommandInfo {
  std::string_view stored;
  const char* words;
  const char* pending;  // the machine page's words while it waits
};
// settle_commands knows these names too: its SQL takes 'disable' to ask for floor_disabled true
// and whatever else is stored to ask for false. A third command needs its own test there.
constexpr CommandInfo kCommands[] = {
    {"disable", N_("Disable"), N_("disable pending")},
    {"enable", N_("Enable"), N_("enable pending")},
};
// The pointer leads into the constant table, so it stays valid; a name outside the table gives
// null.
const CommandInfo* command_named(std::string_view c) {
  for (const CommandInfo& i : kCommands)
    if (i.stored == c) return &i;
  return nullptr;
}

// Wall clock rather than steady clock, since nonces are compared with those stored by earlier
// runs.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A state other than applied or failed is drawn as pending. The offline flag changes only the
// words of a pending command.
std::string state_cell(Lang lang, const json& c, bool offline) {
  const std::string state = c["state"];
  if (state == "applied")
    return "<span class=\"command applied\">✓ " + std::string(tr(lang, "applied")) + "</span> " +
           esc(c["settled"].get<std::string>());
  if (state == "failed") {
    const std::string why = c["reason"];
    return "<span class=\"command failed\">✗ " + std::string(tr(lang, "failed")) +
           "</span>: " + esc(tr(lang, why));
  }
  return "<span class=\"command pending\">◌ " + std::string(tr(lang, "pending")) + "</span>: " +
         (offline ? tr(lang, "the machine is off the floor; it takes the command when it is back")
                  : tr(lang, "waiting for the machine to confirm"));
}

}  // namespace

json machine_commands(pqxx::transaction_base& w, const std::string& machine) {
  json out;
  const auto m =
      w.exec_params("SELECT floor_disabled, status FROM machines WHERE id = $1", machine);
  // Three values: null when the machine is unknown or has not reported, otherwise what it last
  // said. command_panel has separate words for each.
  out["disabled"] = m.empty() || m[0][0].is_null() ? json() : json(m[0][0].as<bool>());
  out["offline"] = !m.empty() && m[0][1].as<std::string>() == "offline";
  json list = json::array();
  for (const auto& r : w.exec_params(
           "SELECT id, command, operator, state, reason, to_char(issued, 'YYYY-MM-DD "
           "HH24:MI:SS'), coalesce(to_char(settled, 'YYYY-MM-DD HH24:MI:SS'), '') FROM commands "
           "WHERE machine = $1 ORDER BY id DESC LIMIT $2",
           machine, kShown))
    list.push_back({{"id", r[0].as<long long>()},
                    {"command", r[1].as<std::string>()},
                    {"operator", r[2].as<std::string>()},
                    {"state", r[3].as<std::string>()},
                    {"reason", r[4].as<std::string>()},
                    {"issued", r[5].as<std::string>()},
                    {"settled", r[6].as<std::string>()}});
  // Set even when the list is empty, because command_panel reads the key from a const object,
  // where a missing key is undefined behaviour.
  out["commands"] = list;
  return out;
}

// Runs in the caller's transaction and leaves the commit to it. The order matters: confirmed
// commands are settled first, so the time limit cannot fail them. A null floor_disabled matches
// neither command, which stays pending. For example, a command first heard after at 12:00:05 fails
// once it is past 12:00:35, provided the machine was heard again at 12:00:20 or later and is not
// offline.
bool settle_commands(pqxx::work& w) {
  // Applied: the machine says it holds what the command asked (its status carries its disable).
  auto n = w.exec(
                "UPDATE commands c SET state = 'applied', settled = now() FROM machines m "
                "WHERE m.id = c.machine AND c.state = 'pending' "
                "AND m.floor_disabled = (c.command = 'disable')")
               .affected_rows();
  // The first time the machine is heard from after the command was sent: from then on it has
  // had the command (the broker keeps it for a machine that is away).
  w.exec(
      "UPDATE commands c SET heard = m.heard FROM machines m WHERE m.id = c.machine "
      "AND c.state = 'pending' AND c.heard IS NULL AND m.heard > c.issued");
  // Heard from for a while since, and still not confirmed: a machine that refused it (a command
  // key other than the floor's drops it without a word).
  n += w.exec_params(
            "UPDATE commands c SET state = 'failed', settled = now(), reason = $1 FROM machines m "
            "WHERE m.id = c.machine AND c.state = 'pending' AND c.heard < now() - interval "
            "'30 seconds' AND m.heard >= c.heard + interval '15 seconds' AND m.status <> 'offline'",
            std::string(kNotConfirmed))
           .affected_rows();
  // Counts settled commands only; noting the first time heard changes no command's state.
  return n > 0;
}

std::string command_panel(Lang lang, const std::string& machine, const json& commands,
                          const Session& s) {
  std::string h = "<div id=\"commands\"><p id=\"play-state\">";
  const json& d = commands["disabled"];
  if (d.is_null())
    h += tr(lang, "Play: the machine has not said whether the floor disabled it.");
  else if (d.get<bool>())
    h += "<span class=\"flag disabled\">⊘ " +
         std::string(tr(lang, "Play disabled from the floor")) + "</span>";
  else
    h += tr(lang, "Play enabled.");
  h += " <small>" + std::string(tr(lang, "(as the machine last said)")) + "</small></p>";
  // Leaves the buttons out for a role without the right; post_machine_command tests the right
  // again, as a form can be posted without this page.
  if (may(s.role, Right::command))
    for (const CommandInfo& c : kCommands)
      h += "<form class=\"inline\" method=\"post\" action=\"/machine/" + esc(machine) +
           "/command\"><input type=\"hidden\" name=\"csrf\" value=\"" + esc(s.csrf) +
           "\"><input type=\"hidden\" name=\"command\" value=\"" + std::string(c.stored) +
           "\"><button id=\"" + std::string(c.stored) + "\">" + tr(lang, c.words) +
           "</button></form> ";
  const json& list = commands["commands"];
  if (!list.empty()) {
    h += "<table id=\"command-list\"><tr><th>" + std::string(tr(lang, "Command")) + "</th><th>" +
         tr(lang, "Operator") + "</th><th>" + tr(lang, "Sent") + "</th><th>" + tr(lang, "State") +
         "</th></tr>";
    for (const auto& c : list) {
      // A stored command that is no longer in the table is still listed, under its escaped raw
      // name.
      const CommandInfo* info = command_named(c["command"].get<std::string>());
      h += "<tr data-command=\"" + std::to_string(c["id"].get<long long>()) + "\" data-state=\"" +
           esc(c["state"]) + "\"><td>" +
           (info ? std::string(tr(lang, info->words)) : esc(c["command"])) + "</td><td>" +
           esc(c["operator"]) + "</td><td>" + esc(c["issued"]) + "</td><td>" +
           state_cell(lang, c, commands.value("offline", false)) + "</td></tr>";
    }
    h += "</table>";
  }
  return h + "</div>";
}

// Both marks can appear together: a disabled machine with "enable" waiting shows "disabled" and
// "enable pending". A null state adds no mark, and the type is tested first because get<bool>
// throws on null.
std::string disabled_mark(Lang lang, const json& disabled, const std::string& pending) {
  std::string h;
  if (disabled.is_boolean() && disabled.get<bool>())
    h += "<span class=\"flag disabled\">⊘ " + std::string(tr(lang, "disabled")) + "</span>";
  if (const CommandInfo* c = command_named(pending))
    h += "<span class=\"flag pending\">◌ " + std::string(tr(lang, c->pending)) + "</span>";
  return h;
}

void post_machine_command(WebContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const auto s = form_session(ctx, req, res);
  if (!s) return;
  const Lang lang = request_lang(req);
  const std::string cmd = req.get_param_value("command");
  if (!command_named(cmd)) {
    res.status = 403;
    return res.set_content("refused: the form's token does not match", "text/plain");
  }
  if (!may(s->role, Right::command))
    return error_page(res, lang, *s, 403, tr(lang, "Not sent"), tr(lang, refusal(Right::command)));
  const std::string id = req.matches[1];
  std::string key;
  long long command_id = 0;
  std::int64_t nonce = 0;
  {
    // The row lock makes posts for one machine take turns, so two of them cannot read the same
    // highest nonce or both leave a pending command. With 5000 as the highest stored nonce and a
    // clock at 4990, the next is 5001. An early return drops the transaction unsaved.
    pqxx::work w(ctx.db());
    const auto r = w.exec_params("SELECT command_key FROM machines WHERE id = $1 FOR UPDATE", id);
    if (r.empty())
      return error_page(res, lang, *s, 404, tr(lang, "Not sent"), tr(lang, "No such machine."));
    if (!r[0][0].is_null()) key = r[0][0].as<std::string>();
    // Later than every nonce the machine took from this floor, even within a millisecond or
    // after the clock went back: it drops a command whose nonce is not.
    nonce = w.exec_params1(
                 "SELECT greatest($2::bigint, coalesce(max(nonce), 0) + 1) FROM commands "
                 "WHERE machine = $1",
                 id, now_ms())[0]
                .as<std::int64_t>();
    w.exec_params(
        "UPDATE commands SET state = 'failed', settled = now(), reason = $2 WHERE machine = $1 "
        "AND state = 'pending'",
        id, std::string(kReplaced));
    // Without a key the command is still recorded, but as failed and settled at once, and nothing
    // is sent.
    command_id = w.exec_params1(
                      "INSERT INTO commands(machine, command, operator, nonce, state, reason, "
                      "settled) VALUES($1, $2, $3, $4, CASE WHEN $5 THEN 'failed' ELSE "
                      "'pending' END, CASE WHEN $5 THEN $6 ELSE '' END, CASE WHEN $5 THEN now() "
                      "END) RETURNING id",
                      id, cmd, s->name, nonce, key.empty(), std::string(kNoKey))[0]
                     .as<long long>();
    // Booked in the same transaction, so the command and its entry are kept or lost together.
    book_action(w, s->name, cmd, id, std::nullopt, "command " + std::to_string(command_id));
    w.commit();
  }
  // Sent only after the commit, so a machine never receives a command whose row and nonce were
  // rolled back. The fields beside the mac must be the very values that were signed.
  if (!key.empty()) {
    const json j = {{"machine", id},
                    {"command", cmd},
                    {"operator", s->name},
                    {"nonce", nonce},
                    {"mac", sign_command(key, command_text(id, cmd, s->name, nonce))}};
    // An empty answer means queued, not delivered: the collector's loop publishes it later. On an
    // error a second transaction fails the row, but only while it is still pending, so an outcome
    // set in the meantime stands.
    if (const std::string why = ctx.outbox.send("fruitring/" + id + "/commands", j.dump());
        !why.empty()) {
      pqxx::work w(ctx.db());
      w.exec_params(
          "UPDATE commands SET state = 'failed', settled = now(), reason = $2 WHERE id = $1 "
          "AND state = 'pending'",
          command_id, why);
      w.commit();
    }
  }
  ctx.changes.bump();
  // 303 makes the browser fetch the page with GET, so reloading it does not post the command
  // again.
  res.set_redirect("/machine/" + id, 303);
}

}  // namespace fr::floor
