#pragma once

#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

class TouchBar;
class TouchBarItem;

// Makes the items of the bars it is the delegate of; no item (nullptr) for an unknown identifier.
class TouchBarDelegate {
public:
    virtual ~TouchBarDelegate() = default;
    virtual std::unique_ptr<TouchBarItem> touchBarMakeItemForIdentifier(TouchBar& touchBar,
                                                                        const QString& identifier) = 0;
};

// The description of one bar: which items it shows, in which order, and who makes them.
class TouchBar {
public:
    TouchBarDelegate* delegate() const { return delegate_; }
    void setDelegate(TouchBarDelegate* delegate) { delegate_ = delegate; }
    const QString& customizationIdentifier() const { return customizationIdentifier_; }
    void setCustomizationIdentifier(QString identifier) { customizationIdentifier_ = std::move(identifier); }
    const QStringList& defaultItemIdentifiers() const { return defaultItemIdentifiers_; }
    void setDefaultItemIdentifiers(QStringList identifiers) {
        defaultItemIdentifiers_ = std::move(identifiers);
    }
    const QStringList& customizationRequiredItemIdentifiers() const { return requiredItemIdentifiers_; }
    void setCustomizationRequiredItemIdentifiers(QStringList identifiers) {
        requiredItemIdentifiers_ = std::move(identifiers);
    }

    // Asks the delegate afresh for every default item, in order, leaving out those it does not make.
    std::vector<std::unique_ptr<TouchBarItem>> makeItems();

private:
    TouchBarDelegate* delegate_ = nullptr;
    QString customizationIdentifier_;
    QStringList defaultItemIdentifiers_;
    QStringList requiredItemIdentifiers_;
};
