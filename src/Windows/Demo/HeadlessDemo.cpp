#include "HeadlessDemo.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>

#include "Ulvane_MainWindows/MainWindow.h"
#include "Ulvane_MainWindows/Views/FileListViewController/FileListViewController.h"
#include "Ulvane_MainWindows/Views/TBDeviceViewController/TBDeviceViewController.h"

namespace {
constexpr int kStepTimeoutMs = 60000;
constexpr int kPollMs = 50;
} // namespace

HeadlessDemo::HeadlessDemo(MainWindow& window, std::filesystem::path outputFolder, Finished finished)
    : window_(window), outputFolder_(std::move(outputFolder)), finished_(std::move(finished)) {}

void HeadlessDemo::start() {
    auto* chooser = window_.tbDeviceViewCtrl();
    waitFor([chooser] { return chooser->tbDevicePopup()->count() > 1; },
            QStringLiteral("an enclosure to choose"),
            [this, chooser] {
                chooser->tbDevicePopup()->setCurrentIndex(1);
                chooser->selectTBDevicePopup();
                waitFor(
                    [this] {
                        return window_.currentLayout() == 1 && window_.filelistViewCtrl()->totalFiles() > 0;
                    },
                    QStringLiteral("the working layout with the counted selection"),
                    [this] {
                        saveScreenshot(QStringLiteral("working-layout.png"),
                                       [this] { finish(true, saved_.join(QLatin1Char('\n'))); });
                    });
            });
}

void HeadlessDemo::waitFor(Condition condition, const QString& what, std::function<void()> then) {
    auto* timer = new QTimer(this);
    auto* elapsed = new QElapsedTimer;
    elapsed->start();
    connect(timer, &QTimer::timeout, this, [=, this] {
        if (condition()) {
            timer->deleteLater();
            delete elapsed;
            // The size count's last label refresh and the colours are queued; let them land first.
            QTimer::singleShot(200, this, then);
        } else if (elapsed->elapsed() > kStepTimeoutMs) {
            timer->deleteLater();
            delete elapsed;
            finish(false, QStringLiteral("gave up waiting for ") + what);
        }
    });
    timer->start(kPollMs);
}

void HeadlessDemo::saveScreenshot(const QString& name, std::function<void()> then) {
    const QString path = QString::fromStdString((outputFolder_ / name.toStdString()).string());
    if (!window_.grab().save(path)) {
        finish(false, QStringLiteral("could not save ") + path);
        return;
    }
    saved_ << path;
    then();
}

void HeadlessDemo::finish(bool succeeded, const QString& message) {
    if (finished_)
        finished_(succeeded, message);
    finished_ = nullptr;
}
