#pragma once

#include <QProgressBar>

// A progress bar over a range of real numbers (QProgressBar counts whole steps only), with the rule of
// the progress display: a step of exactly -1 hides the bar, any other step shows it. The value is kept
// as given; the bar shows it clamped to the range, so a value above the top shows a full bar.
class ProgressIndicator : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressIndicator(QWidget* parent = nullptr);

    void setDoubleRange(double minimum, double maximum);
    double minimumValue() const { return minimum_; }
    double maximumValue() const { return maximum_; }

    void setDoubleValue(double value);
    double doubleValue() const { return value_; }

    void setIndeterminate(bool indeterminate);
    bool isIndeterminate() const { return indeterminate_; }
    void startAnimation();
    bool isAnimating() const { return animating_; }

    // Hides the bar for exactly -1, shows it otherwise; sets the value in either case.
    void setStep(float value);

private:
    void refresh();

    static constexpr int kSteps = 10000;
    double minimum_ = 0;
    double maximum_ = 100;
    double value_ = 0;
    bool indeterminate_ = false;
    bool animating_ = false;
};
