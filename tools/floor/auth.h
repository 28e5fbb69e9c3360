#pragma once
// Operators' sessions: the login form with its own token, the login with its back-off, the
// logout, and the session a page or an API call needs.

#include <httplib.h>

#include <optional>

#include "floor/language.h"
#include "floor/web_context.h"

namespace fr::floor {

std::optional<Session> session(WebContext& ctx, const httplib::Request& req);
// The session, or a redirect to the login page (pages) or 401 (the API) already answered.
std::optional<Session> page_session(WebContext& ctx, const httplib::Request& req,
                                    httplib::Response& res);
std::optional<Session> api_session(WebContext& ctx, const httplib::Request& req,
                                   httplib::Response& res);
// The session when its operator's role has the right; else already answered: the redirect to the
// login page, or 403 with the reason, in the request's language.
std::optional<Session> page_session(WebContext& ctx, const httplib::Request& req,
                                    httplib::Response& res, Right right);
// The session of a posted form: logged in, and the form's token its own; else already answered
// (the redirect to the login page, or 403 for a token that does not match).
std::optional<Session> form_session(WebContext& ctx, const httplib::Request& req,
                                    httplib::Response& res);
// A page that says why an action was not done, with a link back (its words the title) when given.
void error_page(httplib::Response& res, Lang lang, const Session& s, int status,
                const std::string& title, const std::string& why, const std::string& back = "");

void get_login(WebContext& ctx, const httplib::Request& req, httplib::Response& res);
void post_login(WebContext& ctx, const httplib::Request& req, httplib::Response& res);
void post_logout(WebContext& ctx, const httplib::Request& req, httplib::Response& res);

}  // namespace fr::floor
