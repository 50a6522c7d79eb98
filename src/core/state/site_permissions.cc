/*
 * Maps the permissions file to nested maps and back: names and answers go through fixed tables,
 * parsing filters entries against the service's origins and known names, and writing emits every
 * stored answer with owner-only access.
 */
#include "core/state/site_permissions.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/service/origins.h"
#include "core/util/json_file.h"

namespace qor {
namespace {

// One table serves both directions, so a permission added here gets its file name and its parsing
// together.
constexpr std::array<std::pair<Permission, std::string_view>, 5> kNames{{
    {Permission::Microphone, "microphone"},
    {Permission::Camera, "camera"},
    {Permission::Notifications, "notifications"},
    {Permission::ClipboardRead, "clipboard-read"},
    {Permission::Geolocation, "geolocation"},
}};

constexpr std::string_view kAllow = "allow";
constexpr std::string_view kDeny = "deny";

// Only the exact lower-case strings are accepted; "Allow" or a non-string reads as no answer and
// the entry is skipped.
std::optional<PermissionAnswer> answer_named(const Json& value) {
  if (!value.is_string()) {
    return std::nullopt;
  }
  const auto& text = value.get_ref<const std::string&>();
  if (text == kAllow) {
    return PermissionAnswer::Allow;
  }
  if (text == kDeny) {
    return PermissionAnswer::Deny;
  }
  return std::nullopt;
}

}  // namespace

std::string_view permission_name(Permission permission) {
  for (const auto& [p, name] : kNames) {
    if (p == permission) {
      return name;
    }
  }
  // Not reached for the five listed values; an out-of-range enum value yields an empty name.
  return {};
}

std::optional<Permission> permission_named(std::string_view name) {
  for (const auto& [p, n] : kNames) {
    if (n == name) {
      return p;
    }
  }
  return std::nullopt;
}

std::optional<PermissionAnswer> remembered_answer(const SitePermissions& answers,
                                                  std::string_view origin, Permission permission) {
  // The map's std::less<> comparator lets a string_view origin be looked up without building a
  // std::string.
  const auto site = answers.find(origin);
  if (site == answers.end()) {
    return std::nullopt;
  }
  const auto answer = site->second.find(permission);
  if (answer == site->second.end()) {
    return std::nullopt;
  }
  return answer->second;
}

SitePermissions site_permissions_from_json(const Json& file) {
  SitePermissions answers;
  if (!file.is_object()) {
    return answers;
  }
  const auto origins = service::service_origins();
  for (const auto& [origin, entries] : file.items()) {
    // Exactly one of the service's origins as the rules write them (lower case, no default port).
    if (!entries.is_object() || std::ranges::find(origins, origin) == origins.end()) {
      continue;
    }
    std::map<Permission, PermissionAnswer> site;
    for (const auto& [name, value] : entries.items()) {
      const auto permission = permission_named(name);
      const auto answer = answer_named(value);
      if (permission && answer) {
        site.emplace(*permission, *answer);
      }
    }
    // A site left with no valid entries is not stored, so it reads the same as an absent origin.
    if (!site.empty()) {
      answers.emplace(origin, std::move(site));
    }
  }
  return answers;
}

Json site_permissions_to_json(const SitePermissions& answers) {
  Json file = Json::object();
  for (const auto& [origin, site] : answers) {
    Json entries = Json::object();
    for (const auto& [permission, answer] : site) {
      // Entries are rewritten from the enums, so the file holds the table's names and the two
      // answer strings whatever text they were read from.
      entries[std::string(permission_name(permission))] =
          answer == PermissionAnswer::Allow ? kAllow : kDeny;
    }
    file[origin] = std::move(entries);
  }
  return file;
}

SitePermissions load_site_permissions(const std::filesystem::path& data_dir) {
  const auto file = load_json_file(data_dir / kSitePermissionsFile);
  // A missing or unparsable file yields an empty map rather than an error.
  return file ? site_permissions_from_json(*file) : SitePermissions{};
}

Result<void> save_site_permissions(const std::filesystem::path& data_dir,
                                   const SitePermissions& answers) {
  // What the user let the site do is nobody else's business, like the session.
  return write_file_atomically(data_dir / kSitePermissionsFile,
                               to_file_text(site_permissions_to_json(answers)),
                               FileAccess::OwnerOnly);
}

}  // namespace qor
