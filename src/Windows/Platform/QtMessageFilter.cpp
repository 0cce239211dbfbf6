#include "QtMessageFilter.h"

#include <array>

namespace {
QtMessageHandler previousHandler = nullptr;

void filterMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (QtMessageFilter::isNoise(type, message))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}
} // namespace

void QtMessageFilter::install() {
    previousHandler = qInstallMessageHandler(filterMessage);
}

bool QtMessageFilter::isNoise(QtMsgType type, const QString& message) {
    if (type != QtWarningMsg && type != QtInfoMsg && type != QtDebugMsg)
        return false;
    // Qt falls back to a folder of its own; a missing size-hint call only concerns the window manager.
    static const std::array<QLatin1StringView, 2> notes = {
        QLatin1StringView("QStandardPaths: XDG_RUNTIME_DIR not set"),
        QLatin1StringView("This plugin does not support propagateSizeHints()")};
    for (QLatin1StringView note : notes) {
        if (message.startsWith(note))
            return true;
    }
    return false;
}
