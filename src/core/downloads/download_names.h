// The names downloads are saved under: what the page suggests, made safe to create inside the
// user's download folder, and numbered when that name is taken. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace qor {

// The name a download is saved under when its suggestion leaves nothing usable.
inline constexpr std::string_view kDefaultDownloadName = "download";

// A single file name made from the page's suggestion: only what follows its last "/" or "\",
// without control characters, bidirectional formatting marks or malformed UTF-8, without leading
// dots (no hidden file, never "." or "..") or leading and trailing white space and trailing dots,
// and short enough for the file system with a number and the engine's partial-file suffix added
// (the extension is kept). kDefaultDownloadName when nothing is left.
std::string safe_download_name(std::string_view suggested);

// The name to try for the given attempt: the name itself at 0, then "name (1).ext",
// "name (2).ext"… The number goes before the extension (".tar.gz" and its kin count as one); a
// name without one gets it at the end.
std::string numbered_download_name(std::string_view name, unsigned attempt);

}  // namespace qor
