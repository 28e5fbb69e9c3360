/*
 * Serves the operator log and the table of operators, and applies the form that changes an
 * operator's role. The two pages ask page_session for the operators right, while the form handler
 * gets its session from form_session and checks the right itself. Each handler stops at once when
 * it gets no session. A role change locks the table, checks that a manager remains, updates the
 * row and books the action in one transaction, and then redirects to the list.
 */
#include "floor/operators.h"

#include <regex>

#include "floor/auth.h"
#include "floor/html.h"
#include "floor/language.h"
#include "floor/roles.h"

namespace fr::floor {
namespace {

// Used both as the query's limit and to decide whether to offer older entries, so the two must
// stay the same number.
constexpr int kPage = 100;

std::string nav(Lang lang) {
  return std::string("<p class=\"tabs\"><a href=\"/log\">") + tr(lang, "Operator log") +
         "</a> <a href=\"/operators\">" + tr(lang, "Operators") + "</a></p>";
}

// Sends a refusal of the role form as an error page that leads back to the operators. It returns
// nothing, so the handler can end with return answer(...).
void answer(httplib::Response& res, Lang lang, const Session& s, int status,
            const std::string& why) {
  error_page(res, lang, s, status, tr(lang, "Operators"), why, "/operators");
}

}  // namespace

// Pages by id rather than by offset: each page takes the entries below the before parameter,
// newest first. Entries added while someone reads therefore do not shift the older pages.
void get_operator_log(WebContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const auto s = page_session(ctx, req, res, Right::operators);
  if (!s) return;
  const Lang lang = request_lang(req);
  // At most 18 digits, so the largest match, 999999999999999999, fits a long long and std::stoll
  // cannot overflow. Anything else, an empty value included, falls back to 2^62 and starts from
  // the newest entry.
  static const std::regex number("[0-9]{1,18}");
  const std::string who = req.get_param_value("operator"),
                    before_text = req.get_param_value("before");
  const long long before =
      std::regex_match(before_text, number) ? std::stoll(before_text) : (1LL << 62);
  std::string body = "<h2>" + std::string(tr(lang, "Operator log")) + "</h2>" + nav(lang) +
                     "<form class=\"filter\" method=\"get\" action=\"/log\"><label>" +
                     tr(lang, "Operator") + " <input name=\"operator\" maxlength=\"64\" value=\"" +
                     esc(who) + "\"></label><button>" + tr(lang, "Show") + "</button></form>" +
                     "<table id=\"log\"><tr><th>" + tr(lang, "Time") + "</th><th>" +
                     tr(lang, "Operator") + "</th><th>" + tr(lang, "Action") + "</th><th>" +
                     tr(lang, "Machine") + "</th><th>" + tr(lang, "Details") + "</th></tr>";
  long long last = 0;
  int n = 0;
  {
    pqxx::read_transaction w(ctx.db());
    // An empty operator switches the name filter off; otherwise the name must match exactly. The
    // values go in as parameters and never become part of the SQL text.
    for (const auto& r : w.exec_params(
             "SELECT id, to_char(time, 'YYYY-MM-DD HH24:MI:SS'), operator, action, "
             "coalesce(machine, ''), detail FROM operator_log WHERE id < $1 AND ($2 = '' OR "
             "operator = $2) ORDER BY id DESC LIMIT $3",
             before, who, kPage)) {
      // Ids descend, so after the loop this holds the smallest id shown, which is where the next
      // page begins.
      last = r[0].as<long long>();
      ++n;
      const std::string action = r[3].as<std::string>(), machine = r[4].as<std::string>();
      // Null for an action without an entry, whose stored name is then shown as it is.
      const ActionInfo* a = action_named(action);
      body +=
          "<tr data-action=\"" + esc(action) + "\"><td>" + esc(r[1].as<std::string>()) +
          "</td><td>" + esc(r[2].as<std::string>()) + "</td><td>" +
          esc(a ? tr(lang, a->words) : action) + "</td><td>" +
          (machine.empty() ? ""
                           : "<a href=\"/machine/" + esc(machine) + "\">" + esc(machine) + "</a>") +
          "</td><td>" + esc(r[5].as<std::string>()) + "</td></tr>";
    }
  }
  body += "</table>";
  // A full page may have more after it, while a shorter one is the end of the log. The name is
  // encoded for the URL first and then escaped for the attribute, so a name with an ampersand or a
  // quote survives both.
  if (n == kPage)
    body += "<p><a id=\"older\" href=\"/log?before=" + std::to_string(last) +
            (who.empty() ? "" : "&amp;operator=" + esc(httplib::detail::encode_query_param(who))) +
            "\">" + tr(lang, "Older entries") + "</a></p>";
  res.set_content(page(lang, tr(lang, "Operator log"), body, s->name, s->csrf), "text/html");
}

// Shows what each role may do, then gives every operator a form of its own. The name travels in a
// hidden field and the session's csrf value goes with it, for post_operator_role to receive.
void get_operators(WebContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const auto s = page_session(ctx, req, res, Right::operators);
  if (!s) return;
  const Lang lang = request_lang(req);
  std::string body = "<h2>" + std::string(tr(lang, "Operators")) + "</h2>" + nav(lang) +
                     "<table id=\"roles\"><tr><th>" + tr(lang, "Role") + "</th><th>" +
                     tr(lang, "May") + "</th></tr>";
  for (const RoleInfo& r : kRoles)
    body +=
        "<tr><td>" + std::string(tr(lang, r.words)) + "</td><td>" + tr(lang, r.may) + "</td></tr>";
  body += "</table><table id=\"operators\"><tr><th>" + std::string(tr(lang, "Operator")) +
          "</th><th>" + tr(lang, "Role") + "</th></tr>";
  pqxx::read_transaction w(ctx.db());
  for (const auto& r : w.exec("SELECT name, role FROM operators ORDER BY name")) {
    const std::string name = r[0].as<std::string>(), role = r[1].as<std::string>();
    body += "<tr data-operator=\"" + esc(name) + "\"><td>" + esc(name) +
            "</td><td><form class=\"inline\" method=\"post\" action=\"/operators/role\"><input "
            "type=\"hidden\" name=\"csrf\" value=\"" +
            esc(s->csrf) + "\"><input type=\"hidden\" name=\"name\" value=\"" + esc(name) +
            "\"><select name=\"role\" aria-label=\"" + esc(tr(lang, "Role")) + "\">";
    // The option posts the stored role, which the handler looks up and writes to the table. The
    // translated words are only for display.
    for (const RoleInfo& ri : kRoles)
      body += "<option value=\"" + std::string(ri.stored) + "\"" +
              (ri.stored == role ? " selected" : "") + ">" + tr(lang, ri.words) + "</option>";
    body += "</select><button>" + std::string(tr(lang, "Set")) + "</button></form></td></tr>";
  }
  body +=
      "</table><p>" +
      esc(tr(lang, "New operators and passwords: fruitring-floor add-operator NAME --role ROLE.")) +
      "</p>";
  res.set_content(page(lang, tr(lang, "Operators"), body, s->name, s->csrf), "text/html");
}

// The checks run from the cheapest to those that need the lock. Any return before commit drops the
// transaction, which undoes its work and frees the table.
void post_operator_role(WebContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const auto s = form_session(ctx, req, res);
  if (!s) return;
  const Lang lang = request_lang(req);
  // form_session is not told which right is needed, so without this check any operator with a
  // session could change roles.
  if (!may(s->role, Right::operators))
    return answer(res, lang, *s, 403, tr(lang, refusal(Right::operators)));
  const std::string name = req.get_param_value("name"), role = req.get_param_value("role");
  if (!role_named(role)) return answer(res, lang, *s, 400, tr(lang, "No such role."));
  pqxx::work w(ctx.db());
  // One manager at a time changes roles, so that two cannot each leave the other the last.
  w.exec("LOCK TABLE operators IN SHARE ROW EXCLUSIVE MODE");
  // Read after the lock is taken, so the role cannot change between this check and the update.
  // Plain reads of the table are not held up by this lock mode.
  const auto r = w.exec_params("SELECT role FROM operators WHERE name = $1", name);
  if (r.empty()) return answer(res, lang, *s, 404, tr(lang, "No such operator."));
  // The count matters only when a manager is about to lose the role. With two managers and two
  // requests that each demote one, the second waits for the lock, then counts 1 and gets the 409.
  if (r[0][0].as<std::string>() == "manager" && role != "manager" &&
      w.exec("SELECT count(*) FROM operators WHERE role = 'manager'")[0][0].as<int>() <= 1)
    return answer(res, lang, *s, 409,
                  tr(lang, "The floor keeps at least one manager: make another one first."));
  w.exec_params("UPDATE operators SET role = $2 WHERE name = $1", name, role);
  // Booked in the same transaction as the update, so a role never changes without its log entry,
  // nor the reverse. The old role comes from the row read before the update.
  book_action(w, s->name, "role", {}, std::nullopt,
              name + ": " + r[0][0].as<std::string>() + " → " + role);
  w.commit();
  // A 303 makes the browser fetch the list with GET, so reloading it does not send the form again.
  res.set_redirect("/operators", 303);
}

}  // namespace fr::floor
