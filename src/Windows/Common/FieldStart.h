#pragma once

class QLineEdit;

// Text fields whose text is read back keep it as it is, however long: a field that cannot show it all
// shows its start (where a name is told apart) and the whole text in its tooltip.
namespace FieldStart {
// From now on the field shows the start of every text it is given, and again once the user leaves it.
void keepInView(QLineEdit& field);
} // namespace FieldStart
