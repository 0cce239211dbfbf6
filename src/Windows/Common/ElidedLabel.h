#pragma once

#include <QLabel>

// A one-line label for texts that may not fit its width: it draws them cut in the middle with "…" and
// shows the whole text as its tooltip while they are cut. text() stays the whole text, so whoever reads
// the label back gets what was set.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    // The text as it is drawn at the label's current width.
    QString shownText() const;
    bool isElided() const { return shownText() != text(); }

    // Any width down to the ellipsis will do: the text is cut to fit.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    int textWidth() const;
};
