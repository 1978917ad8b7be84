#include "program_files.h"

#include <QDir>
#include <QFileInfo>

#include "build_info.h"
#include "frame/notice_boxes.h"
#include "frame/program_layout.h"
#include "platform/programs.h"

namespace ProgramFiles {

namespace {

void noLauncher(QWidget* owner, const QString& what) {
    informationBox(owner, QStringLiteral("%1 konnte nicht geöffnet werden: Auf diesem Rechner ist kein "
                                         "Programm zum Öffnen von Dokumenten eingerichtet (xdg-open).")
                              .arg(what));
}

}  // namespace

void OpenProgramFile(const QString& relativePath, QWidget* owner) {
    const QString path = QDir(ProgramLayout::DataFolder()).filePath(relativePath);
    // Handing a missing file to the desktop would only earn a message from
    // some other program.
    if (!QFileInfo(path).isFile()) return;
    if (!vm::platform::DesktopShell::current().openDocument(path))
        noLauncher(owner, QStringLiteral("\"%1\"").arg(QFileInfo(path).fileName()));
}

QString OnlineHelpUrl() {
    return QString::fromUtf8(BuildInfo::kOnlineHelpUrl).trimmed();
}

void OpenOnlineHelp(QWidget* owner) {
    const QString url = OnlineHelpUrl();
    if (url.isEmpty()) return;
    if (!vm::platform::DesktopShell::current().openWebPage(url))
        noLauncher(owner, QStringLiteral("Die Seite %1").arg(url));
}

}  // namespace ProgramFiles
