/*
 * Draws a label's text shortened to the current width while text() stays whole. Painting, the
 * tooltip and isElided() all go through shownText(), so they agree on whether the text is cut. It
 * is worked out anew on each call, so a resize leaves nothing to update.
 */
#include "ElidedLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

ElidedLabel::ElidedLabel(QWidget* parent) : ElidedLabel(QString(), parent) {}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Automatic detection could take a text with tags for rich text, which is not what
    // paintEvent() measures and draws.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

int ElidedLabel::textWidth() const {
    // The same width as the area in paintEvent(): contents 100 wide with a margin of 4 leave 92.
    return contentsRect().width() - 2 * margin();
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, textWidth());
}

QSize ElidedLabel::minimumSizeHint() const {
    const QMargins frame = contentsMargins();
    // QLabel would ask for the width of the whole text here, and a layout would then not shrink
    // the label far enough to cut it.
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")) + frame.left() + frame.right() +
                     2 * margin(),
                 QLabel::minimumSizeHint().height());
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    if (text().isEmpty()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shownText(), foregroundRole());
}

bool ElidedLabel::event(QEvent* event) {
    // A tooltip set by the caller wins; otherwise the whole text, and only while it is cut.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (isElided())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}
