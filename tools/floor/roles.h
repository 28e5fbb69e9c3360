#pragma once
// Operators' roles and what each may do, from one table, and the log of what every operator did
// on the floor: each action is booked in the same transaction as the change it makes.

#include <optional>
#include <pqxx/pqxx>
#include <string>
#include <string_view>

#ifndef N_
#define N_(text) text
#endif

namespace fr::floor {

enum class Role : unsigned char { viewer, attendant, manager };

struct RoleInfo {
  Role role;
  std::string_view stored;  // operators.role, add-operator --role
  const char* words;        // shown (translated)
  const char* may;          // what it may do, shown beside it (translated)
};
// Lowest first: each role may do what the ones before it may.
inline constexpr RoleInfo kRoles[] = {
    {Role::viewer, "viewer", N_("viewer"),
     N_("sees the floor, the machines, the alerts and the reports")},
    {Role::attendant, "attendant", N_("attendant"), N_("also acknowledges and resolves alerts")},
    {Role::manager, "manager", N_("manager"),
     N_("also disables and enables machines, reads the operator log and sets roles")},
};

// What a page asks of the operator, and the least role that has it.
enum class Right : unsigned char { see, handle_alerts, command, operators };
inline constexpr struct {
  Right right;
  Role least;
  const char* refusal;  // shown with 403 (translated)
} kRights[] = {
    {Right::see, Role::viewer, N_("Only operators see this.")},
    {Right::handle_alerts, Role::attendant,
     N_("Only an attendant or a manager acknowledges or resolves alerts.")},
    {Right::command, Role::manager, N_("Only a manager disables or enables a machine.")},
    {Right::operators, Role::manager, N_("Only a manager reads the operator log or sets roles.")},
};

bool may(Role role, Right right);
const char* refusal(Right right);
std::optional<Role> role_named(std::string_view stored);
const RoleInfo& role_info(Role role);
// "viewer, attendant or manager", for errors and --help.
std::string role_names();

// The kinds of action the operator log holds: the stored action and its words.
struct ActionInfo {
  std::string_view stored;
  const char* words;
};
inline constexpr ActionInfo kActions[] = {
    {"login", N_("logged in")},
    {"logout", N_("logged out")},
    {"disable", N_("disabled a machine")},
    {"enable", N_("enabled a machine")},
    {"acknowledge", N_("acknowledged an alert")},
    {"resolve", N_("resolved an alert")},
    {"role", N_("set a role")},
    {"account", N_("account set from the command line")},
};
const ActionInfo* action_named(std::string_view stored);

// Books one action of an operator in w (committed with what it did).
void book_action(pqxx::transaction_base& w, const std::string& operator_name,
                 std::string_view action, const std::string& machine = {},
                 std::optional<long long> alert = std::nullopt, const std::string& detail = {});

}  // namespace fr::floor
