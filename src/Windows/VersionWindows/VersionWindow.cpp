/*
 * Fetches the version file over the network, compares it with the program's own version and shows
 * a window offering either the download page or the news that the program is current. checkVersion
 * starts the request and replyFinished judges the answer, fills the labels and shows the window.
 * The outcome is announced through checkFinished, with false when no version could be obtained.
 * reply_ holds the one running request; starting another check drops it without an announcement.
 * The answer is limited both in size and in time.
 */
#include "VersionWindow.h"

#include "System/Diagnostics.h"
#include "VersionCheck/VersionCheck.h"

#include "BuildSettings.h"

#include <QHBoxLayout>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QVBoxLayout>

VersionWindow::VersionWindow(WebAddresses addresses, std::string ownVersion,
                             std::chrono::milliseconds timeout, QWidget* parent)
    : QWidget(parent), addresses_(std::move(addresses)), ownVersion_(std::move(ownVersion)),
      timeout_(timeout), verMsg1_(new QLabel), verMsg3_(new QLabel),
      okButton_(new QPushButton(QStringLiteral("OK"))) {
    setWindowTitle(QStringLiteral("Check for Updates"));
    verMsg1_->setObjectName(QStringLiteral("verMsg1"));
    verMsg3_->setObjectName(QStringLiteral("verMsg3"));
    okButton_->setDefault(true);
    for (auto* label : {verMsg1_, verMsg3_})
        label->setAlignment(Qt::AlignCenter);
    QFont bold = verMsg3_->font();
    bold.setBold(true);
    verMsg3_->setFont(bold);

    // The labels and the button are created without a parent. They become children of the window,
    // and are deleted with it, once their layout belongs to it; for the button that is at
    // addLayout.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(10);
    layout->addStretch(1);
    layout->addWidget(verMsg1_);
    layout->addWidget(verMsg3_);
    layout->addStretch(1);
    layout->addLayout(buttons);
    setFixedSize(420, 140);

    connect(okButton_, &QPushButton::clicked, this, &VersionWindow::OK);
}

void VersionWindow::checkVersion() {
    Diagnostics::log("nowVersion:[" + ownVersion_ + "]");
    abandonReply();
    QNetworkRequest request(QUrl(QString::fromStdString(addresses_.versionFileAddress())));
    // The cache is neither read nor written, so the answer reflects the file as the server has it
    // now.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(static_cast<int>(timeout_.count()));
    auto* reply = network_.get(request);
    reply_ = reply;
    // The network thread reads ahead only as far as the reply's buffer allows, so an answer without end
    // waits at one byte over the limit instead of piling up before the main thread gets to it.
    reply->setReadBufferSize(maximumBodySize + 1);
    // The extra byte of buffer lets isOversize tell a body of exactly the limit from a longer one.
    // The reply is abandoned before the result is announced: a handler of checkFinished may start
    // a new check, and abandoning afterwards would stop that one instead.
    const auto abandonIfOversize = [this, reply] {
        if (!isOversize(*reply))
            return;
        abandonReply();
        endCheckOversize();
    };
    // The headers can reveal an excessive announced length before the body arrives; readyRead
    // covers answers that announce none or a wrong one.
    connect(reply, &QNetworkReply::metaDataChanged, this, abandonIfOversize);
    connect(reply, &QNetworkReply::readyRead, this, abandonIfOversize);
    // This is also the way out for both time limits: an aborted reply finishes with an error,
    // which replyFinished logs and reports as a failed check.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { replyFinished(reply); });
    // The transfer time-out only fires when nothing arrives; a host that keeps sending a byte now and
    // then is stopped by the check's own deadline.
    QTimer::singleShot(overallTimeoutFactor * timeout_, reply, [reply] { reply->abort(); });
}

void VersionWindow::abandonReply() {
    if (!reply_)
        return;
    // Disconnecting must come before abort(), which emits finished and would otherwise run
    // replyFinished for a dropped check. Deletion is deferred because this can be called from one
    // of the reply's own signals.
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
    reply_ = nullptr;
}

bool VersionWindow::isOversize(const QNetworkReply& reply) {
    // Without a Content-Length header the value is invalid and only the bytes received count. A
    // body of exactly maximumBodySize is accepted.
    const auto announced = reply.header(QNetworkRequest::ContentLengthHeader);
    return reply.bytesAvailable() > maximumBodySize ||
           (announced.isValid() && announced.toLongLong() > maximumBodySize);
}

void VersionWindow::endCheckOversize() {
    Diagnostics::log("error:the version file is larger than " + std::to_string(maximumBodySize) + " bytes");
    emit checkFinished(false);
}

void VersionWindow::replyFinished(QNetworkReply* reply) {
    // The reply stays usable below, as it is deleted only after control returns to the event loop.
    // reply_ is cleared before any checkFinished, so a handler can start a new check at once.
    reply->deleteLater();
    reply_ = nullptr;
    if (reply->error() != QNetworkReply::NoError) {
        Diagnostics::log("error:" + reply->errorString().toStdString());
        emit checkFinished(false);
        return;
    }
    // Tested again here so that readAll takes in at most maximumBodySize bytes.
    if (isOversize(*reply)) {
        endCheckOversize();
        return;
    }
    const auto body = reply->readAll();
    // The view refers to the bytes of body, which must outlive the call.
    const auto latest = VersionCheck::latestVersionFromBody(std::string_view(body.constData(), body.size()));
    if (!latest) {
        emit checkFinished(false);
        return;
    }
    isHasNewVersion_ = VersionCheck::isNewerVersion(ownVersion_, *latest);
    // Filled on every check, not only the first showing: a window left from an earlier check must not
    // tell of a version state that has since changed.
    setVerMeaasge();
    show();
    raise();
    activateWindow();
    emit checkFinished(true);
}

void VersionWindow::setVerMeaasge() {
    if (isHasNewVersion_) {
        verMsg1_->setText(QStringLiteral("A new version is available for download at"));
        const auto page = QString::fromStdString(addresses_.productPage);
        setHyperlinkWithTextField(verMsg3_, page, QUrl(page));
    } else {
        verMsg1_->setText(QStringLiteral("You are running the most current version of"));
        // Undoes each setting of setHyperlinkWithTextField, since the same label may still hold
        // the link of an earlier check.
        verMsg3_->setTextFormat(Qt::PlainText);
        verMsg3_->setTextInteractionFlags(Qt::NoTextInteraction);
        verMsg3_->setOpenExternalLinks(false);
        verMsg3_->setText(QString::fromUtf8(BuildSettings::productName));
    }
}

void VersionWindow::setHyperlinkWithTextField(QLabel* field, const QString& text, const QUrl& url) {
    field->setTextFormat(Qt::RichText);
    field->setTextInteractionFlags(Qt::TextBrowserInteraction);
    field->setOpenExternalLinks(true);
    field->setText(hyperlinkFromString(text, url));
}

QString VersionWindow::hyperlinkFromString(const QString& text, const QUrl& url) {
    // Both values go into one arg() call, which fills the markers in a single pass. With chained
    // calls, a "%2F" in the encoded address would be taken for the marker %2. Escaping keeps a
    // quote or "&" in the address from ending or altering the href attribute.
    return QStringLiteral("<a href=\"%1\" style=\"color: blue; text-decoration: underline;\">%2</a>")
        .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), text.toHtmlEscaped());
}

void VersionWindow::OK() {
    close();
}
