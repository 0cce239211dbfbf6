/*
 * Maps a real value onto the whole steps of QProgressBar. The setters store what they are given
 * and call refresh(), which derives the bar's range and position from the stored fields, so range
 * and value may be set in either order.
 */
#include "ProgressIndicator.h"

#include <algorithm>
#include <cmath>

ProgressIndicator::ProgressIndicator(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    refresh();
}

void ProgressIndicator::setDoubleRange(double minimum, double maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
    refresh();
}

void ProgressIndicator::setDoubleValue(double value) {
    value_ = value;
    refresh();
}

void ProgressIndicator::setIndeterminate(bool indeterminate) {
    indeterminate_ = indeterminate;
    if (!indeterminate)
        animating_ = false;
    refresh();
}

void ProgressIndicator::startAnimation() {
    // Has no effect unless the bar is indeterminate.
    animating_ = indeterminate_;
}

void ProgressIndicator::setStep(float value) {
    setVisible(value != -1.0f);
    setDoubleValue(value);
}

void ProgressIndicator::refresh() {
    if (indeterminate_) {
        // A range of 0..0 is Qt's busy indicator.
        setRange(0, 0);
        return;
    }
    setRange(0, kSteps);
    const double span = maximum_ - minimum_;
    // In a range of 0 to 100 the value 25 gives a share of 0.25 and step 2500. An empty or
    // reversed range shows an empty bar and avoids a division by zero.
    const double share = span > 0 ? std::clamp((value_ - minimum_) / span, 0.0, 1.0) : 0.0;
    setValue(static_cast<int>(std::lround(share * kSteps)));
}
