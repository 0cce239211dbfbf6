#pragma once

// Registers the images compiled into the windows library. The library is static, so its resources are
// linked only when something asks for them; safe to call more than once.
void initWindowResources();
