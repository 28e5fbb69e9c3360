#pragma once
// The floor page's words in the operator's language, chosen per request: ?lang= (remembered in a
// cookie), else that cookie, else the browser's Accept-Language, else English. The catalogues are
// the machine's own (po/LL.po, domain "fruitring"), compiled at build time and built into the
// program; they are read once and never change after, so any worker thread may translate at any
// time (gettext's language is the process's, not a request's). tr() marks a text for
// po/fruitring.pot (scripts/update-pot.sh) and gives it in the language; N_() only marks one that
// a table holds.

#include <httplib.h>

#include <initializer_list>
#include <string>
#include <string_view>

#ifndef N_
#define N_(text) text
#endif

namespace fr::floor {

enum class Lang : unsigned char { en, vi };

// The language a request asks for.
Lang request_lang(const httplib::Request& req);
// When the request says ?lang=LL of a language the floor has, remembers it in a cookie (set on
// res), so that the next pages come in it too. Done for every request before its handler.
void remember_lang(const httplib::Request& req, httplib::Response& res);

// The text in the language; the text itself where the catalogue has none.
const char* tr(Lang lang, const char* english);
std::string tr(Lang lang, const std::string& english);

// "en", "vi": the page's lang attribute and the ?lang= value.
std::string_view lang_code(Lang lang);

// A text with each "{}" in turn replaced by the next value: fill(tr(lang, "Machine {}"), {id}).
// The words stay whole for the translator, who may move the value.
std::string fill(std::string_view text, std::initializer_list<std::string_view> values);

// The header's links to this page in the other languages, each in its own name.
std::string language_links(Lang lang);

}  // namespace fr::floor
