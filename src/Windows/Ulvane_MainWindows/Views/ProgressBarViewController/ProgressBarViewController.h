#pragma once

#include <QString>
#include <QWidget>

class ProgressIndicator;
class QLabel;

// The progress display: the message line, the bar of the current file (0 to 100) and the bar of the whole
// run (0 to 1). A bar given -1 is hidden. The main window shows its progress area through this panel.
class ProgressBarViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 605;
    static constexpr int kHeight = 70;

    explicit ProgressBarViewController(QWidget* parent = nullptr);

    void setFileStep(float value);
    void setTotalStep(float value);
    // Sets the message line and writes what was given and what the line now holds to the system log.
    void setMsgText(const QString& text);
    void setViewForCopy();
    void setViewForErase();

    QLabel* TextLabel() const { return textLabel_; }
    ProgressIndicator* fileProgress() const { return fileProgress_; }
    ProgressIndicator* totalProgress() const { return totalProgress_; }
    // Under the bars: how fast the run goes and how long it still needs.
    QLabel* RateLabel() const { return rateLabel_; }

private:
    QLabel* textLabel_;
    ProgressIndicator* fileProgress_;
    ProgressIndicator* totalProgress_;
    QLabel* rateLabel_;
};
