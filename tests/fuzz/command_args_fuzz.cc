// Command calls as a page sends them: the first byte picks the command, the second the calling
// window, the rest is the body. Each call goes through the dispatcher (capability, name,
// arguments, caller) and, when admitted, runs against fake ports; every call must be answered
// exactly once, a held one once its bound passes.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "core/commands/command_table.h"
#include "core/service/origins.h"
#include "core/service/service.h"
#include "fakes/fakes.h"
#include "fakes/temp_dir.h"

namespace {

constexpr const char* kLabels[] = {"main", "audio", "toast-1", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  // One data folder for the whole run: set_session writes there.
  static const qor::testing::TempDir data_dir;
  const auto table = qor::command_table();
  const auto& spec = table[data[0] % table.size()];
  const char* label = kLabels[data[1] % std::size(kLabels)];

  qor::testing::FakeHost fake;
  fake.host.state = std::make_shared<qor::AppState>(data_dir.path(), "", qor::DesktopSettings{});
  for (const char* window : {"main", "audio", "toast-1"}) {
    (void)fake.shell.create_window(qor::WindowSpec{.label = window});
  }
  const qor::Invocation call{
      .method = "POST",
      .origin = qor::service::https_origin(qor::service::kHost),
      .label = label,
      .command = std::string(spec.name),
      .body = std::string(reinterpret_cast<const char*>(data + 2), size - 2),
  };
  int answers = 0;
  qor::invoke_command(fake.host, call, [&](const qor::InvokeOutcome&) { ++answers; });
  // A call the host holds open (the player's call for commands) is answered by its bound.
  for (auto& timer : std::exchange(fake.runtime.timers, {})) {
    timer.task();
  }
  fake.ui.run_all();
  if (answers != 1) {
    std::abort();
  }
  return 0;
}
