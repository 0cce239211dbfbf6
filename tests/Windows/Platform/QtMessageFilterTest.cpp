/*
 * Puts a recording handler under the filter, sends warnings and one critical message through Qt's
 * logging, and compares what still reaches the recorder, in order.
 */
#include "Platform/QtMessageFilter.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {
QStringList passedOn;

void capture(QtMsgType, const QMessageLogContext&, const QString& message) {
    passedOn << message;
}
} // namespace

TEST(QtMessageFilterTest, DropsThePlatformNotesAndPassesEveryOtherMessageOn) {
    passedOn.clear();
    const QtMessageHandler original = qInstallMessageHandler(capture);
    // Installed after capture, because the filter hands what it keeps to the handler it finds in
    // place.
    QtMessageFilter::install();
    qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'");
    qWarning("This plugin does not support propagateSizeHints()");
    qWarning("QFont::setPixelSize: Pixel size <= 0 (0)");
    qWarning("This plugin does not support createPlatformOpenGLContext!");
    // Same text as a dropped warning: severity counts too, so this one must arrive.
    qCritical("This plugin does not support propagateSizeHints()");
    qInstallMessageHandler(original);

    EXPECT_EQ(passedOn, (QStringList{"QFont::setPixelSize: Pixel size <= 0 (0)",
                                     "This plugin does not support createPlatformOpenGLContext!",
                                     "This plugin does not support propagateSizeHints()"}))
        << "real warnings and anything critical reach the user";
}
