#pragma once

#include <functional>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class MainWindow;
class QMessageBox;

// Drives a running main window through one whole duplication without a user: chooses the first
// enclosure, ticks the whole source volume, presses Start, answers every question with OK, waits for the
// closing alert and saves pictures of the progress layout and of the closing alert into a folder. Then it
// reports where the copies and the run's log are.
class HeadlessDemo : public QObject {
public:
    // finished(succeeded, report) is called once, on the main thread.
    using Finished = std::function<void(bool, const QString&)>;

    HeadlessDemo(MainWindow& window, QString outputFolder, Finished finished, QObject* parent = nullptr);

private:
    enum class Step { chooseEnclosure, waitForCount, start, running, done };

    void poll();
    void fail(const QString& why);
    QMessageBox* openAlert() const;
    bool saveProgressPicture();
    bool saveAlertPicture(QMessageBox& box);

    MainWindow& window_;
    QString outputFolder_;
    Finished finished_;
    QTimer timer_;
    Step step_ = Step::chooseEnclosure;
    int polls_ = 0;
    bool progressSaved_ = false;
    qint64 expectedFiles_ = 0;
    QStringList destinations_;
};
