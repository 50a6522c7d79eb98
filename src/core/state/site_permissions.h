// The answers the user gave to the site's permission requests, kept per origin and permission
// across starts in a file of its own (permissions.json), so that settings.json and its readers
// stay as they are:
//   {"https://club.example": {"geolocation": "deny", "notifications": "allow"}}
// Only the service's origins are kept. A file that cannot be read or is not such an object reads
// as no answers; an entry of an unknown origin or permission, or with another value than "allow"
// or "deny", is left out and the rest kept. The file is owner-only; every write replaces an older
// file of wider permissions.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/result.h"

namespace qor {

inline constexpr std::string_view kSitePermissionsFile = "permissions.json";

enum class Permission { Microphone, Camera, Notifications, ClipboardRead, Geolocation };
enum class PermissionAnswer { Allow, Deny };

// The name of a permission in the file, which is also its name in the web's Permissions API
// ("microphone", "camera", "notifications", "clipboard-read", "geolocation").
std::string_view permission_name(Permission permission);
std::optional<Permission> permission_named(std::string_view name);

// Origin -> permission -> the answer given.
using SitePermissions = std::map<std::string, std::map<Permission, PermissionAnswer>, std::less<>>;

std::optional<PermissionAnswer> remembered_answer(const SitePermissions& answers,
                                                  std::string_view origin, Permission permission);

SitePermissions site_permissions_from_json(const Json& file);
Json site_permissions_to_json(const SitePermissions& answers);

SitePermissions load_site_permissions(const std::filesystem::path& data_dir);
[[nodiscard]] Result<void> save_site_permissions(const std::filesystem::path& data_dir,
                                                 const SitePermissions& answers);

}  // namespace qor
