/*
 * Converts single files outside the window. The format-box texts become a ConversionMode and a
 * source pattern, and the list rows a run treats are picked. One 16-bit TIFF or camera RAW file is
 * turned into a Radiance or OpenEXR file. Tone mapping through the outside program is prepared and
 * judged. ConvertFileToHdr returns an HdrConversion, which hdrFailureLines turns into log lines.
 * checkToneSource probes a source before conversionTonemapArguments builds its command line, and
 * tonemapFailureLines reads the program's result afterwards. An empty line or list from any of
 * these means success.
 */
#include "convert_run.h"

#include <QThread>
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "Velumetric25Lib.h"
#include "Velumetric25Lib2.h"
#include "batch_log.h"
#include "batch_set.h"
#include "batch_work.h"
#include "file_failures.h"
#include "frame/helpers.h"
#include "hdr/bracket_files.h"
#include "tonemap/large_file.h"
#include "vmexr.h"
#include "vmtf.h"

namespace vm::batch {

using vm::hdr::nativePath;

// Texts are compared exactly with the items, so a text that matches no item yields an empty
// pattern.
QString sourcePattern(const QString& fromHdrText) {
    if (fromHdrText == kFromHdrItems[0]) return QStringLiteral("*.hdr;*.HDR");
    if (fromHdrText == kFromHdrItems[1]) return QStringLiteral("*.exr;*.EXR");
    if (fromHdrText == kFromHdrItems[2]) return QStringLiteral("*.tif;*.TIF;*.tiff;*.TIFF");
    return QString();
}

// In to-HDR mode only outputExtension is set and extensionSet stays empty. In tone-mapping mode
// the source text picks the extension set and the target text picks "jpg" or "tif". An unmatched
// text leaves that field empty, and outputBits is 16 only for the third target item.
ConversionMode conversionMode(bool toHdr, const QString& toHdrText, const QString& fromHdrText,
                              const QString& toLdrText) {
    ConversionMode m;
    m.toHdr = toHdr;
    if (toHdr) {
        if (toHdrText == kToHdrItems[0]) m.outputExtension = QStringLiteral("hdr");
        if (toHdrText == kToHdrItems[1]) m.outputExtension = QStringLiteral("exr");
        return m;
    }
    if (fromHdrText == kFromHdrItems[0]) m.extensionSet = {"hdr"};
    if (fromHdrText == kFromHdrItems[1]) m.extensionSet = {"exr"};
    if (fromHdrText == kFromHdrItems[2]) m.extensionSet = {"tif", "tiff"};
    if (toLdrText == kToLdrItems[0]) m.outputExtension = QStringLiteral("jpg");
    if (toLdrText == kToLdrItems[1] || toLdrText == kToLdrItems[2]) m.outputExtension = QStringLiteral("tif");
    m.outputBits = toLdrText == kToLdrItems[2] ? 16 : 8;
    return m;
}

// Rows are examined in ascending order whatever the selection order, so a selection of 5 then 2 is
// examined as 2, 5. Every selected row must index entries. A row is accepted by its extension or
// by its probed file type, so a TIFF or RAW file passes even when the set holds only "hdr". In
// to-HDR mode the set is empty and only the type decides.
QList<int> acceptedRows(const QStringList& entries, const QList<int>& selectedRows,
                        const QStringList& extensionSet, const QString& sourceFolder) {
    QList<int> examined = selectedRows;
    if (examined.isEmpty())
        for (int i = 0; i < entries.size(); ++i) examined << i;
    std::sort(examined.begin(), examined.end());
    QList<int> accepted;
    for (int row : examined) {
        const QString& name = entries[row];
        const int16_t type = Module2::ImageFileType(inFolder(sourceFolder, name));
        if (Module2::HasAnyExtension(name, extensionSet) || type == Module2::kTiff ||
            type >= Module2::kRawFirst)
            accepted << row;
    }
    return accepted;
}

// ---------------------------------------------------------------- to HDR

namespace {

using Samples = std::unique_ptr<uint16_t[]>;
constexpr int32_t kTif2HdrNotWritten = -1;  // tif2hdr's code for a file it cannot write

// The merge of one RAW image: its exposure factor from the exposure time,
// f-number and ISO, or 1 when the file has no exposure time.
int32_t mergeOneRawImage(const int32_t* probe, int32_t w, int32_t h, int32_t channels, const uint16_t* pixels,
                         uint8_t* rgbe) {
    // The exposure time and f-number go in as numerators over 10000. The time is taken from the
    // probe's VM_INFO_COMPRESSION slot, so a value of 125 means 125/10000 = 1/80 s.
    float row[VM_ROW_SLOTS + 1] = {};
    row[VM_ROW_EXPTIME_NUM] = float(probe[VM_INFO_COMPRESSION]);
    row[VM_ROW_EXPTIME_DEN] = 10000.0f;
    row[VM_ROW_FNUMBER_NUM] = float(probe[VM_INFO_RAW_FNUMBER]);
    row[VM_ROW_FNUMBER_DEN] = 10000.0f;
    row[VM_ROW_ISO] = float(probe[VM_INFO_RAW_ISO]);
    float factor = 1.0f;
    // get_ev runs only for a positive exposure-time numerator, and the factor is read back from
    // row[0] after it. Otherwise the factor stays 1.
    if (row[VM_ROW_EXPTIME_NUM] > 0.0f) {
        get_ev(1, row);
        factor = row[0];
    }
    // One zero entry per 16-bit sample value.
    std::vector<float> curve(65536, 0.0f);
    float stats[VM_STATS_SLOTS] = {};
    rgbe[0] = 0;  // no ripple option
    return calc_hdr(1, 1, w, h, channels, 16, 0, curve.data(), 1.0f, &factor, pixels, stats, rgbe);
}

// Works in three stages: probe, read, write. Each failure returns at once, carrying the probe
// result r. Only TIFF and RAW types are probed, so any other type keeps r at -1 and comes back
// Unreadable. A probe result other than 16, for example 8, comes back as BitDepth.
HdrConversion convert(const QString& source, const QString& output, bool exr, int32_t whiteBalance) {
    const QByteArray in = nativePath(source);
    const QByteArray out = nativePath(output);
    const int16_t code = batchFileType(source);
    const bool raw = code >= Module2::kRawFirst;
    int32_t info[VM_INFO_SLOTS] = {};
    // Only the first option is 1; the other twelve are zero.
    float options[13] = {1.0f};
    int32_t r = -1;
    if (code == Module2::kTiff)
        r = infotif(in.constData(), 0, info);
    else if (raw)
        r = get_raw_info(in.constData(), options, info);
    if (r < 0) return {HdrOutcome::Unreadable, r};
    if (r != 16) return {HdrOutcome::BitDepth, r};
    int32_t probe[VM_INFO_SLOTS];
    // probe keeps the values as probed, whatever raw_convert does with info, for
    // mergeOneRawImage's exposure data.
    std::copy(std::begin(info), std::end(info), probe);

    const int32_t w = info[VM_INFO_WIDTH], h = info[VM_INFO_HEIGHT];
    // The low 16 bits give the channel count, capped at 3. For example 0x00010004 gives 4, which
    // becomes 3. After that only 1 or 3 channels pass.
    const int32_t channels = std::min(info[VM_INFO_CHANNELS] & 0xFFFF, 3);
    if (w <= 0 || h <= 0 || (channels != 1 && channels != 3)) return {HdrOutcome::Unreadable, r};
    // The counts are multiplied in size_t because a product can pass the int32 range. For example
    // 30000 × 30000 × 3 = 2.7e9 exceeds 2147483647. Allocation failure throws bad_alloc, which
    // ConvertFileToHdr catches.
    const size_t samples = size_t(w) * size_t(h) * size_t(channels);
    Samples pixels(new uint16_t[samples]);
    const int32_t read = raw ? raw_convert(in.constData(), VM_RAW_FULL_SIZE, VM_RAW_ADOBE_RGB, whiteBalance,
                                           info, pixels.get())
                             : VMreadtifflat(in.constData(), 0, w, h, channels, 16, pixels.get());
    if (read < 0) return {HdrOutcome::Unreadable, r};

    // Only a TIFF bound for Radiance is written straight from the samples by tif2hdr. Every RAW
    // file and every OpenEXR output goes through an RGBE buffer of 4 bytes per pixel.
    if (!raw && !exr) {
        const Written written =
            keepWriteError([&] { return tif2hdr(pixels.get(), w, h, channels, 1, out.constData()); });
        // Only tif2hdr's not-written code carries the captured write error on to the not-written
        // line. Other negative codes become NotConverted without it.
        if (written.code == kTif2HdrNotWritten) return {HdrOutcome::NotConverted, r, true, written.error};
        return {written.code < 0 ? HdrOutcome::NotConverted : HdrOutcome::Done, r};
    }
    std::vector<uint8_t> rgbe(size_t(w) * size_t(h) * 4, 0);
    const int32_t merged = raw ? mergeOneRawImage(probe, w, h, channels, pixels.get(), rgbe.data())
                               : tif2exrbuf(pixels.get(), w, h, channels, 1, rgbe.data());
    // The samples are released before writing, so only the RGBE buffer is held during the write.
    pixels.reset();
    if (merged < 0) return {HdrOutcome::NotConverted, r};
    // No camera data in the Radiance header.
    const int32_t exif[VM_EXIF_SLOTS] = {};
    const Written written = keepWriteError([&] {
        if (exr) return vmexr_save(out.constData(), w, h, 3, rgbe.data());
        return vm_io_rgbe_write(out.constData(), w, h, exif, 0, rgbe.data());
    });
    // A write result of 0 or below counts as not saved. The outcome names the format and keeps the
    // write error.
    if (written.code <= 0)
        return {exr ? HdrOutcome::OpenExrNotSaved : HdrOutcome::RadianceNotSaved, r, true, written.error};
    return {HdrOutcome::Done, r};
}

}  // namespace

// An allocation failure anywhere in the conversion becomes NotConverted with probe 0 instead of
// escaping. This covers the sample buffer, the curve and the RGBE buffer.
HdrConversion ConvertFileToHdr(const QString& source, const QString& output, bool exr, int32_t whiteBalance) {
    try {
        return convert(source, output, exr, whiteBalance);
    } catch (const std::bad_alloc&) {
        return {HdrOutcome::NotConverted, 0};
    }
}

namespace {

// "## Fehler: Nicht lesbar: " name " (" why ")": a source no reader takes,
// of the kind it had to be.
QString unreadableLine(const QString& path, const QString& name, const QString& kind) {
    return kFehlerPrefix + QStringLiteral("Nicht lesbar: ") + name + QStringLiteral(" (") +
           unreadableCause(path, kind) + QStringLiteral(")");
}

QString hdrFailureLine(const HdrConversion& c, const QString& source, const QString& name) {
    switch (c.outcome) {
        case HdrOutcome::Done:
            return QString();
        case HdrOutcome::Unreadable:
            // The kind is "TIFF" for a TIFF type; every other type is named "RAW".
            return unreadableLine(
                source, name,
                batchFileType(source) == Module2::kTiff ? QStringLiteral("TIFF") : QStringLiteral("RAW"));
        case HdrOutcome::BitDepth:
            return kErrorPrefix + QStringLiteral("Found bit-depth of ") + QString::number(c.probe) +
                   QStringLiteral(" instead of 16 for ") + name;
        case HdrOutcome::NotConverted:
            return kFehlerPrefix + QStringLiteral("Konnte nicht konvertiert werden ") + name;
        case HdrOutcome::RadianceNotSaved:
            return kErrorPrefix + QStringLiteral("Could not save to Radiance format for ") + name;
        case HdrOutcome::OpenExrNotSaved:
            return kErrorPrefix + QStringLiteral("Could not save to OpenEXR format for ") + name;
    }
    return QString();
}

}  // namespace

// The outcome's own line comes first. The not-written line follows only when notWritten is set.
QStringList hdrFailureLines(const HdrConversion& c, const QString& source, const QString& name,
                            const QString& output) {
    if (c.outcome == HdrOutcome::Done) return {};
    QStringList lines{hdrFailureLine(c, source, name)};
    if (c.notWritten) lines << notWrittenLine(output, c.writeError);
    return lines;
}

// ---------------------------------------------------------------- tone mapping

namespace {

// The line of a tone-mapping source that cannot be read.
QString unreadableToneSource(const ToneSource& s) {
    // Any first extension other than "hdr" or "exr", an empty one included, is named TIFF.
    const QString kind = s.firstExtension == QLatin1String("hdr")   ? QStringLiteral("Radiance")
                         : s.firstExtension == QLatin1String("exr") ? QStringLiteral("OpenEXR")
                                                                    : QStringLiteral("TIFF");
    return unreadableLine(s.path, s.name, kind);
}

}  // namespace

// An extension that is none of the three leaves r at -1, so the source is reported unreadable. A
// negative Radiance or OpenEXR probe gives the unreadable line with its cause.
QString checkToneSource(const ToneSource& source) {
    const QByteArray p = nativePath(source.path);
    int32_t info[VM_INFO_SLOTS] = {};
    int32_t r = -1;
    if (source.firstExtension == QLatin1String("hdr")) {
        float primaries[13] = {1.0f};
        r = rgbe_dim(p.constData(), primaries, info);
    } else if (source.firstExtension == QLatin1String("exr")) {
        r = vmexr_dim(p.constData(), info);
    } else if (source.firstExtension == QLatin1String("tif")) {
        r = infotif(p.constData(), 0, info);
        if (r != 16)
            return kErrorPrefix + QStringLiteral("Found bit-depth of ") + QString::number(r) +
                   QStringLiteral(" instead of 16 for ") + source.name;
    }
    if (r < 0) return unreadableToneSource(source);
    return QString();
}

// The Local Detail slots are always filled first. For method 2, slot 7 is zeroed unless Local
// Detail runs too, and then putGlobalTone overwrites its own slots. Slot 7 is not among those
// slots, so the zero survives.
std::array<int32_t, 16> conversionToneSettings(const BatchSettings& s, int32_t method, bool localDetailToo) {
    std::array<int32_t, 16> t{};
    putLocalDetail(s, t);
    if (method == 2) {
        // The Global Tone line sends the micro-smoothing of a Local Detail
        // step of the same run, none without one.
        if (!localDetailToo) t[7] = 0;
        putGlobalTone(s, t);
    }
    return t;
}

QStringList conversionTonemapArguments(const QString& source, const QString& output, const BatchSettings& s,
                                       int32_t method, int32_t bits, bool localDetailToo,
                                       const QLocale& locale) {
    return vm::tonemap::TonemapCommandLine(
        {source, output, conversionToneSettings(s, method, localDetailToo), bits, s.isPano, method}, locale);
}

namespace {
// The tone-mapping program's codes for a source it could not read and for
// a result it refused to replace.
constexpr int32_t kToneSourceUnreadable = -1;
constexpr int32_t kToneResultWriteProtected = -8;
}  // namespace

QStringList tonemapFailureLines(const vm::platform::ProgramResult& run, const ToneSource& source,
                                const QString& output) {
    const QString& name = source.name;
    QString line, notWritten;
    if (!run.started) {
        line = kFehlerPrefix + QStringLiteral("Tone Mapping Programm konnte nicht gestartet werden.");
    } else {
        const int32_t code = programResultCode(run);
        // Success, meaning any result code above 0, yields no lines at all.
        if (code > 0) return {};
        // Only the program's own result line says unreadable; a program that
        // ended without one gives the same number.
        if (programResultCode(run, 0) == kToneSourceUnreadable) return {unreadableToneSource(source)};
        // Codes -4, -2 and -3 get their own English lines. Every other code, 0 included, gets the
        // German line with its number.
        if (code == -4)
            line = kErrorPrefix + QStringLiteral("Not enough memory for Tone Mapping file: ") + name;
        else if (code == -2)
            line = kErrorPrefix + QStringLiteral("Bit-depth different from 16 - Can not tone map tiff file");
        else if (code == -3)
            line = kErrorPrefix +
                   QStringLiteral("Inconsistent values calculated - Can not perform final tone mapping");
        else
            line = kFehlerPrefix + QStringLiteral("Tone Mapping konnte nicht fortfahren. - Fehlermeldung ") +
                   QString::number(code);
        // A result not written comes with the program's error number; a
        // protected one it refused needs none.
        if (code == kResultNotWritten) notWritten = notWrittenLine(output, programWriteError(run));
        // EACCES gives the cause text of a permission refusal for the protected result.
        if (code == kToneResultWriteProtected) notWritten = notWrittenLine(output, EACCES);
    }
    QStringList lines{line};
    if (!notWritten.isEmpty()) lines << notWritten;
    // The closing line naming the source ends every failure list except the unreadable one, which
    // returned earlier.
    return lines << kFehlerPrefix + QStringLiteral("Tone Mapping schlug fehl wegen ") + name;
}

int programsAtOnce(int jobs) {
    // One program per core, but never more than jobs and never fewer than 1. For example, 8 cores
    // with 3 jobs give 3, and 0 jobs give 1.
    return std::clamp(QThread::idealThreadCount(), 1, std::max(1, jobs));
}

}  // namespace vm::batch
