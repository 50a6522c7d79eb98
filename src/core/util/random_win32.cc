// The system's random source on Windows: BCryptGenRandom with the system-preferred generator.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "core/util/random.h"

namespace qor {

bool fill_random(std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, 1U << 30));
    if (!BCRYPT_SUCCESS(
            ::BCryptGenRandom(nullptr, data, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    data += chunk;
    size -= chunk;
  }
  return true;
}

}  // namespace qor
