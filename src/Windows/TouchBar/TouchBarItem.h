#pragma once

#include <functional>
#include <memory>

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>

class TouchBar;

// Visibility priorities: when the strip is too narrow, lower ones give way first.
namespace TouchBarPriority {
inline constexpr float high = 1000.0f;
inline constexpr float normal = 0.0f;
inline constexpr float low = -1000.0f;
} // namespace TouchBarPriority

// One item of a touch bar: an identifier, a visibility priority and the widget the strip shows.
class TouchBarItem : public QObject {
    Q_OBJECT
public:
    explicit TouchBarItem(QString identifier);
    ~TouchBarItem() override;

    const QString& identifier() const { return identifier_; }
    float visibilityPriority() const { return visibilityPriority_; }
    void setVisibilityPriority(float priority) { visibilityPriority_ = priority; }
    // A hidden item stays out of the row whatever the room.
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);

    // The widget for the strip; the item deletes it unless the strip still holds it.
    QWidget* view() const { return view_; }

signals:
    void hiddenChanged();

protected:
    void setView(QWidget* view);

private:
    QString identifier_;
    float visibilityPriority_ = TouchBarPriority::normal;
    bool hidden_ = false;
    QPointer<QWidget> view_;
};

// An item holding one button; the icon, when there is one, sits to the right of the title.
class CustomTouchBarItem : public TouchBarItem {
    Q_OBJECT
public:
    CustomTouchBarItem(QString identifier, const QString& title, const QIcon& icon,
                       std::function<void()> action);

    QPushButton* button() const { return button_; }

private:
    QPointer<QPushButton> button_;
};

// An item shown collapsed as a labelled button; pressing it opens its own bar in place of the
// current one, with a close button that brings the current one back.
class PopoverTouchBarItem : public TouchBarItem {
    Q_OBJECT
public:
    explicit PopoverTouchBarItem(QString identifier);
    ~PopoverTouchBarItem() override;

    QString collapsedRepresentationLabel() const;
    void setCollapsedRepresentationLabel(const QString& label);
    bool showsCloseButton() const { return showsCloseButton_; }
    void setShowsCloseButton(bool shows) { showsCloseButton_ = shows; }

    TouchBar* popoverTouchBar() const { return popoverTouchBar_.get(); }
    std::shared_ptr<TouchBar> sharedPopoverTouchBar() const { return popoverTouchBar_; }
    void setPopoverTouchBar(std::shared_ptr<TouchBar> bar) { popoverTouchBar_ = std::move(bar); }
    TouchBar* pressAndHoldTouchBar() const { return pressAndHoldTouchBar_.get(); }
    void setPressAndHoldTouchBar(std::shared_ptr<TouchBar> bar) { pressAndHoldTouchBar_ = std::move(bar); }

    QPushButton* collapsedButton() const { return button_; }

signals:
    void showPopoverRequested(PopoverTouchBarItem* item);

private:
    QPointer<QPushButton> button_;
    bool showsCloseButton_ = false;
    std::shared_ptr<TouchBar> popoverTouchBar_;
    std::shared_ptr<TouchBar> pressAndHoldTouchBar_;
};
