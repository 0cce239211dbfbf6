#include "ManifestCheckWindow.h"

#include "DiskManifestCheck.h"

#include <chrono>

#include <QFontDatabase>
#include <QVBoxLayout>

namespace {
// The worker posts progress at most this often, so a fast disk never floods the window.
constexpr std::chrono::milliseconds kProgressInterval{200};
} // namespace

ManifestCheckWindow::ManifestCheckWindow(std::filesystem::path root, QWidget* parent)
    : QWidget(parent), textView_(new QPlainTextEdit), statusLabel_(new QLabel) {
    setAttribute(Qt::WA_DeleteOnClose);
    const QString folder = QString::fromStdString(root.string());
    setWindowTitle(QStringLiteral("Manifest Check – ") + folder);
    resize(760, 420);

    textView_->setObjectName(QStringLiteral("manifestCheckTextView"));
    textView_->setReadOnly(true);
    textView_->setUndoRedoEnabled(false);
    textView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    textView_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    statusLabel_->setObjectName(QStringLiteral("manifestCheckStatus"));
    statusLabel_->setText(QStringLiteral("Checking ") + folder + QStringLiteral(" …"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    layout->addWidget(textView_, 1);
    layout->addWidget(statusLabel_);

    worker_ = std::jthread([this, root = std::move(root)](std::stop_token stop) {
        auto posted = std::chrono::steady_clock::time_point{};
        const auto progress = [&](const ManifestCheckProgress& p) {
            const auto now = std::chrono::steady_clock::now();
            if (now - posted < kProgressInterval)
                return;
            posted = now;
            const int percent = p.bytesTotal > 0 ? static_cast<int>(p.bytesDone * 100 / p.bytesTotal) : 100;
            QMetaObject::invokeMethod(
                this,
                [this, percent, done = p.filesDone, total = p.filesTotal] {
                    showProgress(percent, done, total);
                },
                Qt::QueuedConnection);
        };
        const auto result = DiskManifestCheck::run(root, progress, stop);
        if (stop.stop_requested())
            return;
        QString text;
        if (!result) {
            text = QString::fromStdString(result.error());
        } else {
            for (const auto& line : result->lines())
                text += QString::fromStdString(line) + QLatin1Char('\n');
        }
        const bool allMatch = result && result->allMatch();
        QMetaObject::invokeMethod(
            this, [this, text = std::move(text), allMatch] { showOutcome(text, allMatch); },
            Qt::QueuedConnection);
    });
}

ManifestCheckWindow::~ManifestCheckWindow() {
    worker_.request_stop();
    if (worker_.joinable())
        worker_.join();
}

void ManifestCheckWindow::showProgress(int percent, qint64 filesDone, qint64 filesTotal) {
    if (!checking_)
        return;
    statusLabel_->setText(
        QStringLiteral("Checking: %1%  %2/%3 files").arg(percent).arg(filesDone).arg(filesTotal));
}

void ManifestCheckWindow::showOutcome(const QString& text, bool allMatch) {
    checking_ = false;
    textView_->setPlainText(text);
    statusLabel_->setText(allMatch ? QStringLiteral("Every listed file matches.")
                                   : QStringLiteral("The disk does not match its manifest."));
    emit checkFinished(allMatch);
}
