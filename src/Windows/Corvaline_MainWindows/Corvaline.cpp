/*
 * Lays out a window of fixed size and can run it as a timed greeting. The constructor creates the
 * widgets, and initItems() fills in the picture and the texts, so the labels are blank until
 * startWindow() or showAsSplash() is called. In the greeting, the timer and a mouse press both
 * lead to close().
 */
#include "Corvaline.h"

#include "Help/WebPages.h"
#include "Resources/WindowResources.h"

#include "BuildSettings.h"

#include <QIcon>
#include <QMouseEvent>
#include <QPixmap>

namespace {
// Frames are given with the origin at the bottom left of the window, as the layout was drawn.
QRect fromBottomLeft(int x, int y, int width, int height, int windowHeight) {
    return QRect(x, windowHeight - y - height, width, height);
}
} // namespace

Corvaline::Corvaline(WebAddresses addresses, std::string version, QWidget* parent)
    : QWidget(parent, Qt::Window), addresses_(std::move(addresses)), version_(std::move(version)),
      BannerLogo_(new QLabel(this)), CopyRightText_(new QLabel(this)), VersionText_(new QLabel(this)),
      HelpBtn_(new QPushButton(this)) {
    setWindowTitle(QString::fromUtf8(BuildSettings::productName));
    setFixedSize(windowWidth, windowHeight);
    BannerLogo_->setObjectName(QStringLiteral("BannerLogo"));
    BannerLogo_->setGeometry(fromBottomLeft(0, 60, windowWidth, 120, windowHeight));
    BannerLogo_->setScaledContents(true);
    CopyRightText_->setObjectName(QStringLiteral("CopyRightText"));
    CopyRightText_->setGeometry(fromBottomLeft(15, 15, 330, 17, windowHeight));
    VersionText_->setObjectName(QStringLiteral("VersionText"));
    VersionText_->setGeometry(fromBottomLeft(360, 15, 157, 17, windowHeight));
    HelpBtn_->setObjectName(QStringLiteral("HelpBtn"));
    HelpBtn_->setIcon(QIcon(QStringLiteral(":/icon22@2x.png")));
    HelpBtn_->setToolTip(QStringLiteral("Help"));
    HelpBtn_->setFlat(true);
    connect(HelpBtn_, &QPushButton::clicked, this, [this] { WebPages::openProductPage(addresses_); });
    closeTimer_.setSingleShot(true);
    connect(&closeTimer_, &QTimer::timeout, this, &QWidget::close);
}

void Corvaline::startWindow() {
    initItems();
}

void Corvaline::initItems() {
    // Has to come first: a QPixmap made from a resource path that is not registered is null and
    // reports no error.
    WindowResources::ensureLoaded();
    BannerLogo_->setPixmap(QPixmap(QStringLiteral(":/TS_Banner.png")));
    CopyRightText_->setText(QString::fromUtf8(BuildSettings::copyright));
    VersionText_->setText(QStringLiteral("Version : %1").arg(QString::fromStdString(version_)));
    // The button gets its place only here, unlike the labels, which are placed in the constructor.
    HelpBtn_->setGeometry(fromBottomLeft(580, 17, 25, 25, windowHeight));
    HelpBtn_->setIconSize(QSize(22, 22));
}

void Corvaline::showAsSplash(std::chrono::milliseconds duration) {
    startWindow();
    // Set only for the greeting; a window opened through startWindow() stays open when clicked.
    closesOnClick_ = true;
    show();
    raise();
    closeTimer_.start(duration);
}

void Corvaline::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    if (closesOnClick_) {
        // A timer left running would close the window again if it had been reopened in the
        // meantime.
        closeTimer_.stop();
        close();
    }
}
