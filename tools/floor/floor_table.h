#pragma once
// The floor table: every machine with today's and its lifetime meters and its alerts, sorted by
// any column, filtered by state, alert and a search on the machine's id, one page of rows at a
// time, with the totals of all the rows the filter keeps.

#include <httplib.h>

#include <pqxx/pqxx>
#include <string>

namespace fr::floor {

// Both read the database: the table sorts, filters and pages there, so that it costs the same
// at any number of machines and rounds.
// The filter form (outside the live part, so that a refresh keeps what is being typed).
std::string floor_filters(pqxx::connection& db, const httplib::Request& req);
// The table, its totals row and its pager: the live part of the floor page.
std::string floor_table(pqxx::connection& db, const httplib::Request& req);

// A value as it goes into a URL's query.
std::string url_encode(const std::string& s);

}  // namespace fr::floor
