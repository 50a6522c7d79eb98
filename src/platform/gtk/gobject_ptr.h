// Owning handle for a GObject reference: unrefs on destruction.
#pragma once

#include <glib-object.h>

#include <memory>

namespace qor::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace qor::gtk
