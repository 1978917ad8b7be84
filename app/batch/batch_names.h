#pragma once
// Names of everything a batch run writes: the results folder, the result
// files of a bracket set under the chosen naming scheme, the aligned images,
// the strip merge's output and the settings files; and the rule that a run
// never overwrites a file it wrote itself.
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>

namespace vm::batch {

// NamingScheme codes; any other value is read as kSetNumberFirst.
enum NamingScheme : int32_t { kSetNumberFirst = 1, kShortName = 2, kFirstFileFirst = 3 };

// What a result is; each has its method word in the names.
enum class ResultKind { Average, Adjust, Auto, Light, Enhanced, Hdr, LocalDetail, GlobalTone };
QString methodWord(ResultKind kind);

// The parts of a set's names.
struct NameParts {
    QString destination;    // D
    int32_t setNumber = 1;  // N
    int32_t count = 1;      // K
    QString firstBase;      // B: the first file's name without extension
    QString stem;           // BatchNameStem of the set
    QString suffix;         // S, at most 32 characters
};

// folder + separator + name, with no doubled separator.
QString inFolder(const QString& folder, const QString& name);

// The name of a result of a set; extension with its dot (".jpg", ".hdr").
QString BatchOutputName(int32_t scheme, const NameParts& parts, ResultKind kind, const QString& extension);
// An aligned image: the file name without its last four characters,
// "Aligned", the suffix and the extension, whatever the scheme.
QString AlignedImageName(const QString& destination, const QString& fileName, const QString& suffix,
                         const QString& extension);
// The strip merge's output, without suffix and extension (the program adds
// ".hdr").
QString StripMergeOutputPath(int32_t scheme, const NameParts& parts);
// "LocalDetail.xmp" or "GlobalTone.xmp" in the destination.
QString SettingsFileName(const QString& destination, ResultKind method);

// The first free results folder name under a source folder: base
// ("VelumetricResults"), then base01 to base09, then base10, base11 and on.
// isFree tells whether a full path is absent.
inline const QString kResultFolderBase = QStringLiteral("VelumetricResults");
QString ResultFolderName(const QString& sourceFolder, const std::function<bool(const QString&)>& isFree,
                         const QString& base = kResultFolderBase);

// The files one run has written. A name written before in the same run is
// never reused: "_1", "_2", ... go before the extension.
class RunOutputs {
public:
    // The path to write instead of wanted; *renamed tells whether it changed.
    QString claim(const QString& wanted, bool* renamed = nullptr);
    bool wroteThisRun(const QString& path) const { return written_.contains(path); }
    void clear() { written_.clear(); }

private:
    QSet<QString> written_;
};

// The warning line for a result that got another name.
QString renamedLine(const QString& wanted, const QString& used);

}  // namespace vm::batch
