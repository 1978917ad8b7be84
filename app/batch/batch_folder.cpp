// ProcessFolder: the division of a folder into bracket sets and the checks
// of every set before its images are loaded.
#include <QWidget>
#include <exception>

#include "Velumetric25Lib2.h"
#include "Velumetric25Lib3.h"
#include "Velumetric_jpg.h"
#include "batch_set.h"
#include "batch_sets.h"
#include "file_failures.h"
#include "frame/helpers.h"
#include "frame/notice_boxes.h"
#include "frame/program_settings.h"
#include "hdr/bracket_files.h"
#include "platform/background_jobs.h"
#include "platform/message_box.h"
#include "vmtf.h"

namespace vm::batch {

using vm::hdr::nativePath;
using vm::hdr::ProbeRecord;
using vm::hdr::RawOptions;

// i must be a valid index into info.paths.
QString SetContext::fileName(int i) const {
    return Module2::FileNameOf(info.paths[i]);
}

// The classifier gets TifAsRawFlag and a probe that runs the raw reader on a path and returns its
// raw-marker slot. Options and probe are fresh for every call.
int16_t batchFileType(const QString& path) {
    RawOptions options{};
    ProbeRecord probe{};
    return Module2::ClassifyImageFile(path, Module1::TifAsRawFlag, [&](const QString& p) {
        get_raw_info(nativePath(p).constData(), options.data(), probe.data());
        return probe[VM_INFO_RAW_MARKER];
    });
}

// A value below 72 is replaced by 300, starting with the axis xFirst names. The second axis is
// corrected only when the first one was. So with xFirst, (50, 50) becomes (300, 300), (50, 200)
// becomes (300, 200), and (300, 50) stays as it is.
std::array<int32_t, 2> writerResolution(int32_t x, int32_t y, bool xFirst) {
    constexpr int32_t kLowest = 72, kDefault = 300;  // below 72 dpi counts as unset
    if (xFirst) {
        if (x < kLowest) {
            x = kDefault;
            if (y < kLowest) y = kDefault;
        }
    } else if (y < kLowest) {
        y = kDefault;
        if (x < kLowest) x = kDefault;
    }
    return {x, y};
}

namespace {

// SkipSet moves on to the next set. processSet throws EndFolder to leave ProcessFolder's loop.
enum class Checked { Ok, SkipSet, EndFolder };

const QString kSkipped = QStringLiteral(" wurde übersprungen.");

QString setTail(int32_t N) {
    return QStringLiteral(" Belichtungsreihe # ") + QString::number(N) + kSkipped;
}

// The probe of a file by type: its bits per sample, or a negative code.
int32_t probeFile(int16_t type, const QString& path, RawOptions& options, ProbeRecord& probe) {
    // The probe is zeroed so that any slot a reader leaves unset, such as the ICC length, reads as
    // 0.
    const QByteArray p = nativePath(path);
    probe.fill(0);
    switch (type) {
        case Module2::kTiff:
            return infotif(p.constData(), 0, probe.data());
        case Module2::kJpeg:
            return infojpg(p.constData(), probe.data());
        case Module2::kPsd:
            return psd_dim(p.constData(), probe.data());
        // Every raw type lands here, with options[0] carrying valCC or -1.
        default:
            return get_raw_info(p.constData(), options.data(), probe.data());
    }
}

// The kind of file a probe expects, for the log.
QString fileKind(int16_t type) {
    switch (type) {
        case Module2::kTiff:
            return QStringLiteral("TIFF");
        case Module2::kJpeg:
            return QStringLiteral("JPEG");
        case Module2::kPsd:
            return QStringLiteral("PSD");
        default:
            return QStringLiteral("RAW");
    }
}

int32_t channelsOf(const ProbeRecord& probe) {
    // Only the low 16 bits hold the count, and 4 channels count as 3.
    const int32_t c = probe[VM_INFO_CHANNELS] & 0xFFFF;
    return c == 4 ? 3 : c;  // alpha is dropped by every reader
}

// The EXIF record of one file of the set.
std::array<int32_t, VM_EXIF_SLOTS> exifOf(int16_t type, const QString& path, const ProbeRecord& probe) {
    std::array<int32_t, VM_EXIF_SLOTS> exif{};
    // Raw types take the EXIF from their probe record, JPEG uses getmeta, and TIFF and PSD use
    // tif_exif.
    if (type >= Module2::kRawFirst) {
        constexpr int32_t kRawDateBytes = 28;
        Module2::PutRawExif(probe.data(), exif.data(), kRawDateBytes);
    } else if (type == Module2::kJpeg) {
        getmeta(nativePath(path).constData(), exif.data());
    } else {
        tif_exif(nativePath(path).constData(), exif.data());
    }
    // The last slot is cleared whichever reader filled the record.
    exif[VM_EXIF_SLOTS - 1] = 0;
    return exif;
}

void putRow(BatchSetInfo& info, int i, const std::array<int32_t, VM_EXIF_SLOTS>& exif) {
    // A file with no exposure-time numerator adds neither a row nor a count, and its row stays all
    // zeros. File i's row starts at slot i·VM_ROW_SLOTS.
    if (exif[VM_EXIF_EXPTIME_NUM] == 0) return;
    ++info.exifCount;
    for (int s = 0; s < VM_ROW_SLOTS; ++s) info.rows[size_t(i) * VM_ROW_SLOTS + s] = float(exif[s]);
}

// The set's ICC profile; length 0 when it has none or it cannot be read.
void readProfile(BatchSetInfo& info, int32_t valCC, const RawOptions& options, int32_t probedLength) {
    info.icc.clear();
    info.iccLength = 0;
    const QByteArray p = nativePath(info.paths[0]);
    int32_t length = probedLength;
    if (info.isRaw()) {
        length = valCC == VM_RAW_CAMERA ? raw_profile(options.data(), nullptr, 0)
                                        : extract_profile(valCC, nullptr, 0);
    }
    if (length <= 0) return;
    info.icc.assign(size_t(length) + 1, 0);
    int32_t r = -1;
    switch (info.type) {
        case Module2::kTiff:
            r = tif_profile(p.constData(), 0, info.icc.data(), length + 1);
            break;
        case Module2::kJpeg:
            r = jpg_profile(p.constData(), info.icc.data(), length + 1);
            break;
        case Module2::kPsd:
            r = psd_profile(p.constData(), info.icc.data());
            break;
        default:
            r = valCC == VM_RAW_CAMERA ? raw_profile(options.data(), info.icc.data(), length + 1)
                                       : extract_profile(valCC, info.icc.data(), length + 1);
    }
    if (r > 0) info.iccLength = length;
}

// An error box the run goes on beside: the user reads it while the next
// folder or set runs.
void errorBeside(BatchHost& host, const QString& text, const QString& title = Module1::kProductName) {
    QWidget* owner = host.owner();
    vm::platform::postToUiThread(owner, [owner, text, title] { errorBox(owner, text, title); });
}

// The box of a set that ends its folder at its file i: why, and where the batch stopped.
void stopBox(SetContext& set, const QString& why, int i) {
    errorBeside(set.host,
                why + kCrLf + kCrLf + QStringLiteral("Batch stoppte mit Datei # ") +
                    QString::number(set.info.start + i),
                kErrorTitle);
    // Every stopped set counts as one failure.
    ++set.host.runState().Failures;
}

void mismatchBox(SetContext& set, const QString& what, int i) {
    stopBox(set, QStringLiteral("Nicht alle Bilder der Belichtungsreihe haben die selbe ") + what, i);
}

// Probes the first file fully, then checks each further file against it. Extension and depth
// problems are checked before channels and size.
Checked checkSet(SetContext& set) {
    BatchSetInfo& info = set.info;
    const BatchChoices& ch = set.choices;
    const BatchSettings& st = set.settings;
    const int32_t K = info.K();
    // K rows of VM_ROW_SLOTS floats plus one extra slot, all zeroed.
    info.rows.assign(size_t(K) * VM_ROW_SLOTS + 1, 0.0f);
    info.exifCount = 0;

    info.type = batchFileType(info.paths[0]);
    // An unrecognised first file ends the whole folder, not just this set.
    if (info.type == Module2::kNotRecognised) {
        errorBeside(
            set.host,
            QStringLiteral("Dateiformat nicht unterstützt - Die Batch-Verarbeitung verarbeitet Bilder im "
                           "Format: JPEG, TIFF, DNG sowie Canon und Nikon RAW.") +
                kCrLf + kCrLf + QStringLiteral("Batch stoppte mit Datei # ") + QString::number(info.start));
        ++set.host.runState().Failures;
        return Checked::EndFolder;
    }
    RawOptions options{};
    // valCC reaches the raw reader only when HDR output is chosen; otherwise options[0] is -1.
    options[0] = ch.generateHdr ? float(st.valCC) : -1.0f;
    // Raw files with blends chosen skip the set when there is no HDR output. When there is, they
    // only log a warning and go on.
    if (info.isRaw() && ch.anyBlend()) {
        const QString raw =
            QStringLiteral("RAW-Dateien werden nur zur Erzeugung von HDR-Bildern verarbeitet. ");
        if (!ch.generateHdr) {
            set.failed(kWarnungPrefix + raw +
                       QStringLiteral("Bearbeitung dieser Gruppe von Bildern wird übersprungen."));
            return Checked::SkipSet;
        }
        set.log().appendAndPump(kWarnungPrefix + raw +
                                QStringLiteral("Sie können nicht für die L&S Methoden oder Mittelwertbildung "
                                               "verwendet werden."));
    }

    ProbeRecord probe{};
    const int32_t bits = probeFile(info.type, info.paths[0], options, probe);
    // Only raw types fail here on a negative probe. The other types fall through to the generic
    // access check below.
    const bool rawProbe = info.type > Module2::kPsd;
    if (rawProbe && bits < 0) {
        set.failed(kFileErrorPrefix + QStringLiteral("Could not decode: ") + set.fileName(0) +
                   setTail(info.N));
        return Checked::SkipSet;
    }
    info.width = probe[VM_INFO_WIDTH];
    info.height = probe[VM_INFO_HEIGHT];
    info.channels = int16_t(channelsOf(probe));
    info.xRes = probe[VM_INFO_XRES];
    info.yRes = probe[VM_INFO_YRES];
    if (bits < 0 || info.width <= 0 || info.height <= 0) {
        set.failed(kFileErrorPrefix + QStringLiteral("Could not access file: ") + set.fileName(0) +
                   setTail(info.N));
        return Checked::SkipSet;
    }
    // The merge, the blends and the writers take 8- and 16-bit samples only.
    if (bits != 8 && bits != 16) {
        set.failed(kFileErrorPrefix + QStringLiteral("Farbtiefe von ") + QString::number(bits) +
                   QStringLiteral(" Bit pro Farbkanal wird nicht unterstützt: ") + set.fileName(0) +
                   setTail(info.N));
        return Checked::SkipSet;
    }
    info.bits = int16_t(bits);
    readProfile(info, st.valCC, options, probe[VM_INFO_ICC_LENGTH]);

    info.extension = ch.tiffOutput ? QStringLiteral(".tif") : QStringLiteral(".jpg");
    // JPEG output becomes TIFF for a 16-bit non-raw source or when ldrBits is 16, but the warning
    // is logged only for a 16-bit source. A 16-bit raw with ldrBits 8 stays .jpg.
    if (!ch.tiffOutput && ((bits == 16 && !info.isRaw()) || st.ldrBits == 16)) {
        info.extension = QStringLiteral(".tif");
        if (bits == 16)
            set.log().appendAndPump(
                kWarnungPrefix + QStringLiteral("Quellbild ist im 16-Bit Modus - Das Ergebnis wird als TIFF "
                                                "anstelle eines JPEG gespeichert"));
    }

    // The first file's record becomes info.exif, and each later file is folded into it with
    // constant_exif.
    auto exif = exifOf(info.type, info.paths[0], probe);
    putRow(info, 0, exif);
    info.exif = exif;

    // The names of all files feed BatchNameStem once every file has passed.
    QStringList bases{info.firstBase};
    for (int i = 1; i < K; ++i) {
        const QString& path = info.paths[i];
        bases << Module2::StripExtension(Module2::FileNameOf(path));
        if (!inExtensionFamily(info.type, path)) {
            set.failed(kFehlerPrefix +
                       QStringLiteral("Nicht alle Bilder der Belichtungsreihe haben die selbe Dateiendung.") +
                       setTail(info.N));
            return Checked::SkipSet;
        }
        ProbeRecord other{};
        const int32_t otherBits = probeFile(info.type, path, options, other);
        // A file no probe reads has no depth to differ in: it is named with
        // the reason, in the log and in the box.
        if (otherBits < 0) {
            // File numbers in the box count from info.start, so file i of a set starting at 6 is
            // reported as 6 + i.
            const QString notRead = notReadText(path, fileKind(info.type));
            set.log().appendAndPump(kFehlerPrefix + notRead);
            stopBox(set, notRead, i);
            return Checked::EndFolder;
        }
        if (otherBits != bits) {
            mismatchBox(set, QStringLiteral("Farbtiefe."), i);
            return Checked::EndFolder;
        }
        if (channelsOf(other) != info.channels) {
            mismatchBox(set, QStringLiteral("Anzahl Farbkanäle."), i);
            return Checked::EndFolder;
        }
        if (other[VM_INFO_WIDTH] != info.width || other[VM_INFO_HEIGHT] != info.height) {
            mismatchBox(set, QStringLiteral("Größe."), i);
            return Checked::EndFolder;
        }
        const auto otherExif = exifOf(info.type, path, other);
        putRow(info, i, otherExif);
        constant_exif(info.exif.data(), otherExif.data());
    }
    info.stem = BatchNameStem(bases);
    return Checked::Ok;
}

// Bytes the set needs at once: the stack, one result image and the HDR image.
int64_t setBytes(const BatchSetInfo& info) {
    const int64_t pixels = int64_t(info.width) * info.height;
    const int64_t image = pixels * info.channels * (info.bits / 8);
    return image * (info.K() + 1) + pixels * 4;
}

// EndFolder is thrown as a value and caught in ProcessFolder. SkipSet just returns.
void processSet(SetContext& set) {
    BatchSetInfo& info = set.info;
    const Checked checked = checkSet(set);
    if (checked != Checked::Ok) {
        if (checked == Checked::EndFolder) throw Checked::EndFolder;
        return;
    }
    // A negative answer from verif_mem skips only this set.
    if (verif_mem(setBytes(info)) < 0) {
        set.failed(kErrorPrefix + QStringLiteral("Not enough memory to load ") +
                   counted(info.K(), QStringLiteral("image"), QStringLiteral("images")) +
                   QStringLiteral(".") + setTail(info.N));
        return;
    }
    SetImages images;
    // The merge runs only after every image has loaded and blended.
    if (!LoadAndBlendSet(set, images)) return;
    MergeAndToneMapSet(set, images);
}

}  // namespace

void ProcessFolder(BatchHost& host, const FolderJob& job) {
    // Precision 1–5 picks a border of 20–90, and any other value leaves it at 0. Precision 1 cuts
    // the passes from 5 to 2. A radius outside 2–10 becomes 2.
    BatchChoices choices = host.choices();
    int32_t passes = 5, border = 0;
    static constexpr int32_t kBorders[] = {20, 40, 60, 70, 90};  // PrecisionRadius
    if (choices.precision >= 1 && choices.precision <= 5) border = kBorders[choices.precision - 1];
    if (choices.precision == 1) passes = 2;
    int32_t radius = choices.radius;
    if (radius < 2 || radius > 10) radius = 2;

    const SetPlan plan = planSets(int(job.entries.size()), choices.framesPerSet, job.selectedRows);
    // The question is put on the UI thread, and any answer but Yes leaves the folder untouched.
    if (plan.selectionMode && plan.K > 5) {
        const QString text =
            QStringLiteral("Bitte beachten Sie, die Batch-Verabeitung bearbeitet nun alle  ") +
            QString::number(plan.K) + QStringLiteral(" Bilder die Sie ausgewählt haben.") + kCrLf + kCrLf +
            QStringLiteral(
                "Falls Sie jeweils zum Beispiel 3 oder 5 Bilder zu einer zu bearbeitenden Gruppe "
                "zummenfassen wollen, wählen Sie bitte nur einen Ordner an - nicht die einzelnen "
                "Dateien. ") +
            kCrLf + kCrLf + QStringLiteral("Wollen Sie fortfahren?");
        vm::platform::MsgAnswer answer = vm::platform::MsgAnswer::No;
        vm::platform::onUiThread([&] {
            answer = vm::platform::messageBox(text, QStringLiteral("Warning"), vm::platform::MsgIcon::Warning,
                                              vm::platform::MsgButtons::YesNo, host.owner());
        });
        if (answer != vm::platform::MsgAnswer::Yes) return;
    }
    BatchRunState& run = host.runState();
    // With no set, the folder is logged and counted as one folder with errors.
    if (plan.setCount == 0) {
        host.log().appendAndPump(
            kFehlerPrefix + QStringLiteral("nicht auffindbare Datei ") +
            counted(plan.K, QStringLiteral("Datei wird"), QStringLiteral("Dateien werden")) +
            QStringLiteral(" bearbeitet unter ") + job.folder);
        ++run.FoldersWithError;
        return;
    }

    int64_t lastSetBytes = 0;
    try {
        for (int g = 1; g <= plan.setCount; ++g) {
            // Choices and settings are read afresh from the host for each set.
            SetContext set{host, job, host.choices(), host.settings(), {}, passes, border, radius};
            BatchSetInfo& info = set.info;
            info.g = g;
            // With sub-folders, N runs on across folders; otherwise it is the set's index in this
            // folder.
            info.N = set.choices.subFolders ? run.SetCounter : g;
            // Outside selection mode, set g starts at (g − 1)·K. With K = 3, set 2 starts at file
            // 3.
            info.start = plan.selectionMode ? 0 : (g - 1) * plan.K;
            for (int row : rowsOfSet(plan, g)) {
                info.entries << job.entries.value(row);
                info.paths << inFolder(job.folder, job.entries.value(row));
            }
            info.firstBase = Module2::StripExtension(Module2::FileNameOf(info.paths[0]));
            // The strip path takes the place of processSet entirely, including its checks.
            if (set.choices.generateHdr && set.settings.spareMem) {
                StripMergeSet(set);
            } else {
                lastSetBytes = 0;
                processSet(set);
                lastSetBytes = setBytes(info) - int64_t(info.width) * info.height * 4;
            }
            // The counter advances for every set, including skipped ones.
            ++run.SetCounter;
            // A stop seen during this set makes it the last of the folder.
            if (run.StopRequested) break;
        }
    } catch (Checked) {
        // A set whose images differ ends the folder; its box has been shown.
    } catch (const std::exception&) {
        QString text = QStringLiteral("Error found when processing folder ") + job.folder;
        const BatchChoices ch = host.choices();
        constexpr int64_t kLargeSetBytes = 400000000;
        if (lastSetBytes > kLargeSetBytes && ch.generateHdr && !host.settings().spareMem)
            text += kCrLf + kCrLf +
                    QStringLiteral(
                        "This may be due to an out-of-memory issue. Please check the strip-by-strip "
                        "processing option under Generate HDR settings and try again");
        errorBeside(host, text);
        ++run.Failures;
    }
}

}  // namespace vm::batch
