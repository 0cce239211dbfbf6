/*
 * Holds line edits at their start by putting the cursor at position 0, since a line edit scrolls
 * to keep its cursor visible.
 */
#include "FieldStart.h"

#include <QLineEdit>

void FieldStart::keepInView(QLineEdit& field) {
    QLineEdit* edit = &field;
    QObject::connect(edit, &QLineEdit::textChanged, edit,
                     [edit](const QString& text) { edit->setToolTip(text); });
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [edit] { edit->setCursorPosition(0); });
    // The signals cover later changes only; the text already there is handled here.
    edit->setToolTip(edit->text());
    edit->setCursorPosition(0);
}

void FieldStart::setText(QLineEdit& field, const QString& text) {
    field.setText(text);
    field.setCursorPosition(0);
}
