#pragma once

// The images of src/Resources live in the static windows library, whose resource registration the
// linker would drop; every window that shows one of them calls this first (cheap after the first call).
namespace WindowResources {
void ensureLoaded();
} // namespace WindowResources
