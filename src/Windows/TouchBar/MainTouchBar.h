#pragma once

#include "TouchBar/TouchBar.h"
#include "TouchBar/TouchBarButton.h"
#include "TouchBar/TouchBarItem.h"
#include "VersionCheck/WebAddresses.h"

#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QPushButton>

// Identifiers of the main window's touch bar.
namespace MainTouchBarIdentifiers {
inline const QString customization = QStringLiteral("com.Ulvane.Tessaro.Touchbar");
inline const QString itemPrefix = QStringLiteral("com.Ulvane.Tessaro.TouchBaItem.");
inline const QString copyButton = QStringLiteral("com.Ulvane.Tessaro.TouchBaItem.CopyBtn");
inline const QString helpButton = QStringLiteral("com.Ulvane.Tessaro.TouchBaItem.HelpBtn");
inline const QString whereToBuy = QStringLiteral("com.Ulvane.Tessaro.TouchBaItem.WhereBuyBtn");
// "…Buy" + model tag + "Btn", for the two groups and the five shop buttons.
QString buyIdentifier(const QString& tag);
} // namespace MainTouchBarIdentifiers

// The main window's touch bar: Duplicate, Help and the two groups of shop buttons. The main window
// wires it: whether the action panel's Start button is shown, what starts a duplication, what Help does.
class MainTouchBar : public QObject, public TouchBarDelegate {
    Q_OBJECT
public:
    struct Actions {
        std::function<bool()> isStartButtonShown;
        std::function<void()> doDuplicate;
        std::function<void()> help;
    };

    MainTouchBar(WebAddresses addresses, Actions actions, QObject* parent = nullptr);

    // A new bar, delegate this object: copy, help, "Thunderbolt3 Series", "Thunderbolt Series".
    std::shared_ptr<TouchBar> makeTouchBar();
    std::unique_ptr<TouchBarItem> touchBarMakeItemForIdentifier(TouchBar& touchBar,
                                                                const QString& identifier) override;

    // Starts the duplicate workflow unless the Start button is hidden.
    void BarBtnCopyAction();
    // The copy button on show takes the title, enabled and hidden state of `state`, now, on every change
    // and whenever its item is made again. Pressing it presses `state`, whose triggered() runs
    // BarBtnCopyAction, so a workflow that disabled or hid the button is obeyed either way.
    void followCopyButton(TouchBarButton& state);
    // Opens the shop page of button `index` (0..4, in configured order).
    void openShopPage(std::size_t index);

    // The buttons on show, replaced whenever their item is made again; null before that.
    QPushButton* theBarBtn_Copy() const { return theBarBtn_Copy_; }
    QPushButton* theBarBtn_Help() const { return theBarBtn_Help_; }
    QPushButton* shopButton(std::size_t index) const;

private:
    std::unique_ptr<TouchBarItem> makeGroup(const QString& identifier, const QString& label,
                                            QStringList itemIdentifiers);

    WebAddresses addresses_;
    Actions actions_;
    std::vector<ShopPage> shops_; // Thunderbolt3 Series first, then Thunderbolt Series
    void applyCopyButtonState();

    QPointer<TouchBarButton> copyState_;
    QPointer<TouchBarItem> copyItem_;
    QPointer<QPushButton> theBarBtn_Copy_;
    QPointer<QPushButton> theBarBtn_Help_;
    std::vector<QPointer<QPushButton>> shopButtons_;
};
