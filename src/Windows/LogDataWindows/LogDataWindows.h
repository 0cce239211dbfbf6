#pragma once

#include "Platform/QtMainQueue.h"
#include "System/MachineSettings.h"
#include "TouchBar/TouchBar.h"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

class LogFileDataSource;
class ManifestCheckWindow;
class TouchBarStrip;

// The log browser: the run logs of the documents folder, newest first, the text of the selected one,
// and deleting one log (Delete key) or all of them ("Clean All"). It also checks a disk against the
// hash manifests a copy left on it.
class LogDataWindows : public QWidget, public TouchBarDelegate {
    Q_OBJECT
public:
    static inline const QString refreshButtonIdentifier =
        QStringLiteral("com.Ulvane.UlvaneTessaro.TouchBarCatalog.LogDataWindows.ReFreshBtn");
    static inline const QString cleanAllButtonIdentifier =
        QStringLiteral("com.Ulvane.UlvaneTessaro.TouchBarCatalog.LogDataWindows.CleanAllBtn");

    explicit LogDataWindows(const MachineSettings& settings, QWidget* parent = nullptr);
    ~LogDataWindows() override;

    const std::string& LogDirPath() const { return logDirPath_; }
    QTreeView* myLogFileView() const { return myLogFileView_; }
    QPlainTextEdit* myLogFileTextView() const { return myLogFileTextView_; }
    QPushButton* refreshButton() const { return refreshButton_; }
    QPushButton* cleanAllButton() const { return cleanAllButton_; }
    QPushButton* checkDiskButton() const { return checkDiskButton_; }
    TouchBarStrip* touchBarStrip() const { return touchBarStrip_; }
    LogFileDataSource* dataSource() const { return dataSource_; }

    // Runs once, on the first showing: lists the folder, selects the newest log and shows it.
    void windowDidLoad();
    void updateLogFileView();
    // Shows the log of the selected row; nothing when no row is selected.
    void SelectedItem();
    // Replaces the text with the file's, read as UTF-8; a file that is not valid UTF-8 shows nothing.
    void updateLogFileTextView(const std::string& path);
    // Removes the selected log and selects the row above; the text stays until another row is shown.
    void DeleteItem();
    // True while a log's text is still being read or put into the text view.
    bool isLoadingText() const;

    std::shared_ptr<TouchBar> makeTouchBar();
    std::unique_ptr<TouchBarItem> touchBarMakeItemForIdentifier(TouchBar& touchBar,
                                                                const QString& identifier) override;

public slots:
    void refreshItem();
    // Removes every log in the folder, without asking, and empties the text view.
    void cleanAllItem();
    // "Check Disk Against Its Manifest…": a folder chooser, then checkDisk() with the folder chosen.
    void chooseDiskToCheck();
    // Opens a window that checks the folder against its manifest history and shows the outcome.
    ManifestCheckWindow* checkDisk(const std::string& folder);

signals:
    // The text view holds the whole text of the last log asked for.
    void logTextShown();

protected:
    void showEvent(QShowEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    int selectedRow() const;
    void selectRow(int row);
    void removeLog(const std::string& path);
    void stopTextLoad();
    void startFeeding(std::uint64_t generation, QString text);
    void feedNextPiece();

    std::string logDirPath_;
    LogFileDataSource* dataSource_;
    QTreeView* myLogFileView_;
    QPlainTextEdit* myLogFileTextView_;
    QPushButton* refreshButton_;
    QPushButton* cleanAllButton_;
    QPushButton* checkDiskButton_;
    TouchBarStrip* touchBarStrip_;
    bool loaded_ = false;

    // A log is read and decoded on a worker thread, then put into the text view in pieces on the main
    // thread, so a log of a hundred megabytes never holds the window up for more than one piece.
    std::uint64_t textGeneration_ = 0;
    // The reader hands its text to the window through it; declared first, so the reader is joined first.
    QtMainQueue mainQueue_{this};
    std::jthread reader_;
    bool readerBusy_ = false;
    QString pendingText_;
    qsizetype pendingOffset_ = 0;
    QTimer feedTimer_;
};
