#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Takes the place of the desktop's browser for the given schemes while it lives, and keeps the
// addresses it was asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    explicit UrlCatcher(QStringList schemes = {QStringLiteral("http"), QStringLiteral("https")});
    ~UrlCatcher() override;

    const QList<QUrl>& openedUrls() const { return openedUrls_; }

public slots:
    void openUrl(const QUrl& url);

private:
    QStringList schemes_;
    QList<QUrl> openedUrls_;
};
