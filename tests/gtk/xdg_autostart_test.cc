/*
 * Checks the per-user desktop entries the client writes: the login autostart entry, and the
 * link-handler entry together with its mimeapps.list default. Each test builds an XdgAutostart or
 * XdgSchemeRegistry over a TempDir and calls enable, disable or register_scheme. It then reads the
 * files back the way a desktop would, through GLib's key-file parser and shell-argument splitter,
 * and compares raw text only where the exact bytes matter. kPrograms feeds the same awkward
 * executable paths to both writers, so quoting and escaping are exercised on each of them.
 */
#include "platform/gtk/xdg_autostart.h"

#include <glib.h>
#include <gtest/gtest.h>

#include "fakes/temp_dir.h"
#include "platform/gtk/xdg_scheme_registry.h"

namespace qor {
namespace {

using Outcome = LoginItem::Outcome;
using gtk::XdgAutostart;
using gtk::XdgSchemeRegistry;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Paths a user's executable may have: spaces, non-ASCII, shell and field-code characters.
constexpr const char* kPrograms[] = {
    "/opt/qor/qor-club",
    "/opt/QOR CLUB/qor club",
    "/home/u/Приложения/QOR CLUB/qor-club",
    "/tmp/a\"b`c$HOME\\d'e;f&g|h<i>j*k?l#m(n)o~p",
    "/tmp/100%/%u %f",
    "/tmp/tab\there/new\nline",
    "/opt/trailing\\",
};

// Returns the unescaped value of key in the Desktop Entry group. An unreadable file and an absent
// key both give an empty string, so comparing two entries treats those cases alike.
std::string entry_string(const std::filesystem::path& entry, const char* key) {
  GKeyFile* file = g_key_file_new();
  std::string value;
  if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* text = g_key_file_get_string(file, "Desktop Entry", key, nullptr);
    value = text != nullptr ? text : "";
    g_free(text);
  }
  g_key_file_free(file);
  return value;
}

// What a desktop reads back from the entry: the Exec value unescaped as a string, its "%%"
// turned into "%", split into arguments by the shell rules that desktop launchers apply. A
// trailing "%u" stands for a link, given as `link`.
std::vector<std::string> exec_arguments(const std::filesystem::path& entry,
                                        std::string_view link = "") {
  std::string value = entry_string(entry, "Exec");
  // A link is taken only when the caller passes one and the value ends in exactly " %u". The
  // autostart entry is read with no link, so a stray %u there stays in and is caught below as an
  // unexpanded field code.
  const bool takes_link = !link.empty() && value.ends_with(" %u");
  if (takes_link) {
    // Drops the three characters " %u" so the rest parses as the fixed command. The link is
    // appended afterwards as a single argument, which is how a launcher substitutes it.
    value.erase(value.size() - 3);
  }
  // "%%" is a literal "%"; any other "%" starts a field code a launcher would replace.
  for (std::size_t at = value.find('%'); at != std::string::npos; at = value.find('%', at + 1)) {
    // Anything but "%%" is a field code a launcher would expand, for example a kPrograms path such
    // as "/tmp/100%/%u %f" written without doubling. The one-element sentinel then fails the
    // comparison with {program} in a readable way.
    if (value.compare(at, 2, "%%") != 0) {
      return {"unexpanded field code"};
    }
    // Erases the first "%" of the pair and resumes one past it. For example, "%%%%" becomes "%%":
    // the second pair is found at index 1 and halved too, and the search then starts past the end.
    value.erase(at, 1);
  }
  std::vector<std::string> arguments;
  gchar** argv = nullptr;
  // A value the shell rules cannot split, such as one with an unclosed quote, leaves arguments
  // empty. The caller's comparison then fails instead of the helper crashing.
  if (g_shell_parse_argv(value.c_str(), nullptr, &argv, nullptr)) {
    for (gchar** a = argv; *a != nullptr; ++a) {
      arguments.emplace_back(*a);
    }
    g_strfreev(argv);
  }
  if (takes_link) {
    arguments.emplace_back(link);
  }
  return arguments;
}

// The entry sits at autostart/club.qor.desktop.desktop under the given config directory. Every
// enable overwrites it, and each time its Exec must split back into exactly that one path.
TEST(XdgAutostartTest, ExecNamesTheExecutableAsOneArgumentWhateverItContains) {
  TempDir config;
  XdgAutostart autostart(config.path());
  EXPECT_EQ(autostart.entry_path(), config.path() / "autostart" / "club.qor.desktop.desktop");
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    ASSERT_EQ(autostart.enable(program), Outcome::Done);
    EXPECT_EQ(exec_arguments(autostart.entry_path()), std::vector<std::string>{program});
  }
}

