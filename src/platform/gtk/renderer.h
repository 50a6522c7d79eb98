// The web engine's renderer choice, made before GTK starts.
#pragma once

namespace qor::gtk {

// Without a DRM render node the engine's DMA-BUF renderer paints nothing (a blank window under
// Xvfb or in a virtual machine without a GPU): there, ask it for its shared-memory path instead.
// A choice already made in the environment is kept.
void choose_web_renderer();

}  // namespace qor::gtk
