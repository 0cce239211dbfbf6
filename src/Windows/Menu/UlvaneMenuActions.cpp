#include "UlvaneMenuActions.h"

#include "Help/WebPages.h"
#include "LogDataWindows/LogDataWindows.h"
#include "VersionWindows/VersionWindow.h"

#include "BuildSettings.h"
#include "System/Diagnostics.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

UlvaneMenuActions::UlvaneMenuActions(MachineSettings settings, WebAddresses addresses, std::string ownVersion,
                                     QObject* parent)
    : QObject(parent), settings_(std::move(settings)), addresses_(std::move(addresses)),
      ownVersion_(std::move(ownVersion)), additions_(AdditionSettings::defaultFile()) {
    if (!additions_.loadProblem().empty())
        Diagnostics::log(additions_.loadProblem());
}

// Defined here because the unique pointers can delete the two windows only where their classes are
// complete.
UlvaneMenuActions::~UlvaneMenuActions() = default;

LogDataWindows& UlvaneMenuActions::logDataWindow() {
    if (!logDataWindow_)
        logDataWindow_ = std::make_unique<LogDataWindows>(settings_);
    return *logDataWindow_;
}

VersionWindow& UlvaneMenuActions::versionWindow() {
    if (!versionWindow_)
        versionWindow_ = std::make_unique<VersionWindow>(addresses_, ownVersion_);
    return *versionWindow_;
}

void UlvaneMenuActions::showLogDataWindows() {
    auto& window = logDataWindow();
    // Showing is not enough for a window that is already open behind others, so it is also raised
    // and given the focus.
    window.show();
    window.raise();
    window.activateWindow();
}

void UlvaneMenuActions::checkForUpdats() {
    versionWindow().checkVersion();
}

void UlvaneMenuActions::howToUse() {
    // The result can be dropped, as openAddress has already logged a failure.
    WebPages::openProductPage(addresses_);
}

void UlvaneMenuActions::setWriteHashManifests(bool on) {
    if (const Failure failed = additions_.setWriteHashManifests(on))
        Diagnostics::log(*failed);
    // Every menu bar shows what the file holds.
    for (QAction* item : items_)
        if (item)
            item->setChecked(additions_.writeHashManifests());
}

void UlvaneMenuActions::installMenus(QMenuBar& bar) {
    QMenu* file = bar.addMenu(QStringLiteral("&File"));
    QAction* manifests = file->addAction(QStringLiteral("Write Hash Manifests"));
    manifests->setObjectName(QStringLiteral("WriteHashManifestsAction"));
    manifests->setCheckable(true);
    manifests->setChecked(additions_.writeHashManifests());
    // Only a choice of the user writes the file: triggered, not toggled (which setChecked also emits).
    connect(manifests, &QAction::triggered, this, &UlvaneMenuActions::setWriteHashManifests);
    items_.emplace_back(manifests);
    file->addSeparator();
    QAction* quit =
        file->addAction(QStringLiteral("&Quit %1").arg(QString::fromUtf8(BuildSettings::productName)));
    quit->setObjectName(QStringLiteral("QuitAction"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setShortcutContext(Qt::ApplicationShortcut);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, qApp, &QApplication::quit, Qt::QueuedConnection);

    QMenu* window = bar.addMenu(QStringLiteral("&Window"));
    QAction* logs = window->addAction(QStringLiteral("&Log Browser"));
    logs->setObjectName(QStringLiteral("ShowLogDataWindowsAction"));
    logs->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    logs->setShortcutContext(Qt::ApplicationShortcut);
    connect(logs, &QAction::triggered, this, &UlvaneMenuActions::showLogDataWindows);

    QMenu* help = bar.addMenu(QStringLiteral("&Help"));
    QAction* howTo = help->addAction(QStringLiteral("&How to Use"));
    howTo->setObjectName(QStringLiteral("HowToUseAction"));
    howTo->setShortcut(QKeySequence::HelpContents);
    howTo->setShortcutContext(Qt::ApplicationShortcut);
    connect(howTo, &QAction::triggered, this, &UlvaneMenuActions::howToUse);
    QAction* updates = help->addAction(QStringLiteral("Check for &Updates\u2026"));
    updates->setObjectName(QStringLiteral("CheckForUpdatsAction"));
    connect(updates, &QAction::triggered, this, &UlvaneMenuActions::checkForUpdats);
}
