#include "FieldStart.h"

#include <QLineEdit>

void FieldStart::keepInView(QLineEdit& field) {
    QLineEdit* edit = &field;
    const auto showStart = [edit] {
        edit->setToolTip(edit->text());
        // While the user types the cursor stays where it is.
        if (!edit->hasFocus())
            edit->setCursorPosition(0);
    };
    QObject::connect(edit, &QLineEdit::textChanged, edit, showStart);
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [edit] { edit->setCursorPosition(0); });
    showStart();
}
