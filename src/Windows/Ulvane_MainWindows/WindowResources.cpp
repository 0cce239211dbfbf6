/*
 * Registers the compiled-in Qt resources once, even with several threads calling.
 */
#include "WindowResources.h"

#include <mutex>

#include <QtGlobal>

void initWindowResources() {
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(resources); });
}
