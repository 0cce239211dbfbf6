/*
 * Registers itself with QDesktopServices for its schemes, so opening such an address only adds it
 * to a list.
 */
#include "UrlCatcher.h"

#include <QDesktopServices>

UrlCatcher::UrlCatcher(QStringList schemes) : schemes_(std::move(schemes)) {
    for (const auto& scheme : schemes_)
        QDesktopServices::setUrlHandler(scheme, this, "openUrl");
}

UrlCatcher::~UrlCatcher() {
    for (const auto& scheme : schemes_)
        QDesktopServices::unsetUrlHandler(scheme);
}

void UrlCatcher::openUrl(const QUrl& url) {
    openedUrls_ << url;
}
