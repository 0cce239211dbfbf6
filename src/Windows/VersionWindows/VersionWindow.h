#pragma once

#include "VersionCheck/WebAddresses.h"

#include <chrono>
#include <string>

#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

// Asks the maker's web host for the latest version and tells the user whether a newer one is there.
// The fetch runs on the event loop with a time-out, so the program stays usable while it waits; a
// failed fetch or an unusable version file shows nothing.
class VersionWindow : public QWidget {
    Q_OBJECT
public:
    // How long the host may stay silent; the whole check ends after overallTimeoutFactor times that.
    static constexpr std::chrono::milliseconds defaultTimeout{5000};
    static constexpr int overallTimeoutFactor = 3;
    // Larger bodies are not a version file; the fetch is abandoned.
    static constexpr qint64 maximumBodySize = 64 * 1024;

    VersionWindow(WebAddresses addresses, std::string ownVersion,
                  std::chrono::milliseconds timeout = defaultTimeout, QWidget* parent = nullptr);

    bool isHasNewVersion() const { return isHasNewVersion_; }
    QLabel* verMsg1() const { return verMsg1_; }
    QLabel* verMsg3() const { return verMsg3_; }
    QPushButton* okButton() const { return okButton_; }
    bool isChecking() const { return reply_ != nullptr; }

    // Starts a check; a check still waiting is abandoned. The window shows when the check succeeds.
    void checkVersion();
    void setVerMeaasge();
    // Makes the label show the text as a clickable link to the address.
    static void setHyperlinkWithTextField(QLabel* field, const QString& text, const QUrl& url);
    // The whole text as a link to the address: blue and underlined.
    static QString hyperlinkFromString(const QString& text, const QUrl& url);

public slots:
    void OK();

signals:
    // A check ended; shown tells whether it showed the window.
    void checkFinished(bool shown);

private:
    // Stops the check still waiting, if any, without ending it.
    void abandonReply();
    // The body, announced or arrived, is larger than a version file can be.
    static bool isOversize(const QNetworkReply& reply);
    void endCheckOversize();
    void replyFinished(QNetworkReply* reply);

    WebAddresses addresses_;
    std::string ownVersion_;
    std::chrono::milliseconds timeout_;
    bool isHasNewVersion_ = false;
    QLabel* verMsg1_;
    QLabel* verMsg3_;
    QPushButton* okButton_;
    QNetworkAccessManager network_;
    QPointer<QNetworkReply> reply_;
};
