/*
 * Stacks the main content above an on-screen touch bar strip and connects the bar to the window's
 * actions. initTouchBar() needs content_ and theBarBtn_Copy_ to exist already. chromeHeight()
 * reports the room taken by the strip and the menu bar, which displayDialog() adds to the content
 * height.
 */
#include "MainWindow.h"

#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Help/WebPages.h"
#include "TouchBar/MainTouchBar.h"
#include "TouchBar/TouchBarButton.h"
#include "TouchBar/TouchBarStrip.h"
#include "Ulvane_MainWindows/Views/CopyActionViewController/CopyActionViewController.h"

void MainWindow::initTouchBar() {
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Stretch 1 gives spare height to the content, while the strip added below has no stretch.
    column->addWidget(content_, 1);
    touchBarStrip_ = new TouchBarStrip(central);
    column->addWidget(touchBarStrip_);
    setCentralWidget(central);

    mainTouchBar_ = new MainTouchBar(WebPages::webAddresses(),
                                     {[this] { return startOffered(); },
                                      // The same path as a click on the Start button.
                                      [this] {
                                          if (actionViewCtrl_)
                                              actionViewCtrl_->Duplicate();
                                      },
                                      [this] { Help(); }},
                                     this);
    mainTouchBar_->followCopyButton(*theBarBtn_Copy_);
    touchBarStrip_->setTouchBar(mainTouchBar_->makeTouchBar());
}

void MainWindow::Help() {
    WebPages::openProductPage(WebPages::webAddresses());
}

int MainWindow::chromeHeight() const {
    int height = TouchBarStrip::stripHeight;
    // A menu bar the desktop shows elsewhere takes no room in the window.
    const auto* bar = qobject_cast<const QMenuBar*>(menuWidget());
    // The size hint is used because it is valid even before the bar has been laid out. A missing
    // menu bar gives a null cast and adds nothing.
    if (bar && !bar->isHidden() && !bar->isNativeMenuBar())
        height += bar->sizeHint().height();
    return height;
}
