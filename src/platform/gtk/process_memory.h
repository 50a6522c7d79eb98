// The process's own heap: few arenas, and free memory given back to the system at rest.
#pragma once

namespace qor::gtk {

// glibc gives each thread that allocates its own arena, each holding on to its free pages.
// The client's threads allocate little and seldom at the same moment, so they share one. Called
// first thing in main, before any thread starts.
void share_one_heap();

// Returns the heap's free pages to the system.
void trim_heap();

}  // namespace qor::gtk
