/*
 * Holds the text helpers that pages are built from: escaping, number and CSV formatting, the frame
 * around a page's body, and random hex strings with a comparison for secrets. The frame escapes
 * the title, the user name and the form token but inserts the body as it is, so whoever builds the
 * body must have put its values through esc.
 */
#include "floor/html.h"

#include <sodium.h>

#include <cmath>
#include <iomanip>
#include <sstream>

namespace fr::floor {

// Apply it once: a second pass would escape the ampersands added by the first. Both quote
// characters are covered, so the result also fits inside a quoted attribute.
std::string esc(const std::string& s) {
  std::string o;
  o.reserve(s.size());
  for (char c : s) switch (c) {
      case '&':
        o += "&amp;";
        break;
      case '<':
        o += "&lt;";
        break;
      case '>':
        o += "&gt;";
        break;
      case '"':
        o += "&quot;";
        break;
      case '\'':
        o += "&#39;";
        break;
      default:
        o += c;
    }
  return o;
}

std::string num(double v) {
  if (std::isnan(v)) return "";
  std::ostringstream o;
  // Whole numbers print without decimals, others with three: 1250 and 2.500. The bound keeps the
  // cast within long long and sends infinities to the other branch.
  if (v == std::floor(v) && std::fabs(v) < 1e15)
    o << static_cast<long long>(v);
  else
    o << std::fixed << std::setprecision(3) << v;
  return o.str();
}

std::string page(Lang lang, const std::string& title, const std::string& body,
                 const std::string& who, const std::string& csrf) {
  std::string h =
      "<!DOCTYPE html><html lang=\"" + std::string(lang_code(lang)) +
      "\"><head><meta charset=\"utf-8\"><title>" + esc(title) +
      "</title><link rel=\"stylesheet\" href=\"/static/floor.css\"><link rel=\"stylesheet\" "
      "href=\"/static/alerts.css\"></head><body>";
  if (!who.empty())
    h += std::string("<header><h1>") + tr(lang, "Floor") + "</h1><a href=\"/\">" +
         tr(lang, "Machines") + "</a><a href=\"/report\" id=\"reports\">" + tr(lang, "Reports") +
         "</a><a href=\"/alerts\">" + tr(lang, "Alerts") + "</a><a href=\"/log\">" +
         tr(lang, "Operator log") +
         "</a><a href=\"/export.csv\">CSV</a>"
         "<span class=\"grow\"></span>" +
         language_links(lang) + "<span>" + esc(who) +
         "</span><form class=\"inline\" method=\"post\" action=\"/logout\"><input "
         "type=\"hidden\" name=\"csrf\" value=\"" +
         esc(csrf) + "\"><button>" + tr(lang, "Log out") + "</button></form></header>";
  else
    h += "<header><h1>" + std::string(tr(lang, "Floor")) + "</h1><span class=\"grow\"></span>" +
         language_links(lang) + "</header>";
  return h + "<main>" + body + "</main><script src=\"/static/floor.js\"></script></body></html>";
}

std::string page(const std::string& title, const std::string& body, const std::string& who,
                 const std::string& csrf) {
  return page(Lang::en, title, body, who, csrf);
}

std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), bytes);
  // sodium_bin2hex also writes a terminating zero, hence the extra byte here and the pop_back; 16
  // bytes give 32 characters.
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), bytes);
  hex.pop_back();
  return hex;
}

bool same(const std::string& a, const std::string& b) {
  // The sizes are compared first because sodium_memcmp reads a.size() bytes from both; two empty
  // strings count as different.
  return a.size() == b.size() && !a.empty() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string csv_field(std::string v) {
  // A spreadsheet may read a field starting with one of these as a formula, so =1+2 is written as
  // '=1+2; a negative number gets the mark too.
  if (!v.empty() && std::string("=+-@").find(v[0]) != std::string::npos) v = "'" + v;
  std::string q = "\"";
  for (char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

}  // namespace fr::floor
