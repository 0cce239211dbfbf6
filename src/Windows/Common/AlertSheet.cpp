#include "AlertSheet.h"

#include <map>
#include <memory>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

QMessageBox* AlertSheet::open(QWidget* window, const QString& title, const QString& text,
                              std::vector<Button> buttons) {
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
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        QPushButton* button =
            box->addButton(buttons[i].title, i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        (*actions)[button] = std::move(buttons[i].action);
        if (i == 0)
            box->setDefaultButton(button);
        if (i > 0 && i + 1 == buttons.size())
            box->setEscapeButton(button);
    }
    QObject::connect(box, &QMessageBox::buttonClicked, box, [actions](QAbstractButton* clicked) {
        auto it = actions->find(clicked);
        if (it != actions->end() && it->second)
            it->second();
    });
    box->open();
    return box;
}

QMessageBox* AlertSheet::openOK(QWidget* window, const QString& title, const QString& text) {
    return open(window, title, text, {Button{QStringLiteral("OK"), {}}});
}
