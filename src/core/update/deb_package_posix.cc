/*
 * Reads a Debian package's control fields and this machine's dpkg architecture by spawning the
 * dpkg tools and capturing their standard output, then compares both with the release the manifest
 * promised. run_for_output is the one process runner: read_deb_fields and dpkg_architecture each
 * call it and parse its text. check_deb_package chains the field read, the architecture and the
 * comparison, stopping at the first error. Nothing is shared between calls; each spawn owns its
 * own pipe and child.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/update/deb_package.h"
#include "core/update/manifest.h"

// The process's environment, handed to the child as it is.
extern char** environ;

namespace qor {
namespace {

// A control file is a few kilobytes; more output than this is not an answer.
constexpr std::size_t kMaxOutput = 64 * 1024;

// Runs `argv[0]` (an absolute path) with these arguments and returns what it printed on standard
// output when it exits with status 0. Its complaints about a broken file are not ours to show:
// standard error goes nowhere.
Result<std::string> run_for_output(std::vector<std::string> argv) {
  std::array<int, 2> pipe_ends{};
  // O_CLOEXEC keeps both ends out of the child, which sees the write end only as its standard
  // output after the dup2.
  if (::pipe2(pipe_ends.data(), O_CLOEXEC) != 0) {
    return fail(std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (auto& argument : argv) {
    args.push_back(argument.data());
  }
  args.push_back(nullptr);
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
  // The actions are destroyed and the parent's write end is closed before the spawn result is
  // checked, so both are released on failure too; with no writer left in the parent, read returns
  // 0 once the child exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  if (spawned != 0) {
    ::close(pipe_ends[0]);
    return fail(std::strerror(spawned));
  }
  std::string output;
  std::array<char, 4096> buffer{};
  // Reads to end of file even past kMaxOutput, discarding the excess, so the child never blocks on
  // a full pipe; EINTR retries, any other read error ends the loop.
  for (;;) {
    const ssize_t got = ::read(pipe_ends[0], buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    // Once the text reaches 64 KiB the next chunk is still appended whole, so an oversized answer
    // always ends at or above kMaxOutput and is refused below.
    if (output.size() < kMaxOutput) {
      output.append(buffer.data(), static_cast<std::size_t>(got));
    }
  }
  ::close(pipe_ends[0]);
  int status = 0;
  // Retries on EINTR so the child is reaped; any other error reports errno's text.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return fail(std::strerror(errno));
    }
  }
  // A signal, a nonzero exit or too much output all give the same message, naming only the tool,
  // e.g. "/usr/bin/dpkg-deb failed".
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || output.size() >= kMaxOutput) {
    return fail(argv[0] + " failed");
  }
  return output;
}

}  // namespace

Result<DebFields> read_deb_fields(const std::filesystem::path& deb) {
  auto output = run_for_output(
      {"/usr/bin/dpkg-deb", "--field", deb.string(), "Package", "Version", "Architecture"});
  if (!output) {
    return fail(output.error());
  }
  // "Name: value" lines, one for each field the control file has.
  DebFields fields;
  // Splits at newlines, so a last line without "\n" is still read; lines without ": " are skipped,
  // and a name that repeats keeps its last value.
  std::string_view rest = *output;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos) {
      continue;
    }
    const std::string_view name = line.substr(0, colon);
    const std::string value(line.substr(colon + 2));
    if (name == "Package") {
      fields.package = value;
    } else if (name == "Version") {
      fields.version = value;
    } else if (name == "Architecture") {
      fields.architecture = value;
    }
  }
  // A field absent from the output fails here, as unreadable, rather than later as a mismatch.
  if (fields.package.empty() || fields.version.empty() || fields.architecture.empty()) {
    return fail("the package's control fields could not be read");
  }
  return fields;
}

Result<std::string> dpkg_architecture() {
  auto output = run_for_output({"/usr/bin/dpkg", "--print-architecture"});
  if (!output) {
    return fail(output.error());
  }
  // Strips the newline dpkg prints after the name, so "amd64\n" becomes "amd64".
  while (!output->empty() && (output->back() == '\n' || output->back() == ' ')) {
    output->pop_back();
  }
  if (output->empty()) {
    return fail("/usr/bin/dpkg failed");
  }
  return *output;
}

Result<void> check_deb_fields(const DebFields& fields, std::string_view version,
                              std::string_view architecture) {
  if (fields.package != kDebPackageName || fields.version != version ||
      fields.architecture != architecture) {
    return fail("update_package_mismatch");
  }
  return {};
}

Result<void> check_deb_package(const std::filesystem::path& deb, std::string_view version) {
  auto fields = read_deb_fields(deb);
  if (!fields) {
    // An unreadable package gives the fixed code and drops the tool's message; a failure of dpkg
    // itself below passes its own message through.
    return fail("update_package_invalid");
  }
  auto architecture = dpkg_architecture();
  if (!architecture) {
    return fail(architecture.error());
  }
  return check_deb_fields(*fields, version, *architecture);
}

}  // namespace qor
