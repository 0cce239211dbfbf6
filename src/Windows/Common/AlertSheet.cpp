#include "AlertSheet.h"

#include <algorithm>
#include <map>
#include <memory>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace {
// What a desktop's title bar needs besides the title: its buttons and margins.
constexpr int kTitleBarRoom = 120;
// What the box needs besides its text column: the icon, the margins and the window frame.
constexpr int kBesideText = 120;
// Lines are measured as drawn; layout rounding can need a pixel or two more.
constexpr int kLineSlack = 4;

// Makes the text column wide enough for the title on the title bar and for every line of the text, so
// that no line wraps (a model name is never split at its hyphen) unless the screen is too narrow for it.
void sizeToTitleAndText(QMessageBox& box, const QString& title, const QString& text) {
    auto* titleLabel = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* textLabel = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    if (!titleLabel)
        return;
    QFont titleFont = box.font();
    titleFont.setBold(true);
    int width = QFontMetrics(titleFont).horizontalAdvance(title) + kTitleBarRoom;
    const QFontMetrics textMetrics(textLabel ? textLabel->font() : box.font());
    for (const QString& line : text.split(QLatin1Char('\n')))
        width = std::max(width, textMetrics.horizontalAdvance(line) + kLineSlack);
    if (const QScreen* screen = box.screen())
        width = std::min(width, screen->availableGeometry().width() - kBesideText);
    titleLabel->setMinimumWidth(width);
}
} // namespace

QMessageBox* AlertSheet::open(QWidget* window, const QString& title, const QString& text,
                              std::vector<Button> buttons, DefaultButton defaultButton) {
    auto* box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(text);

    auto actions = std::make_shared<std::map<QAbstractButton*, std::function<void()>>>();
    const std::size_t defaultIndex = defaultButton == DefaultButton::first ? 0 : buttons.size() - 1;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        QPushButton* button =
            box->addButton(buttons[i].title, i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        (*actions)[button] = std::move(buttons[i].action);
        if (i == defaultIndex)
            box->setDefaultButton(button);
        if (i > 0 && i + 1 == buttons.size())
            box->setEscapeButton(button);
    }
    QObject::connect(box, &QMessageBox::buttonClicked, box, [actions](QAbstractButton* clicked) {
        auto it = actions->find(clicked);
        if (it != actions->end() && it->second)
            it->second();
    });
    sizeToTitleAndText(*box, title, text);
    box->open();
    return box;
}

QMessageBox* AlertSheet::openOK(QWidget* window, const QString& title, const QString& text) {
    return open(window, title, text, {Button{QStringLiteral("OK"), {}}});
}

QMessageBox* AlertSheet::openDestructive(QWidget* window, const QString& title, const QString& text,
                                         std::function<void()> proceed) {
    return open(window, title, text,
                {{QStringLiteral("OK"), std::move(proceed)}, {QStringLiteral("Cancel"), {}}},
                DefaultButton::last);
}
