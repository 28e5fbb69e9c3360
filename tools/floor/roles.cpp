/*
 * Answers what a role may do and turns stored names into roles and actions by searching fixed
 * tables, and writes operators' actions to the log.
 */
#include "floor/roles.h"

namespace fr::floor {

// Compares the enum's numbers, so Role must run from the least to the most powerful. A right
// without an entry is refused to everyone.
bool may(Role role, Right right) {
  for (const auto& r : kRights)
    if (r.right == right) return static_cast<int>(role) >= static_cast<int>(r.least);
  return false;
}

const char* refusal(Right right) {
  for (const auto& r : kRights)
    if (r.right == right) return r.refusal;
  return "";
}

std::optional<Role> role_named(std::string_view stored) {
  for (const RoleInfo& r : kRoles)
    if (r.stored == stored) return r.role;
  return std::nullopt;
}

// A role without an entry falls back to the first one, so the reference is valid either way.
const RoleInfo& role_info(Role role) {
  for (const RoleInfo& r : kRoles)
    if (r.role == role) return r;
  return kRoles[0];
}

std::string role_names() {
  std::string out;
  for (std::size_t i = 0; i < std::size(kRoles); ++i)
    out += (i == 0                       ? ""
            : i + 1 == std::size(kRoles) ? " or "
                                         : ", ") +
           std::string(kRoles[i].stored);
  return out;
}

const ActionInfo* action_named(std::string_view stored) {
  for (const ActionInfo& a : kActions)
    if (a.stored == stored) return &a;
  return nullptr;
}

// Runs in the caller's transaction, so the entry stands or falls with the change it records. An
// empty machine is stored as null.
void book_action(pqxx::transaction_base& w, const std::string& operator_name,
                 std::string_view action, const std::string& machine,
                 std::optional<long long> alert, const std::string& detail) {
  w.exec_params(
      "INSERT INTO operator_log(operator, action, machine, alert, detail) "
      "VALUES($1, $2, nullif($3, ''), $4, $5)",
      operator_name, std::string(action), machine, alert, detail);
}

}  // namespace fr::floor
