// The service the client talks to: its hosts, addresses and endpoint paths, fixed at build time.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/ports/environment.h"
#include "core/service/build_config.h"

namespace qor::service {

// Each host is host[:port] as configured; a default port is written as none.
inline constexpr std::string_view kHost = build::kServiceHost;
inline constexpr std::string_view kApexHost = build::kServiceApexHost;
inline constexpr std::string_view kWwwHost = build::kServiceWwwHost;

// Endpoint paths on the service host.
inline constexpr std::string_view kLivePath = "/ws";
inline constexpr std::string_view kConversationsPath = "/api/conversations";
inline constexpr std::string_view kNewsPostsPath = "/api/channels/news/posts";
inline constexpr std::string_view kMailboxesPath = "/api/mail/mailboxes";
inline constexpr std::string_view kUpdateManifestPath =
    "/public/downloads/qor-club-velt-update.json";

// "https://" + service host + "/".
std::string base_url();
// "wss://" + service host + "/ws".
std::string live_url();

// The user agent of the main window's web view.
std::string web_user_agent();
// The user agent of the client's own HTTP reads.
std::string http_user_agent();

// The host name of a host[:port] entry, without the port.
std::string_view host_name(std::string_view host_and_port);

// Demo and test builds only: the CA certificate (PEM) named by QOR_DEV_CA_FILE, trusted for the
// three service hosts alone. Release builds always answer nothing.
std::optional<std::filesystem::path> dev_ca_file(const Environment& env);

}  // namespace qor::service
