#include "WindowResources.h"

#include <QtGlobal>

// At global scope: the macro declares the registration function in the enclosing namespace.
static void loadResources() {
    Q_INIT_RESOURCE(resources);
}

void WindowResources::ensureLoaded() {
    static const bool loaded = (loadResources(), true);
    (void)loaded;
}
