#pragma once

#include <filesystem>
#include <functional>

#include <QObject>
#include <QString>

class MainWindow;
class QTimer;

// Drives the running window on a machine without a display, as a newcomer would on the demo machine:
// chooses the first enclosure, waits until the working layout shows the counted selection, and saves a
// screenshot of the window. Each step waits on a condition with a deadline; the outcome is reported once.
class HeadlessDemo : public QObject {
public:
    using Finished = std::function<void(bool succeeded, const QString& message)>;

    HeadlessDemo(MainWindow& window, std::filesystem::path outputFolder, Finished finished);
    void start();

private:
    using Condition = std::function<bool()>;
    void waitFor(Condition condition, const QString& what, std::function<void()> then);
    void saveScreenshot(const QString& name, std::function<void()> then);
    void finish(bool succeeded, const QString& message);

    MainWindow& window_;
    std::filesystem::path outputFolder_;
    Finished finished_;
    QStringList saved_;
};
