/*
 * Builds a fixed-size panel of a message line, two progress bars and a rate line, and switches it
 * between a copy and an erase display. The panel starts with both bars hidden by a step of -1. One
 * of the two setView methods prepares the bars for a run, after which the step setters pass their
 * values on unchanged.
 */
#include "ProgressBarViewController.h"

#include <QLabel>

#include "Common/ElidedLabel.h"
#include "Common/ProgressIndicator.h"
#include "System/Diagnostics.h"
#include "Ulvane_MainWindows/FrameGeometry.h"

ProgressBarViewController::ProgressBarViewController(QWidget* parent)
    : QWidget(parent), textLabel_(new ElidedLabel(this)), fileProgress_(new ProgressIndicator(this)),
      totalProgress_(new ProgressIndicator(this)), rateLabel_(new ElidedLabel(this)) {
    setFixedSize(kWidth, kHeight);
    setObjectName(QStringLiteral("ProgressBarViewController"));
    textLabel_->setObjectName(QStringLiteral("TextLabel"));
    fileProgress_->setObjectName(QStringLiteral("fileProgress"));
    totalProgress_->setObjectName(QStringLiteral("totalProgress"));
    rateLabel_->setObjectName(QStringLiteral("RateLabel"));
    // Heights are counted from the lower edge: the message line spans 52 to 70, the full panel
    // height, and the rate line at 0 lies under the bars.
    setWidgetFrame(textLabel_, {0, 52, 605, 18}, kHeight);
    setWidgetFrame(fileProgress_, {0, 34, 605, 14}, kHeight);
    setWidgetFrame(totalProgress_, {0, 16, 605, 14}, kHeight);
    setWidgetFrame(rateLabel_, {0, 0, 605, 14}, kHeight);
    QFont small = rateLabel_->font();
    small.setPixelSize(11);
    rateLabel_->setFont(small);

    textLabel_->setText(QString());
    fileProgress_->setIndeterminate(false);
    // The two bars have different scales, so half way is 50 for the file bar but 0.5 for the total
    // bar.
    fileProgress_->setDoubleRange(0, 100);
    fileProgress_->setStep(-1.0f);
    totalProgress_->setIndeterminate(false);
    totalProgress_->setDoubleRange(0, 1);
    totalProgress_->setStep(-1.0f);
}

void ProgressBarViewController::setFileStep(float value) {
    fileProgress_->setStep(value);
}

void ProgressBarViewController::setTotalStep(float value) {
    totalProgress_->setStep(value);
}

void ProgressBarViewController::setMsgText(const QString& text) {
    Diagnostics::log("message line given: " + text.toStdString());
    textLabel_->setText(text);
    Diagnostics::log("message line shows: " + textLabel_->text().toStdString());
}

// Both bars are set back to measured progress, because an earlier setViewForErase leaves the total
// bar indeterminate.
void ProgressBarViewController::setViewForCopy() {
    fileProgress_->setIndeterminate(false);
    totalProgress_->setIndeterminate(false);
    fileProgress_->setStep(0.0f);
    totalProgress_->setStep(0.0f);
    textLabel_->show();
}

// An erase has no current file, so the file bar is hidden and the total bar runs as an animation
// instead of showing a share done.
void ProgressBarViewController::setViewForErase() {
    totalProgress_->setIndeterminate(true);
    totalProgress_->startAnimation();
    fileProgress_->setIndeterminate(false);
    fileProgress_->setStep(-1.0f);
    totalProgress_->setStep(0.0f);
    textLabel_->show();
}
