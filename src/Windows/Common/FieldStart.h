#pragma once

class QLineEdit;
class QString;

// Text fields whose text is read back keep it as it is, however long: a field that cannot show it all
// shows its start (where a name is told apart) and the whole text in its tooltip.
namespace FieldStart {
// The tooltip follows the text from now on, and the start comes back into view when the user leaves.
void keepInView(QLineEdit& field);
// Puts the text into the field with its start in view (a plain setText shows its end).
void setText(QLineEdit& field, const QString& text);
} // namespace FieldStart
