/*
 * Builds the paths a batch run writes: method words, result names under the three naming schemes,
 * aligned-image and strip-merge names, settings files and a free results folder. All of them go
 * through inFolder. RunOutputs keeps the paths claimed during one run, so a second result with the
 * same name gets a numbered variant, which renamedLine reports in the log.
 */
#include "batch_names.h"

#include <QFileInfo>

#include "batch_log.h"
#include "frame/helpers.h"

namespace vm::batch {

QString methodWord(ResultKind kind) {
    switch (kind) {
        case ResultKind::Average:
            return QStringLiteral("Average");
        case ResultKind::Adjust:
            return QStringLiteral("Adjust");
        case ResultKind::Auto:
            return QStringLiteral("Auto");
        case ResultKind::Light:
            return QStringLiteral("Light");
        case ResultKind::Enhanced:
            return QStringLiteral("Enhanced");
        case ResultKind::Hdr:
            return QStringLiteral("HDR");
        case ResultKind::LocalDetail:
            return QStringLiteral("LocalDetail");
        case ResultKind::GlobalTone:
            return QStringLiteral("GlobalTone");
    }
    // Reached only for a value outside the enum, which then adds no word to a name.
    return QString();
}

QString inFolder(const QString& folder, const QString& name) {
    if (folder.endsWith(Module2::kPathSeparator)) return folder + name;
    return folder + QChar(Module2::kPathSeparator) + name;
}

namespace {

// Set numbers below 10 get a leading zero.
QString padded(int32_t n) {
    // For example, 3 becomes "03" and 12 stays "12".
    return (n <= 9 ? QStringLiteral("0") : QString()) + QString::number(n);
}

// For example, N=3, K=5, B="IMG_1" and the word "HDR" give "Set03HDR5from_IMG_1".
QString setAndCountPart(const NameParts& p, const QString& word) {
    return QStringLiteral("Set") + padded(p.setNumber) + word + QString::number(p.count) +
           QStringLiteral("from_") + p.firstBase;
}

}  // namespace

QString BatchOutputName(int32_t scheme, const NameParts& p, ResultKind kind, const QString& extension) {
    const QString word = methodWord(kind);
    switch (scheme) {
        case kShortName:
            return inFolder(p.destination, padded(p.setNumber) + word + p.suffix + extension);
        case kFirstFileFirst:
            return inFolder(p.destination, p.stem + word + p.suffix + extension);
        // kSetNumberFirst and any unknown scheme code end up here.
        default:
            // The HDR file of this scheme carries no suffix.
            return inFolder(p.destination, setAndCountPart(p, word) +
                                               (kind == ResultKind::Hdr ? QString() : p.suffix) + extension);
    }
}

QString AlignedImageName(const QString& destination, const QString& fileName, const QString& suffix,
                         const QString& extension) {
    // The last four characters are taken as the extension, so "a.tif" with suffix "_x" and ".jpg"
    // gives "aAligned_x.jpg".
    return inFolder(destination,
                    fileName.left(fileName.size() - 4) + QStringLiteral("Aligned") + suffix + extension);
}

QString StripMergeOutputPath(int32_t scheme, const NameParts& p) {
    // Short scheme: "03HDR". Every other scheme: "Set03HDR5from_IMG_1".
    if (scheme == kShortName) return inFolder(p.destination, padded(p.setNumber) + QStringLiteral("HDR"));
    return inFolder(p.destination, setAndCountPart(p, QStringLiteral("HDR")));
}

QString SettingsFileName(const QString& destination, ResultKind method) {
    return inFolder(destination, methodWord(method) + QStringLiteral(".xmp"));
}

QString ResultFolderName(const QString& sourceFolder, const std::function<bool(const QString&)>& isFree,
                         const QString& base) {
    for (int n = 0;; ++n) {
        // With n=0 this is base itself, then base01 to base09; from 10 on the number is not
        // padded.
        const QString name =
            base + (n == 0 ? QString() : (n <= 9 ? QStringLiteral("0") : QString()) + QString::number(n));
        if (isFree(inFolder(sourceFolder, name))) return name;
    }
}

QString RunOutputs::claim(const QString& wanted, bool* renamed) {
    QString path = wanted;
    // A path not yet claimed in this run is returned unchanged, even if a file already exists
    // there. Only the numbered alternatives must also be absent on disk.
    if (written_.contains(path)) {
        const QFileInfo info(wanted);
        const QString dot = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
        // For example, "D/03HDR.hdr" is tried as "D/03HDR_1.hdr", then "_2". Without a suffix the
        // number goes at the very end.
        const QString stem = wanted.left(wanted.size() - dot.size());
        for (int i = 1;; ++i) {
            path = stem + QStringLiteral("_") + QString::number(i) + dot;
            if (!written_.contains(path) && !QFileInfo::exists(path)) break;
        }
    }
    if (renamed) *renamed = path != wanted;
    // The returned path is recorded, so the next claim of it gets renamed too.
    written_.insert(path);
    return path;
}

QString renamedLine(const QString& wanted, const QString& used) {
    // Only the file names appear, not their folders.
    return kWarnungPrefix + Module2::FileNameOf(wanted) +
           QStringLiteral(" wurde in diesem Lauf schon geschrieben - gespeichert als ") +
           Module2::FileNameOf(used);
}

}  // namespace vm::batch