// Started at login or by a link, the client is the same program under the same name and icon,
// so the desktop shows one application either way.
TEST(XdgAutostartTest, AutostartAndLinkEntriesStartTheSameProgramUnderOneIcon) {
  TempDir dir;
  XdgAutostart autostart(dir.path() / "config");
  // The registry writes its handler entry under the data directory. It shares the config directory
  // with the autostart writer, and mimeapps_path lives there.
  XdgSchemeRegistry schemes(dir.path() / "data", dir.path() / "config");
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    ASSERT_EQ(autostart.enable(program), Outcome::Done);
    ASSERT_TRUE(schemes.register_scheme("qorclub", program));
    const std::string link = "qorclub://open?page=x y";
    // The helper appends the link, space included, as a single argument in place of " %u". So this
    // checks that the program path parses whole and that Exec ends in the link placeholder.
    EXPECT_EQ(exec_arguments(schemes.entry_path(), link),
              (std::vector<std::string>{program, link}));
    for (const char* key :
         {"Type", "Name", "Icon", "StartupNotify", "StartupWMClass", "Terminal"}) {
      // Each key must read the same from both entries, so a window started at login and one
      // started by a link are grouped as one application. A key absent from both entries also
      // compares equal.
      EXPECT_EQ(entry_string(autostart.entry_path(), key), entry_string(schemes.entry_path(), key))
          << key;
    }
  }
  EXPECT_EQ(entry_string(autostart.entry_path(), "Icon"), "club.qor.desktop");
  // MimeType is a list value, so its trailing ";" comes back from get_string as written.
  EXPECT_EQ(entry_string(schemes.entry_path(), "MimeType"), "x-scheme-handler/qorclub;");
}

TEST(XdgSchemeRegistryTest, ThePackagedEntryIsTheHandlerOfThePackagedProgram) {
  TempDir dir;
  const auto system = dir.path() / "system";
  const std::string packaged = "/usr/bin/qor-club-desktop";
  write_text(system / "applications/club.qor.desktop.desktop",
             "[Desktop Entry]\nType=Application\nName=QOR CLUB\nExec=" + packaged +
                 " %u\nComment=packaged\nMimeType=x-scheme-handler/qorclub;\n");
  // The packaged entry is found in the second of the listed system directories; the first has
  // nothing.
  XdgSchemeRegistry schemes(dir.path() / "data", dir.path() / "config",
                            {dir.path() / "elsewhere", system});

  // An earlier version's copy of the packaged entry hides it: it goes, nothing else is written.
  write_text(schemes.shadowing_entry_path(),
             "[Desktop Entry]\nType=Application\nName=QOR CLUB\nExec=" + packaged + " %u\n");
  // Registering the exact Exec path of the packaged entry must delete the stale shadowing copy and
  // write no handler entry of its own.
  ASSERT_TRUE(schemes.register_scheme("qorclub", packaged));
  EXPECT_FALSE(std::filesystem::exists(schemes.shadowing_entry_path()));
  EXPECT_FALSE(std::filesystem::exists(schemes.entry_path()));
  GKeyFile* mimeapps = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(mimeapps, schemes.mimeapps_path().c_str(), G_KEY_FILE_NONE,
                                        nullptr));
  gchar* handler =
      g_key_file_get_string(mimeapps, "Default Applications", "x-scheme-handler/qorclub", nullptr);
  // The default names the packaged file id, not the .local one.
  EXPECT_STREQ(handler, "club.qor.desktop.desktop");
  g_free(handler);
  g_key_file_free(mimeapps);

  // A build of its own: an entry of its own id, which never hides the packaged one; an entry
  // of the packaged id that starts something else is not this program's to remove.
  write_text(schemes.shadowing_entry_path(),
             "[Desktop Entry]\nType=Application\nName=Mine\nExec=/opt/mine %u\n");
  // A different program path gets the .local id. The user's shadowing entry, whose Exec is
  // /opt/mine, must be left as it is.
  ASSERT_TRUE(schemes.register_scheme("qorclub", "/work/build/qor-club-desktop"));
  EXPECT_EQ(schemes.entry_path().filename(), "club.qor.desktop.local.desktop");
  EXPECT_EQ(exec_arguments(schemes.entry_path(), "qorclub:x"),
            (std::vector<std::string>{"/work/build/qor-club-desktop", "qorclub:x"}));
  EXPECT_EQ(entry_string(schemes.shadowing_entry_path(), "Name"), "Mine");
  EXPECT_NE(read_text(schemes.mimeapps_path())
                .find("x-scheme-handler/qorclub=club.qor.desktop.local.desktop"),
            std::string::npos);
}

