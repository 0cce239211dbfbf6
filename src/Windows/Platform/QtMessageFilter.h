#pragma once

#include <QString>
#include <QtGlobal>

// Qt's own messages, less the platform notes that tell a user nothing (no runtime folder set, a window
// call the platform plugin leaves out). Every other message goes on to the handler that was there before.
class QtMessageFilter {
public:
    static void install();
    static bool isNoise(QtMsgType type, const QString& message);
};
