/*
 * Lays out the controls that start a copy, choose the erase format and switch verification, and
 * turns each click into an EventCenter event. The constructor picks the first format from the disk
 * tool and toolkit version, and offerFormats can refill the box later. Start and Verify store
 * their value before posting, so a handler that reads the getters sees the new one. The
 * duplicating and erasing flags start false and then change through their setters, not through
 * clicks.
 */
#include "CopyActionViewController.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "EventCenter/EventCenter.h"
#include "Ulvane_MainWindows/FrameGeometry.h"

namespace {
// The last toolkit release that cannot create APFS volumes.
constexpr double kLastToolkitWithoutAPFS = 1504;
} // namespace

CopyActionViewController::CopyActionViewController(EventCenter& center, std::optional<double> toolkitVersion,
                                                   MachineSettings::DiskTool diskTool,
                                                   const std::vector<std::string>& formats, QWidget* parent)
    : QWidget(parent), center_(center), startBtn_(new QPushButton(this)),
      eraseDiskCheckBox_(new QCheckBox(this)), verrifyFileCheckBox_(new QCheckBox(this)),
      formatTypeComboBox_(new QComboBox(this)), diskTool_(diskTool) {
    setFixedSize(kWidth, kHeight);
    setObjectName(QStringLiteral("CopyActionViewController"));
    startBtn_->setObjectName(QStringLiteral("StartBtn"));
    eraseDiskCheckBox_->setObjectName(QStringLiteral("EraseDiskCheckBox"));
    verrifyFileCheckBox_->setObjectName(QStringLiteral("VerrifyFileCheckBox"));
    formatTypeComboBox_->setObjectName(QStringLiteral("FormatTypeComboBox"));
    setWidgetFrame(eraseDiskCheckBox_, {0, 16, 190, 24}, kHeight);
    setWidgetFrame(formatTypeComboBox_, {195, 14, 90, 28}, kHeight);
    setWidgetFrame(verrifyFileCheckBox_, {305, 16, 100, 24}, kHeight);
    // Start ends at 485 + 120 = 605, which is exactly kWidth, so a wider button needs a wider
    // strip.
    setWidgetFrame(startBtn_, {485, 10, 120, 34}, kHeight);

    verifyFiles_ = false;
    isDuplicating_ = false;
    isErasing_ = false;
    startBtn_->setText(QStringLiteral("Start"));
    eraseDiskCheckBox_->setText(QStringLiteral("Erase destination disk(s)"));
    eraseDiskCheckBox_->setChecked(false);
    verrifyFileCheckBox_->setText(QStringLiteral("Verify"));
    verrifyFileCheckBox_->setChecked(verifyFiles_);
    formatTypeString_ = QStringLiteral("JHFS+");
    formatTypeComboBox_->setEnabled(true);
    formatTypeComboBox_->clear();
    for (const auto& format : formats)
        formatTypeComboBox_->addItem(QString::fromStdString(format));
    if (diskTool_ == MachineSettings::DiskTool::ulvaneDiskutil) {
        // The live machine's file systems, named as they are; the first is the usual choice.
        formatTypeComboBox_->setCurrentIndex(0);
        // With one format or none there is nothing to choose, so the box is locked.
        formatTypeComboBox_->setEnabled(formatTypeComboBox_->count() > 1);
    } else if (toolkitVersion && std::floor(*toolkitVersion) <= kLastToolkitWithoutAPFS) {
        // The version is rounded down before the test: 1504.7 becomes 1504 and locks the box on
        // HFS+, while 1505 or no version at all selects APFS. On a box that is not editable,
        // setCurrentText leaves the selection alone when no entry matches.
        formatTypeComboBox_->setCurrentText(QStringLiteral("HFS+"));
        formatTypeComboBox_->setEnabled(false);
    } else {
        formatTypeComboBox_->setCurrentText(QStringLiteral("APFS"));
        formatTypeComboBox_->setEnabled(true);
    }

    // clicked fires for user clicks but not for setChecked, so code that ticks Verify itself does
    // not change verifyFiles_.
    connect(startBtn_, &QPushButton::clicked, this, [this] { Duplicate(); });
    connect(verrifyFileCheckBox_, &QCheckBox::clicked, this, [this] { ClickVerifyFiles(); });
    connect(eraseDiskCheckBox_, &QCheckBox::clicked, this, [this] { ClickEraseDisks(); });
}

void CopyActionViewController::offerFormats(const std::vector<std::string>& formats) {
    // The choice has to be read before clear(), which empties the current text.
    const QString chosen = formatTypeComboBox_->currentText();
    formatTypeComboBox_->clear();
    for (const auto& format : formats)
        formatTypeComboBox_->addItem(QString::fromStdString(format));
    // findText gives -1 when the old choice is no longer offered, and max turns that into 0, the
    // first entry. With an empty list nothing is selected and the current text is empty.
    formatTypeComboBox_->setCurrentIndex(std::max(0, formatTypeComboBox_->findText(chosen)));
}

void CopyActionViewController::Duplicate() {
    // diskutil erases to "APFS" or else "HFS+"; ulvane-diskutil to the file system chosen, none when the
    // machine can make none (the erase workflow says so).
    const QString chosen = formatTypeComboBox_->currentText();
    if (diskTool_ == MachineSettings::DiskTool::ulvaneDiskutil)
        formatTypeString_ = chosen;
    else
        formatTypeString_ = chosen == QLatin1String("APFS") ? QStringLiteral("APFS") : QStringLiteral("HFS+");
    center_.postNotificationName("ClickStartBtnFormActionView");
}

void CopyActionViewController::ClickVerifyFiles() {
    verifyFiles_ = verrifyFileCheckBox_->isChecked();
    center_.postNotificationName("ClickVerifyBtnFormActionView");
}

void CopyActionViewController::ClickEraseDisks() {
    center_.postNotificationName("ClickEraseBtnFormActionView");
}