// The default must be written through a symlinked mimeapps.list into its target. The link must
// stay, and the target must keep its 0640 mode (owner rw, group r) and its existing lines, the
// comment included.
TEST(XdgSchemeRegistryTest, ALinkedMimeappsListStaysALinkWithItsMode) {
  TempDir dir;
  const auto dotfiles = dir.path() / "dotfiles/mimeapps.list";
  write_text(dotfiles, "# mine\n[Default Applications]\ntext/html=browser.desktop\n");
  std::filesystem::permissions(dotfiles, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_read);
  std::filesystem::create_directories(dir.path() / "config");
  std::filesystem::create_symlink(dotfiles, dir.path() / "config/mimeapps.list");
  XdgSchemeRegistry schemes(dir.path() / "data", dir.path() / "config");
  ASSERT_TRUE(schemes.register_scheme("qorclub", "/opt/qor/qor-club"));
  EXPECT_TRUE(std::filesystem::is_symlink(schemes.mimeapps_path()));
  // Masking with perms::all keeps only the nine rwx bits for the comparison.
  EXPECT_EQ(std::filesystem::status(dotfiles).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  const std::string text = read_text(dotfiles);
  EXPECT_NE(text.find("# mine"), std::string::npos);
  EXPECT_NE(text.find("text/html=browser.desktop"), std::string::npos);
  EXPECT_NE(text.find("x-scheme-handler/qorclub=club.qor.desktop.local.desktop"),
            std::string::npos);
}

TEST(XdgAutostartTest, EnableReplacesTheEntryAndDisableRemovesIt) {
  TempDir config;
  // The config directory does not exist yet and has a space in its name, so enable must create the
  // autostart folder beneath it.
  XdgAutostart autostart(config.path() / "new config");
  ASSERT_EQ(autostart.enable("/old/qor-club"), Outcome::Done);
  ASSERT_EQ(autostart.enable("/new/qor-club"), Outcome::Done);
  // Exact bytes: the second path is quoted in Exec, and the keys appear in this order with no
  // other lines.
  EXPECT_EQ(read_text(autostart.entry_path()),
            "[Desktop Entry]\nType=Application\nName=QOR CLUB\nExec=\"/new/qor-club\"\n"
            "Icon=club.qor.desktop\nStartupNotify=true\nStartupWMClass=club.qor.desktop\n"
            "Terminal=false\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(autostart.entry_path().parent_path()),
                          std::filesystem::directory_iterator{}),
            1)
      << "no temporary file is left beside the entry";

  EXPECT_EQ(autostart.disable(), Outcome::Done);
  EXPECT_FALSE(std::filesystem::exists(autostart.entry_path()));
  EXPECT_EQ(autostart.disable(), Outcome::Done) << "an absent entry is already disabled";
}

// Three refusals are checked: a file named autostart blocks the folder; a path containing byte
// 0xFF is not UTF-8 and must leave no entry behind; and an entry that is a non-empty directory
// cannot be removed.
TEST(XdgAutostartTest, UnwritableOrUnremovableEntryIsRefused) {
  TempDir config;
  write_text(config.path() / "autostart", "a file where the folder should be");
  XdgAutostart blocked(config.path());
  EXPECT_EQ(blocked.enable("/opt/qor-club"), Outcome::Refused);
  XdgAutostart fresh(config.path() / "fresh");
  EXPECT_EQ(fresh.enable("/opt/\xFF"), Outcome::Refused) << "an entry must be UTF-8";
  EXPECT_FALSE(std::filesystem::exists(fresh.entry_path()));

  // A directory with a child where the entry file would be makes removal fail, instead of being
  // taken as an absent entry.
  std::filesystem::create_directories(config.path() / "x" / "autostart" /
                                      "club.qor.desktop.desktop" / "child");
  EXPECT_EQ(XdgAutostart(config.path() / "x").disable(), Outcome::Refused);
}

}  // namespace
}  // namespace qor
