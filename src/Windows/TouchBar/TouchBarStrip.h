#pragma once

#include <memory>
#include <vector>

#include <QHBoxLayout>
#include <QPushButton>
#include <QWidget>

class PopoverTouchBarItem;
class TouchBar;
class TouchBarItem;

// Shows a touch bar as a row of buttons along the bottom of a window. Its height is fixed (stripHeight)
// so that a window can reserve a band for it without covering any panel. An open pop-over replaces
// the row with its own items until its close button is pressed.
class TouchBarStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int stripHeight = 30;

    explicit TouchBarStrip(QWidget* parent = nullptr);
    ~TouchBarStrip() override;

    // Makes the bar's items (the delegate is asked now) and shows them; any open pop-over closes.
    void setTouchBar(std::shared_ptr<TouchBar> touchBar);
    TouchBar* touchBar() const;

    // The items of the row on show (the innermost open pop-over, else the bar itself).
    std::vector<TouchBarItem*> shownItems() const;
    // The item on show with that identifier, or nullptr.
    TouchBarItem* shownItem(const QString& identifier) const;
    bool isPopoverOpen() const { return levels_.size() > 1; }
    // Closes the innermost open pop-over; nothing when none is open.
    void closePopover();
    QPushButton* closeButton() const { return closeButton_; }
    // Any width will do: items that do not fit give way by priority.
    QSize minimumSizeHint() const override { return QSize(0, stripHeight); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Level {
        std::shared_ptr<TouchBar> bar;
        std::vector<std::unique_ptr<TouchBarItem>> items;
        bool showsCloseButton = false;
    };

    void openPopover(PopoverTouchBarItem* item);
    void pushLevel(std::shared_ptr<TouchBar> bar, bool showsCloseButton);
    void showTopLevel();
    void fitToWidth();

    QHBoxLayout* row_;
    QPushButton* closeButton_;
    std::vector<Level> levels_;
};
