#pragma once

#include "VersionCheck/WebAddresses.h"

#include <chrono>
#include <string>

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

// The banner window of the second edition: banner, copyright line, version line and a help button
// that opens the program's page. At start-up it greets the user for a few seconds (or until clicked).
class Corvaline : public QWidget {
    Q_OBJECT
public:
    static constexpr int windowWidth = 620;
    static constexpr int windowHeight = 180;
    static constexpr std::chrono::milliseconds splashDuration{3000};

    Corvaline(WebAddresses addresses, std::string version, QWidget* parent = nullptr);

    QLabel* BannerLogo() const { return BannerLogo_; }
    QLabel* CopyRightText() const { return CopyRightText_; }
    QLabel* VersionText() const { return VersionText_; }
    QPushButton* HelpBtn() const { return HelpBtn_; }

    void startWindow();
    void initItems();
    // Shows the window and closes it after the given time or at the first click, whichever is first.
    void showAsSplash(std::chrono::milliseconds duration = splashDuration);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    WebAddresses addresses_;
    std::string version_;
    QLabel* BannerLogo_;
    QLabel* CopyRightText_;
    QLabel* VersionText_;
    QPushButton* HelpBtn_;
    QTimer closeTimer_;
    bool closesOnClick_ = false;
};
