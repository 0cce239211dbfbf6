#pragma once

#include <filesystem>
#include <functional>

#include <QObject>
#include <QString>
#include <QStringList>

class MainWindow;
class QPixmap;
class QTimer;

// Drives the running window on a machine without a display, as a newcomer would on the demo machine:
// chooses the first enclosure, waits until the working layout shows the counted selection and saves a
// screenshot of it; then ticks the whole source volume, presses Start, answers every question with OK,
// saves screenshots of the progress layout and of the closing alert, and reports the alert's text, where
// the copies are and the run's log. Each step waits on a condition with a deadline; the outcome is
// reported once, one labelled line per item.
class HeadlessDemo : public QObject {
public:
    using Finished = std::function<void(bool succeeded, const QString& message)>;

    HeadlessDemo(MainWindow& window, std::filesystem::path outputFolder, Finished finished);
    void start();

private:
    using Condition = std::function<bool()>;
    void waitFor(Condition condition, const QString& what, std::function<void()> then);
    void saveScreenshot(const QString& name, std::function<void()> then);
    void startRun();
    // One look at the running job: answers a question, takes the progress screenshot once the run is under
    // way, and ends the demo at the closing alert.
    void watchRun();
    bool save(const QPixmap& picture, const QString& name);
    void finish(bool succeeded, const QString& message);

    MainWindow& window_;
    std::filesystem::path outputFolder_;
    Finished finished_;
    QStringList saved_;
    QStringList report_;
    QStringList destinations_;
    QTimer* runTimer_ = nullptr;
    qint64 runPolls_ = 0;
};
