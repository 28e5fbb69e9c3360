/*
 * Logs operators in and out and finds out who sent a request. A login checks the back-off, then
 * the password, and stores a session row whose token goes to the browser as a cookie; later
 * requests turn that cookie back into a Session. The checks build on one another: session looks
 * up, page_session adds the redirect, form_session the form's token. When page_session,
 * form_session or api_session comes back empty, the response is already written and the caller
 * must only return.
 */
#include "floor/auth.h"

#include <sodium.h>

#include <cmath>

#include "floor/html.h"

namespace fr::floor {
namespace {

const char* kSessionCookie = "fr_session";
const char* kLoginCookie = "fr_login";

// Walks the header from one ';' to the next and strips leading spaces: in "a=1; fr_session=ab" the
// second part becomes "fr_session=ab" and gives "ab". Comparing with the "=" included keeps a
// longer name such as "fr_session2" from matching. The first match wins; no match gives an empty
// string.
std::string cookie(const httplib::Request& req, const std::string& name) {
  const std::string all = req.get_header_value("Cookie");
  std::size_t pos = 0;
  while (pos < all.size()) {
    auto end = all.find(';', pos);
    if (end == std::string::npos) end = all.size();
    std::string part = all.substr(pos, end - pos);
    const auto a = part.find_first_not_of(' ');
    part = a == std::string::npos ? "" : part.substr(a);
    if (part.starts_with(name + "=")) return part.substr(name.size() + 1);
    pos = end + 1;
  }
  return {};
}

// Sessions are looked up by a hash of their token: the database never holds one that works.
std::string token_hash(const std::string& token) {
  // No key and no salt: the same token must give the same hash every time, or the lookup by
  // equality in session would find nothing.
  unsigned char h[crypto_generichash_BYTES];
  crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  char hex[sizeof h * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, h, sizeof h);
  return hex;
}

// A hash of nothing anyone knows: a name with no account is checked against it, so that it
// takes the same time as a wrong password.
const std::string& dummy_hash() {
  // Made once, at the first unknown name, and then kept. Checking a hash costs what the limits
  // stored in it say, so these limits must match those of the operators' hashes for the times to
  // be equal. If hashing fails the string is empty, which login takes as a wrong password.
  static const std::string h = [] {
    char out[crypto_pwhash_STRBYTES];
    const std::string pw = random_hex(16);
    if (crypto_pwhash_str(out, pw.data(), pw.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
      return std::string();
    return std::string(out);
  }();
  return h;
}

const char* kWrong = N_("wrong name or password");

// The back-off counts wrong attempts per source address (any name) and per name from that
// address, whether the name exists or not: the answer never tells a name apart, and nobody can
// keep an operator who logs in from elsewhere locked out. 1 s after the third wrong attempt of a
// name (the tenth of an address), doubling to five minutes.
std::string login(pqxx::connection& db, Lang lang, const std::string& name,
                  const std::string& password, const std::string& addr, std::string& token) {
  pqxx::work w(db);
  const std::string by_addr = "addr:" + addr, by_name = "name:" + name + "@" + addr;
  const double wait = w.exec_params1(
                           "SELECT coalesce(max(extract(epoch FROM locked_until - now())), 0) "
                           "FROM login_backoff WHERE key IN ($1, $2)",
                           by_addr, by_name)[0]
                          .as<double>();
  // While the wait runs, an attempt ends here: the password is not checked and the failure is not
  // counted, so trying again does not lengthen the wait. Rounded up, so 0.2 s left shows as 1 and
  // not 0.
  if (wait > 0)
    return fill(tr(lang, "too many wrong attempts: try again in {} s"),
                {std::to_string(static_cast<int>(std::ceil(wait)))});
  const auto r = w.exec_params("SELECT hash FROM operators WHERE name = $1", name);
  const std::string hash = r.empty() ? dummy_hash() : r[0][0].as<std::string>();
  const bool right = !hash.empty() &&
                     crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
  if (r.empty() || !right) {
    // In the update, failures is still the count before this attempt. For a name, the third wrong
    // one has failures 2 and waits 2^(2+1-3) = 1 s, the fourth 2 s, the eleventh 256 s, and the
    // twelfth would be 512 but is cut to 300. Below the threshold the CASE has no ELSE and gives
    // NULL: no wait. The inner least(…, 20) keeps the power small however long the failures go on.
    w.exec_params(
        "INSERT INTO login_backoff(key, failures, locked_until) VALUES($1, 1, NULL), ($2, 1, NULL) "
        "ON CONFLICT(key) DO UPDATE SET failures = login_backoff.failures + 1, locked_until = "
        "CASE WHEN login_backoff.failures + 1 >= CASE WHEN login_backoff.key LIKE 'addr:%' "
        "THEN 10 ELSE 3 END THEN now() + least(300, power(2, least(login_backoff.failures, 20) "
        "+ 1 - CASE WHEN login_backoff.key LIKE 'addr:%' THEN 10 ELSE 3 END)) * interval '1 "
        "second' END",
        by_addr, by_name);
    w.commit();
    return tr(lang, kWrong);
  }
  token = random_hex(32);
  w.exec_params("DELETE FROM login_backoff WHERE key IN ($1, $2)", by_addr, by_name);
  w.exec("DELETE FROM sessions WHERE expires < now()");
  // The new session, the cleared back-off and the log entry share one transaction, so none of them
  // is stored without the others. Only the hash is stored; the token itself leaves through the
  // reference parameter.
  w.exec_params(
      "INSERT INTO sessions(token_hash, operator, csrf, expires) "
      "VALUES($1, $2, $3, now() + interval '12 hours')",
      token_hash(token), name, random_hex(32));
  book_action(w, name, "login", {}, std::nullopt, addr);
  w.commit();
  return {};
}

void login_page(WebContext& ctx, const httplib::Request& req, httplib::Response& res,
                const std::string& error) {
  const Lang lang = request_lang(req);
  std::string token = cookie(req, kLoginCookie);
  // A login token of the right length is kept, so a login page open in another tab still matches
  // the cookie after this one is shown.
  if (token.size() != 64) {
    token = random_hex(32);
    res.set_header("Set-Cookie", std::string(kLoginCookie) + "=" + token + ctx.cookie_attrs());
  }
  std::string body = "<form class=\"login\" method=\"post\" action=\"/login\"><h2>" +
                     std::string(tr(lang, "Log in")) + "</h2>";
  if (!error.empty()) body += "<p class=\"error\" id=\"error\">" + esc(error) + "</p>";
  body += "<input type=\"hidden\" name=\"csrf\" value=\"" + token + "\"><label>" +
          tr(lang, "Operator") +
          "<input name=\"name\" id=\"name\" autocomplete=\"username\"></label><label>" +
          tr(lang, "Password") +
          "<input type=\"password\" name=\"password\" id=\"password\" "
          "autocomplete=\"current-password\"></label><button id=\"login\">" +
          tr(lang, "Log in") + "</button></form>";
  res.set_content(page(lang, tr(lang, "Floor: log in"), body, "", ""), "text/html");
}

}  // namespace

std::optional<Session> session(WebContext& ctx, const httplib::Request& req) {
  const std::string token = cookie(req, kSessionCookie);
  if (token.size() != 64) return std::nullopt;
  pqxx::work w(ctx.db());
  // The role is read from operators at each request, so a changed role counts from the next one,
  // and a session whose operator is gone finds no row. A role name that is not known becomes
  // viewer.
  const auto r = w.exec_params(
      "SELECT s.operator, s.csrf, o.role FROM sessions s JOIN operators o ON o.name = s.operator "
      "WHERE s.token_hash = $1 AND s.expires > now()",
      token_hash(token));
  w.commit();
  if (r.empty()) return std::nullopt;
  return Session{r[0][0].as<std::string>(), r[0][1].as<std::string>(),
                 role_named(r[0][2].as<std::string>()).value_or(Role::viewer)};
}

std::optional<Session> page_session(WebContext& ctx, const httplib::Request& req,
                                    httplib::Response& res) {
  auto s = session(ctx, req);
  if (!s) res.set_redirect("/login", 303);
  return s;
}

std::optional<Session> page_session(WebContext& ctx, const httplib::Request& req,
                                    httplib::Response& res, Right right) {
  auto s = page_session(ctx, req, res);
  // An empty session passes straight through: the redirect to the login is already set and must
  // not be overwritten by the 403.
  if (!s || may(s->role, right)) return s;
  const Lang lang = request_lang(req);
  res.status = 403;
  res.set_content(
      page(lang, tr(lang, "Not allowed"),
           "<p class=\"error\" id=\"refused\">" + esc(tr(lang, refusal(right))) + " " +
               esc(fill(tr(lang, "Your role: {}."), {tr(lang, role_info(s->role).words)})) + "</p>",
           s->name, s->csrf),
      "text/html");
  return std::nullopt;
}

std::optional<Session> form_session(WebContext& ctx, const httplib::Request& req,
                                    httplib::Response& res) {
  auto s = page_session(ctx, req, res);
  // The browser sends the cookie along whichever site the form came from; the csrf value is only
  // in pages made for this session, so it shows that the form is one of ours.
  if (s && !same(req.get_param_value("csrf"), s->csrf)) {
    res.status = 403;
    res.set_content("refused: the form's token does not match", "text/plain");
    return std::nullopt;
  }
  return s;
}

void error_page(httplib::Response& res, Lang lang, const Session& s, int status,
                const std::string& title, const std::string& why, const std::string& back) {
  res.status = status;
  std::string body = "<p class=\"error\" id=\"refused\">" + esc(why) + "</p>";
  if (!back.empty()) body += "<p><a href=\"" + back + "\">" + title + "</a></p>";
  res.set_content(page(lang, title, body, s.name, s.csrf), "text/html");
}

std::optional<Session> api_session(WebContext& ctx, const httplib::Request& req,
                                   httplib::Response& res) {
  auto s = session(ctx, req);
  if (!s) {
    res.status = 401;
    res.set_content(R"({"error":"log in first"})", "application/json");
  }
  return s;
}

void get_login(WebContext& ctx, const httplib::Request& req, httplib::Response& res) {
  login_page(ctx, req, res, "");
}

void post_login(WebContext& ctx, const httplib::Request& req, httplib::Response& res) {
  // No session exists yet to hold a token, so the form's hidden field is compared with the login
  // cookie that login_page set.
  if (!same(req.get_param_value("csrf"), cookie(req, kLoginCookie))) {
    res.status = 403;
    return login_page(ctx, req, res, tr(request_lang(req), "the form expired; try again"));
  }
  std::string token;
  const std::string why = login(ctx.db(), request_lang(req), req.get_param_value("name"),
                                req.get_param_value("password"), req.remote_addr, token);
  if (!why.empty()) {
    res.status = 401;
    return login_page(ctx, req, res, why);
  }
  // 43200 s is the 12 hours that login gives the session row; change both together.
  res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + token + ctx.cookie_attrs() +
                                   "; Max-Age=43200");
  res.set_redirect("/", 303);
}

void post_logout(WebContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const auto s = session(ctx, req);
  if (s && same(req.get_param_value("csrf"), s->csrf)) {
    pqxx::work w(ctx.db());
    // Deletes by the hash of this browser's cookie, so the operator's sessions in other browsers
    // go on.
    w.exec_params("DELETE FROM sessions WHERE token_hash = $1",
                  token_hash(cookie(req, kSessionCookie)));
    book_action(w, s->name, "logout");
    w.commit();
  }
  res.set_header("Set-Cookie",
                 std::string(kSessionCookie) + "=" + ctx.cookie_attrs() + "; Max-Age=0");
  res.set_redirect("/login", 303);
}

}  // namespace fr::floor
