#include "AlertSheet.h"

#include <algorithm>
#include <map>
#include <memory>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringList>

namespace {
// What a desktop's title bar needs besides the title: its buttons and margins.
constexpr int kTitleBarRoom = 120;
// What the box needs besides its text column: the icon, the margins and the window frame.
constexpr int kBesideText = 120;
// Lines are measured as drawn; layout rounding can need a pixel or two more.
constexpr int kLineSlack = 4;

// The text with every line wider than limit broken at its spaces, so that no word is split (Qt's own
// wrapping would break a model name such as "MD2000-DT" at its hyphen).
QString breakAtSpaces(const QString& text, const QFontMetrics& metrics, int limit) {
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        QString current;
        for (const QString& word : line.split(QLatin1Char(' '))) {
            const QString longer = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
            if (!current.isEmpty() && metrics.horizontalAdvance(longer) > limit) {
                lines.append(current);
                current = word;
            } else {
                current = longer;
            }
        }
        lines.append(current);
    }
    return lines.join(QLatin1Char('\n'));
}

// Makes the text column wide enough for the title on the title bar and for every line of the text, so
// that no line wraps; a line wider than the screen allows is broken at its spaces.
void sizeToTitleAndText(QMessageBox& box, const QString& title, const QString& text) {
    auto* titleLabel = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* textLabel = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    if (!titleLabel || !textLabel)
        return;
    const QScreen* screen = box.screen();
    const int limit = screen ? screen->availableGeometry().width() - kBesideText : QWIDGETSIZE_MAX;
    const QFontMetrics textMetrics(textLabel->font());
    const QString shown = breakAtSpaces(text, textMetrics, limit - kLineSlack);
    if (shown != text) {
        box.setInformativeText(shown);
        // What a screen reader reads: the text without the breaks made for the screen.
        box.setAccessibleDescription(text);
    }
    QFont titleFont = box.font();
    titleFont.setBold(true);
    int width = QFontMetrics(titleFont).horizontalAdvance(title) + kTitleBarRoom;
    for (const QString& line : shown.split(QLatin1Char('\n')))
        width = std::max(width, textMetrics.horizontalAdvance(line) + kLineSlack);
    titleLabel->setMinimumWidth(std::min(width, limit));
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
    // The texts carry names from disks and devices: shown as they are, never read as markup or links.
    for (QLabel* label : box->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);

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
