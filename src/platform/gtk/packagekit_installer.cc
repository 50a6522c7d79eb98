#include "platform/gtk/packagekit_installer.h"

#include <chrono>
#include <thread>
#include <vector>

#include "platform/gtk/gobject_ptr.h"

namespace qor::gtk {
namespace {

constexpr char kBusName[] = "org.freedesktop.PackageKit";
constexpr char kObjectPath[] = "/org/freedesktop/PackageKit";
constexpr char kInterface[] = "org.freedesktop.PackageKit";
constexpr char kTransactionInterface[] = "org.freedesktop.PackageKit.Transaction";
// PK_TRANSACTION_FLAG_ENUM_ALLOW_DOWNGRADE and ALLOW_REINSTALL (bits 6 and 4) are left unset, so
// the package manager, too, refuses a package that is not newer than the one installed; the
// client checked that itself before. ONLY_TRUSTED (bit 1) is left unset as well: with it the apt
// backend refuses every local file ("Local packages cannot be authenticated"). The file was
// checked against the manifest's checksum and its control fields before it got here, and polkit
// asks for the administrator's rights of an untrusted install.
constexpr guint64 kTransactionFlags = 0;
// PK_EXIT_ENUM_SUCCESS.
constexpr guint32 kExitSuccess = 1;

// One install, from the bus connection to the transaction's Finished signal. Owns itself: it is
// deleted once `done` has been called.
struct Install {
  std::string package;
  std::function<void(Result<void>)> done;
  GObjectPtr<GDBusConnection> bus;
  std::string transaction;
  guint subscription = 0;
  std::string error;

  void finish(Result<void> outcome) {
    if (subscription != 0) {
      g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
    }
    auto callback = std::move(done);
    delete this;
    callback(std::move(outcome));
  }
  void fail_with(GError* gerror) {
    std::string message = gerror != nullptr ? gerror->message : "PackageKit failed";
    if (gerror != nullptr) {
      // The D-Bus error name is a prefix of the message: the text after it is the reason.
      gchar* remote = g_dbus_error_get_remote_error(gerror);
      if (remote != nullptr) {
        g_dbus_error_strip_remote_error(gerror);
        message = gerror->message;
        g_free(remote);
      }
      g_error_free(gerror);
    }
    finish(fail(std::move(message)));
  }
};

void on_signal(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/,
               const gchar* /*interface*/, const gchar* member, GVariant* parameters,
               gpointer data) {
  auto* install = static_cast<Install*>(data);
  if (g_strcmp0(member, "ErrorCode") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 code = 0;
    const gchar* details = nullptr;
    g_variant_get(parameters, "(u&s)", &code, &details);
    // The first error is the cause; later ones follow from it.
    if (install->error.empty()) {
      install->error = details != nullptr && *details != '\0' ? details : "PackageKit error";
    }
  } else if (g_strcmp0(member, "Finished") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 exit = 0;
    guint32 runtime = 0;
    g_variant_get(parameters, "(uu)", &exit, &runtime);
    if (exit == kExitSuccess) {
      install->finish({});
    } else {
      install->finish(
          fail(install->error.empty() ? "PackageKit did not install the package" : install->error));
    }
  }
}

// The call's reply, or nothing once the install has failed with the call's error.
GVariant* reply_of(GObject* source, GAsyncResult* result, Install* install) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    install->fail_with(error);
  }
  return reply;
}

void on_install_files(GObject* source, GAsyncResult* result, gpointer data) {
  auto* install = static_cast<Install*>(data);
  GVariant* reply = reply_of(source, result, install);
  if (reply == nullptr) {
    return;
  }
  g_variant_unref(reply);
  // The outcome comes with the Finished signal.
}

void on_hints(GObject* source, GAsyncResult* result, gpointer data) {
  auto* install = static_cast<Install*>(data);
  GVariant* reply = reply_of(source, result, install);
  if (reply == nullptr) {
    return;
  }
  g_variant_unref(reply);
  const gchar* files[] = {install->package.c_str(), nullptr};
  g_dbus_connection_call(install->bus.get(), kBusName, install->transaction.c_str(),
                         kTransactionInterface, "InstallFiles",
                         g_variant_new("(t^as)", kTransactionFlags, files), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_install_files, install);
}

void on_transaction(GObject* source, GAsyncResult* result, gpointer data) {
  auto* install = static_cast<Install*>(data);
  GVariant* reply = reply_of(source, result, install);
  if (reply == nullptr) {
    return;
  }
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  install->transaction = path;
  g_variant_unref(reply);
  // Subscribed before the install starts, so no signal of the transaction is missed.
  install->subscription = g_dbus_connection_signal_subscribe(
      install->bus.get(), kBusName, kTransactionInterface, nullptr, install->transaction.c_str(),
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, install, nullptr);
  // Interactive: polkit may ask the user for the administrator's password.
  const gchar* hints[] = {"interactive=true", nullptr};
  g_dbus_connection_call(install->bus.get(), kBusName, install->transaction.c_str(),
                         kTransactionInterface, "SetHints", g_variant_new("(^as)", hints), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_hints, install);
}

void on_bus(GObject* /*source*/, GAsyncResult* result, gpointer data) {
  auto* install = static_cast<Install*>(data);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    install->fail_with(error);
    return;
  }
  install->bus.reset(bus);
  // No auto-start flag is cleared: the bus starts PackageKit when it is not running yet.
  g_dbus_connection_call(bus, kBusName, kObjectPath, kInterface, "CreateTransaction", nullptr,
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_transaction,
                         install);
}

bool has_owner(GDBusConnection* bus, const std::string& name) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000,
      nullptr, nullptr);
  if (reply == nullptr) {
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

}  // namespace

void PackageKitInstaller::install(const std::filesystem::path& package,
                                  std::function<void(Result<void>)> done) {
  auto* install = new Install{.package = package.string(), .done = std::move(done)};
  g_bus_get(G_BUS_TYPE_SYSTEM, nullptr, on_bus, install);
}

void PackageKitInstaller::start_after_exit(const std::filesystem::path& program) {
  pending_program_ = program;
}

void PackageKitInstaller::start_pending_program(const std::string& application_id) {
  if (!pending_program_) {
    return;
  }
  using namespace std::chrono_literals;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus != nullptr) {
    // The name's release was sent when the application went; it is gone once the bus has it.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (has_owner(bus, application_id) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
    }
    g_object_unref(bus);
  }
  const std::string file = pending_program_->string();
  std::vector<char*> argv{const_cast<char*>(file.c_str()), nullptr};
  // The new process is on its own: nothing of this one is kept or waited for.
  g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace qor::gtk
