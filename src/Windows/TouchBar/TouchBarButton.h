#pragma once

#include <QObject>
#include <QString>

// One button of the Touch Bar strip: the workflows retitle, enable and hide it; a strip that shows it
// follows changed() and calls press() when it is clicked.
class TouchBarButton : public QObject {
    Q_OBJECT
public:
    TouchBarButton(QString identifier, QString title, QObject* parent = nullptr);

    const QString& identifier() const { return identifier_; }
    const QString& title() const { return title_; }
    void setTitle(const QString& title);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);

    // Emits triggered() when the button is enabled and shown; a disabled button does nothing.
    void press();

signals:
    void changed();
    void triggered();

private:
    QString identifier_;
    QString title_;
    bool enabled_ = true;
    bool hidden_ = false;
};
