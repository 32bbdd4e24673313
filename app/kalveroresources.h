#pragma once

// Registers the compiled-in icons of the GUI library (menus, tool bars, status panel). The
// library is static, so its resources are registered on first use; later calls do nothing.
void kalveroInitResources();
