/*
 * Shows the found enclosures in a pop-up and announces the user's picks on the event center. The
 * event is posted with its name alone, so the choice itself has to be read from the pop-up. Each
 * update rebuilds the whole list and drops the earlier selection without announcing it.
 */
#include "TBDeviceViewController.h"

#include <QComboBox>
#include <QIcon>
#include <QLabel>

#include "Common/ElidedLabel.h"
#include "EventCenter/EventCenter.h"
#include "Resources/WindowResources.h"
#include "ThunderboltDevice/DVSThunderboltInfo.h"
#include "Ulvane_MainWindows/FrameGeometry.h"

const QString TBDeviceViewController::kPlaceholder = QStringLiteral("Select an Ulvane Storage Device");

TBDeviceViewController::TBDeviceViewController(EventCenter& center, QWidget* parent)
    : QWidget(parent), center_(center), tbDeviceLabel_(new ElidedLabel(this)),
      tbDevicePopup_(new QComboBox(this)) {
    // Done before the rest, as the enclosure icon is later taken from the compiled-in resources by
    // its ":/" path.
    WindowResources::ensureLoaded();
    setFixedSize(kWidth, kHeight);
    setObjectName(QStringLiteral("TBDeviceViewController"));
    tbDeviceLabel_->setObjectName(QStringLiteral("tbDeviceLabel"));
    tbDevicePopup_->setObjectName(QStringLiteral("tbDevicePopup"));
    setWidgetFrame(tbDeviceLabel_, {0, 44, 300, 20}, kHeight);
    setWidgetFrame(tbDevicePopup_, {0, 10, 300, 30}, kHeight);
    tbDevicePopup_->setIconSize(QSize(16, 16));

    tbDeviceLabel_->setText(QStringLiteral("Ulvane Storage Device :"));
    tbDevicePopup_->clear();
    tbDevicePopup_->addItem(kPlaceholder);

    // activated() fires for every pick by the user, also of the item already selected, never for a rebuild.
    connect(tbDevicePopup_, &QComboBox::activated, this, [this] { selectTBDevicePopup(); });
}

// For the names A and B the items are placeholder, A, B at 0, 1, 2, and the label shows "(2)"; an
// empty list leaves the placeholder and a label without a number.
void TBDeviceViewController::updateTBDevPopUp(const std::vector<std::string>& moduleNames) {
    const QIcon icon(QStringLiteral(":/thunderbolt.png"));
    tbDevicePopup_->clear();
    tbDevicePopup_->addItem(kPlaceholder);
    for (const std::string& name : moduleNames)
        tbDevicePopup_->addItem(icon, QString::fromStdString(name));
    tbDevicePopup_->setCurrentIndex(0);

    if (!moduleNames.empty())
        tbDeviceLabel_->setText(QStringLiteral("Ulvane Storage Device (%1) :").arg(moduleNames.size()));
    else
        tbDeviceLabel_->setText(QStringLiteral("Ulvane Storage Device :"));
}

void TBDeviceViewController::updateTBDevPopUp(
    const std::vector<std::shared_ptr<DVSThunderboltInfo>>& enclosures) {
    std::vector<std::string> names;
    // An enclosure without a name still gets an item: leaving it out would shift the later ones
    // and break the match between item i and list position i - 1. The pointers in the list must
    // not be null.
    for (const auto& enclosure : enclosures)
        names.push_back(enclosure->moduleName().value_or(std::string()));
    updateTBDevPopUp(names);
}

void TBDeviceViewController::selectTBDevicePopup() {
    center_.postNotificationName("SelectTBDeviceFormTBDevView");
}
