#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QWidget>

class DVSThunderboltInfo;
class EventCenter;
class QComboBox;
class QLabel;

// The device chooser: a label with the number of enclosures found and a pop-up of their names. Item 0 is
// the placeholder; item i stands for the enclosure at position i - 1 of the list last given. Every pick,
// the placeholder included, is announced as "SelectTBDeviceFormTBDevView".
class TBDeviceViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 70;
    static const QString kPlaceholder;

    explicit TBDeviceViewController(EventCenter& center, QWidget* parent = nullptr);

    // Rebuilds the pop-up from the enclosures' model names, in list order; the placeholder is selected
    // afterwards.
    void updateTBDevPopUp(const std::vector<std::string>& moduleNames);
    // The same for the scanner's enclosure records; an enclosure without a model name gets an empty title.
    void updateTBDevPopUp(const std::vector<std::shared_ptr<DVSThunderboltInfo>>& enclosures);

    void selectTBDevicePopup();

    QComboBox* tbDevicePopup() const { return tbDevicePopup_; }
    QLabel* tbDeviceLabel() const { return tbDeviceLabel_; }

private:
    EventCenter& center_;
    QLabel* tbDeviceLabel_;
    QComboBox* tbDevicePopup_;
};
