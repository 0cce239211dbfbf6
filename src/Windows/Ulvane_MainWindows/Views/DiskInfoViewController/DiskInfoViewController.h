#pragma once

#include <array>
#include <optional>

#include <QColor>
#include <QString>
#include <QWidget>

class EventCenter;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The five rows of the disk information panel: the source and the four bays.
enum class DiskRow { Source = 0, SlotA, SlotB, SlotC, SlotD };

// The controls of one row. The "information" of a row is its four values and four captions.
struct DiskRowControls {
    QLineEdit* volume = nullptr;
    QLabel* model = nullptr;
    QLabel* sn = nullptr;
    QLabel* available = nullptr;
    QLabel* capacity = nullptr;
    QLabel* labelModel = nullptr;
    QLabel* labelSN = nullptr;
    QLabel* labelAvailable = nullptr;
    QLabel* labelCapacity = nullptr;
    QLabel* raid = nullptr; // the RAID mark; destinations only
    QLabel* bay = nullptr;  // the bay's name beside its volume field; destinations only
};

// The disk information panel: the source and the four destination bays of the chosen enclosure, the source
// list, the two eject buttons and the destination names typed before an erase. It keeps the over-size,
// RAID, Slot-A-is-source and boot-disk flags that the workflows read, lays out the destination rows and
// posts the user's source choice and eject requests.
class DiskInfoViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 500;

    explicit DiskInfoViewController(EventCenter& center, QWidget* parent = nullptr);

    // "Source", "Slot-A" .. "Slot-D"; absent for any other name.
    static std::optional<DiskRow> rowForBay(const QString& bay);

    // Filling and clearing.
    void initDiskVolume();
    void initDiskInfo(const QString& text);
    void setDiskInfo(const QString& bay, const QString& volume, const QString& model, const QString& serial,
                     const QString& available, const QString& capacity, bool labelHidden, bool isRaidDisk);
    void setSourceInfo(const QString& volume, const QString& model, const QString& serial,
                       const QString& available, const QString& capacity, bool labelHidden);
    void setSlotAInfo(const QString& volume, const QString& model, const QString& serial,
                      const QString& available, const QString& capacity, bool labelHidden, bool isRaidDisk);
    void setSlotBInfo(const QString& volume, const QString& model, const QString& serial,
                      const QString& available, const QString& capacity, bool labelHidden, bool isRaidDisk);
    void setSlotCInfo(const QString& volume, const QString& model, const QString& serial,
                      const QString& available, const QString& capacity, bool labelHidden, bool isRaidDisk);
    void setSlotDInfo(const QString& volume, const QString& model, const QString& serial,
                      const QString& available, const QString& capacity, bool labelHidden, bool isRaidDisk);

    void hiddenDiskInfo(bool hidden);
    void hiddenSourceInfo(bool hidden) { hiddenRowInfo(DiskRow::Source, hidden); }
    void hiddenSlotAInfo(bool hidden) { hiddenRowInfo(DiskRow::SlotA, hidden); }
    void hiddenSlotBInfo(bool hidden) { hiddenRowInfo(DiskRow::SlotB, hidden); }
    void hiddenSlotCInfo(bool hidden) { hiddenRowInfo(DiskRow::SlotC, hidden); }
    void hiddenSlotDInfo(bool hidden) { hiddenRowInfo(DiskRow::SlotD, hidden); }

    void setTextColor(const QString& bay, const QColor& color);
    void setSource_TextColor(const QColor& color) { setRowTextColor(DiskRow::Source, color); }
    void setSlotA_TextColor(const QColor& color) { setRowTextColor(DiskRow::SlotA, color); }
    void setSlotB_TextColor(const QColor& color) { setRowTextColor(DiskRow::SlotB, color); }
    void setSlotC_TextColor(const QColor& color) { setRowTextColor(DiskRow::SlotC, color); }
    void setSlotD_TextColor(const QColor& color) { setRowTextColor(DiskRow::SlotD, color); }
    // The colour the row was last painted with.
    QColor textColor(DiskRow row) const { return colors_[index(row)]; }

    void setTargetDiskVolumeEditable(bool editable);
    void DisabledItem(bool disabled);
    void setSlotAisSource();
    void changeLocation();
    void changeTargetDiskFocus();
    void setHasBootDisk(bool hasBootDisk) { hasBootDisk_ = hasBootDisk; }
    bool hasBootDisk() const { return hasBootDisk_; }

    // Questions of the workflows.
    bool SlotAisSource() const { return slotAisSource_; }
    bool isOverSize_SlotA() const { return overSize_[index(DiskRow::SlotA)]; }
    bool isOverSize_SlotB() const { return overSize_[index(DiskRow::SlotB)]; }
    bool isOverSize_SlotC() const { return overSize_[index(DiskRow::SlotC)]; }
    bool isOverSize_SlotD() const { return overSize_[index(DiskRow::SlotD)]; }
    bool isRaidDisk_SlotA() const { return raid_[index(DiskRow::SlotA)]; }
    bool isRaidDisk_SlotB() const { return raid_[index(DiskRow::SlotB)]; }
    bool isRaidDisk_SlotC() const { return raid_[index(DiskRow::SlotC)]; }
    bool isRaidDisk_SlotD() const { return raid_[index(DiskRow::SlotD)]; }
    bool isOverSize_AllDisks() const;
    bool isOverSize_SomeDisks() const;
    bool has_RAIDDisk() const;
    QString OverSizeVolume() const;
    int tabStep() const { return tabStep_; }

    // Volume titles: reading returns the field's current text, so a name the user typed is returned.
    QString Source() const;
    QString SlotA() const;
    QString SlotB() const;
    QString SlotC() const;
    QString SlotD() const;
    void setSource(const QString& title);
    void setSlotA(const QString& title);
    void setSlotB(const QString& title);
    void setSlotC(const QString& title);
    void setSlotD(const QString& title);

    // User actions, also wired to the controls.
    void selectSourceDiksPopup();
    void ejectSoureDisk();
    void ejectTargetDisks();

    // Controls.
    const DiskRowControls& controls(DiskRow row) const { return rows_[index(row)]; }
    QLineEdit* SourceVolume() const { return controls(DiskRow::Source).volume; }
    QLineEdit* SlotAVolume() const { return controls(DiskRow::SlotA).volume; }
    QLineEdit* SlotBVolume() const { return controls(DiskRow::SlotB).volume; }
    QLineEdit* SlotCVolume() const { return controls(DiskRow::SlotC).volume; }
    QLineEdit* SlotDVolume() const { return controls(DiskRow::SlotD).volume; }
    QComboBox* SourcePopup() const { return sourcePopup_; }
    QPushButton* EjectSourceDiskBtn() const { return ejectSourceDiskBtn_; }
    QPushButton* EjectTargetDiskBtn() const { return ejectTargetDiskBtn_; }

private:
    static constexpr std::size_t index(DiskRow row) { return static_cast<std::size_t>(row); }
    DiskRowControls makeRow(DiskRow row);
    void setRowValues(DiskRow row, const QString& volume, const QString& model, const QString& serial,
                      const QString& available, const QString& capacity);
    void setDestinationInfo(DiskRow row, const QString& volume, const QString& model, const QString& serial,
                            const QString& available, const QString& capacity, bool labelHidden,
                            bool isRaidDisk);
    void hiddenRowInfo(DiskRow row, bool hidden);
    void setRowTextColor(DiskRow row, const QColor& color);
    void showSlotAForSource();
    void setVolumeHidden(DiskRow row, bool hidden);
    static void setVolumeEditable(QLineEdit* field, bool editable);

    EventCenter& center_;
    std::array<DiskRowControls, 5> rows_;
    QComboBox* sourcePopup_;
    QPushButton* ejectSourceDiskBtn_;
    QPushButton* ejectTargetDiskBtn_;

    bool slotAisSource_ = true;
    std::array<bool, 5> overSize_{};
    std::array<bool, 5> raid_{};
    std::array<QColor, 5> colors_;
    bool hasBootDisk_ = false;
    int tabStep_ = 0;
};
