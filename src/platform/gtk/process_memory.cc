/*
 * Thin wrappers over glibc's mallopt and malloc_trim; their results are ignored.
 */
#include "platform/gtk/process_memory.h"

#include <malloc.h>

namespace qor::gtk {

void share_one_heap() { (void)mallopt(M_ARENA_MAX, 1); }

void trim_heap() { (void)malloc_trim(0); }

}  // namespace qor::gtk
