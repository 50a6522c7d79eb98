/*
 * Replaces getaddrinfo for the whole test program: a lookup of kStalledHost bumps `started`, then
 * polls `released` every 10 ms for at most a minute and fails with EAI_AGAIN. Every other name
 * goes to the next getaddrinfo definition, found once through dlsym(RTLD_NEXT).
 */
#include "stalled_lookup.h"

#include <dlfcn.h>
#include <netdb.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qor::testing {
namespace {

std::atomic<int> started{0};
std::atomic<bool> released{false};

void stall() {
  ++started;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // The one-minute bound lets a lookup return even if no test ever calls
  // release_stalled_lookups().
  while (!released && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

int stalled_lookups() { return started.load(); }

void release_stalled_lookups() { released = true; }

}  // namespace qor::testing

// Shared libraries (libcurl's resolver thread, Asio's resolver) reach this definition first.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
  if (node != nullptr && std::string_view(node) == qor::testing::kStalledHost) {
    qor::testing::stall();
    return EAI_AGAIN;
  }
  using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const auto real = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return real(node, service, hints, result);
}
