#pragma once
// The operator's pages: the floor, a machine with its rounds drawn as boards, its disable and
// enable, and the floor as CSV.

#include <httplib.h>

#include "floor/web_context.h"

namespace fr::floor {

void get_floor(WebContext& ctx, const httplib::Request& req, httplib::Response& res);
void get_machine(WebContext& ctx, const httplib::Request& req, httplib::Response& res);
void get_csv(WebContext& ctx, const httplib::Request& req, httplib::Response& res);

}  // namespace fr::floor
