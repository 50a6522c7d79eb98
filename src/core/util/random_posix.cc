// The system's random source on Linux: getrandom(2), which blocks only until the kernel's pool
// is first seeded.
#include <sys/random.h>

#include <cerrno>

#include "core/util/random.h"

namespace qor {

bool fill_random(std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::getrandom(data, size, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace qor
