#include "program_files.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include "build_info.h"
#include "frame/notice_boxes.h"
#include "frame/program_layout.h"
#include "platform/programs.h"

namespace ProgramFiles {

namespace {

// Told when the launcher has failed, which may be after owner has closed.
vm::platform::DesktopShell::LaunchFailed noLauncher(QWidget* owner, const QString& what) {
    return [owner = QPointer<QWidget>(owner), what] {
        informationBox(owner, QStringLiteral("%1 konnte nicht geöffnet werden: Auf diesem Rechner ist kein "
                                             "Programm zum Öffnen von Dokumenten eingerichtet (xdg-open).")
                                  .arg(what));
    };
}

}  // namespace

void OpenProgramFile(const QString& relativePath, QWidget* owner) {
    const QString path = QDir(ProgramLayout::DataFolder()).filePath(relativePath);
    const QString named = QStringLiteral("\"%1\"").arg(QFileInfo(path).fileName());
    // Handing a missing file to the desktop would only earn a message from
    // some other program, if any.
    if (!QFileInfo(path).isFile()) {
        informationBox(owner, QStringLiteral("%1 konnte nicht geöffnet werden: Die Datei fehlt (%2).")
                                  .arg(named, QDir::toNativeSeparators(path)));
        return;
    }
    vm::platform::DesktopShell::current().openDocument(path, noLauncher(owner, named));
}

QString OnlineHelpUrl() {
    return QString::fromUtf8(BuildInfo::kOnlineHelpUrl).trimmed();
}

void OpenOnlineHelp(QWidget* owner) {
    const QString url = OnlineHelpUrl();
    if (url.isEmpty()) return;
    vm::platform::DesktopShell::current().openWebPage(
        url, noLauncher(owner, QStringLiteral("Die Seite %1").arg(url)));
}

}  // namespace ProgramFiles
