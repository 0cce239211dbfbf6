#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "System/MachineSettings.h"

class EventCenter;
class QCheckBox;
class QComboBox;
class QPushButton;

// The action strip: Start, "Erase destination disk(s)", "Verify" and the format box. It keeps the run flags
// the workflows read and write and the format chosen for an erase, and reports every click as an event.
class CopyActionViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 605;
    static constexpr int kHeight = 55;

    // toolkitVersion: the version number of the desktop toolkit whose old releases cannot make APFS
    // volumes. This platform has none, so by default the format box offers both formats.
    // diskTool and formats: the machine's disk utility and what the box offers; diskutil's "APFS" and
    // "HFS+", or the file systems ulvane-diskutil can make on this machine, named as they are, the first
    // chosen.
    explicit CopyActionViewController(
        EventCenter& center, std::optional<double> toolkitVersion = std::nullopt,
        MachineSettings::DiskTool diskTool = MachineSettings::DiskTool::diskutil,
        const std::vector<std::string>& formats = {"APFS", "HFS+"}, QWidget* parent = nullptr);

    bool verifyFiles() const { return verifyFiles_; }
    bool isDuplicating() const { return isDuplicating_; }
    void setIsDuplicating(bool duplicating) { isDuplicating_ = duplicating; }
    bool isErasing() const { return isErasing_; }
    void setIsErasing(bool erasing) { isErasing_ = erasing; }
    const QString& formatTypeString() const { return formatTypeString_; }
    void setFormatTypeString(const QString& format) { formatTypeString_ = format; }

    QPushButton* StartBtn() const { return startBtn_; }
    QCheckBox* EraseDiskCheckBox() const { return eraseDiskCheckBox_; }
    QCheckBox* VerrifyFileCheckBox() const { return verrifyFileCheckBox_; }
    QComboBox* FormatTypeComboBox() const { return formatTypeComboBox_; }
    // Puts these formats in the box, keeping the one chosen where it is still offered.
    void offerFormats(const std::vector<std::string>& formats);

    // User actions, also wired to the controls.
    void Duplicate();
    void ClickVerifyFiles();
    void ClickEraseDisks();

private:
    EventCenter& center_;
    QPushButton* startBtn_;
    QCheckBox* eraseDiskCheckBox_;
    QCheckBox* verrifyFileCheckBox_;
    QComboBox* formatTypeComboBox_;
    MachineSettings::DiskTool diskTool_;
    bool verifyFiles_ = false;
    bool isDuplicating_ = false;
    bool isErasing_ = false;
    QString formatTypeString_;
};
