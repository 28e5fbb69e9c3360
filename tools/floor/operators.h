#pragma once
// The managers' pages: the operator log (every action of every operator, newest first) and the
// operators with their roles, each role set by a form.

#include <httplib.h>

#include "floor/web_context.h"

namespace fr::floor {

void get_operator_log(WebContext& ctx, const httplib::Request& req, httplib::Response& res);
void get_operators(WebContext& ctx, const httplib::Request& req, httplib::Response& res);
void post_operator_role(WebContext& ctx, const httplib::Request& req, httplib::Response& res);

}  // namespace fr::floor
