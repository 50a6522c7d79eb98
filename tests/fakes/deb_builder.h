// Small Debian packages for tests, built with dpkg-deb from a control file and one data file.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace qor::testing {

// Builds `out` as a package with these control fields and one small file. True when dpkg-deb
// succeeded.
inline bool build_deb(const std::filesystem::path& out, const std::string& package,
                      const std::string& version, const std::string& architecture) {
  const auto root = out.parent_path() / (out.filename().string() + ".root");
  std::filesystem::create_directories(root / "DEBIAN");
  std::filesystem::create_directories(root / "usr/share/test");
  std::ofstream(root / "DEBIAN/control")
      << "Package: " << package << "\nVersion: " << version << "\nArchitecture: " << architecture
      << "\nMaintainer: Test <test@example.invalid>\nDescription: test package\n";
  std::ofstream(root / "usr/share/test/data") << "data\n";
  const std::string command = "dpkg-deb --root-owner-group -Znone --build '" + root.string() +
                              "' '" + out.string() + "' >/dev/null";
  const bool built = std::system(command.c_str()) == 0;
  std::filesystem::remove_all(root);
  return built;
}

}  // namespace qor::testing
