#pragma once

#include <filesystem>
#include <thread>

#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>

// The outcome of checking one disk against its hash manifest history, in a text window like the log
// browser's. The check runs on a worker thread; its progress and its lines come to the window through
// its event queue, and closing the window stops it.
class ManifestCheckWindow : public QWidget {
    Q_OBJECT
public:
    explicit ManifestCheckWindow(std::filesystem::path root, QWidget* parent = nullptr);
    ~ManifestCheckWindow() override;

    QPlainTextEdit* textView() const { return textView_; }
    QLabel* statusLabel() const { return statusLabel_; }
    bool isChecking() const { return checking_; }

signals:
    // The text view holds the whole outcome.
    void checkFinished(bool allMatch);

private:
    void showProgress(int percent, qint64 filesDone, qint64 filesTotal);
    void showOutcome(const QString& text, bool allMatch);

    QPlainTextEdit* textView_;
    QLabel* statusLabel_;
    bool checking_ = true;
    std::jthread worker_;
};
