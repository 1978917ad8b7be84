// The HDR merge of a bracket set, the HDR file, and its tone mapping with
// Local Detail and Global Tone through the tone-mapping engine.
#include <QFile>
#include <cmath>

#include "Velumetric25Lib3.h"
#include "batch_set.h"
#include "file_failures.h"
#include "frame/helpers.h"
#include "hdr/bracket_files.h"
#include "vmexr.h"

namespace vm::batch {

using vm::hdr::nativePath;

namespace {

// The format code passed to tonemap and tms. It is picked from the same openExr choice that gave
// the HDR file its extension in mergeAndSave.
constexpr int32_t kRadianceCode = 100, kOpenExrCode = 101;

// A set "has EXIF" when every image has an exposure time and no image
// shares time, f-number and ISO with the one before it.
bool usableExif(const BatchSetInfo& info) {
    // If any image lacks exposure data, the set is rejected at once. The loop below compares only
    // neighbours, so identical images that are not adjacent still pass: rows A, B, A with K = 3
    // count as usable.
    if (info.exifCount != info.K()) return false;
    static constexpr int kCompared[] = {VM_ROW_EXPTIME_NUM, VM_ROW_EXPTIME_DEN, VM_ROW_FNUMBER_NUM,
                                        VM_ROW_FNUMBER_DEN, VM_ROW_ISO};
    // Starting at 1 compares each image with the one before it. A one-image set has no pairs, so
    // it passes whenever its exposure is present.
    for (int i = 1; i < info.K(); ++i) {
        bool same = true;
        for (int s : kCompared)
            same = same &&
                   info.rows[size_t(i) * VM_ROW_SLOTS + s] == info.rows[size_t(i - 1) * VM_ROW_SLOTS + s];
        // A single identical neighbour pair rejects the whole set's EXIF, which sends
        // exposureFactors to estimation.
        if (same) return false;
    }
    return true;
}

// The exposure factors of the set, in the first K values of its rows.
void exposureFactors(SetContext& set, const SetImages& images) {
    BatchSetInfo& info = set.info;
    // With usable EXIF, get_ev derives the factors in place from the rows themselves, and no
    // notice is logged.
    if (usableExif(info)) {
        get_ev(info.K(), info.rows.data());
        return;
    }
    // The estimation notice is logged only when valEVSpacing is zero. With a nonzero spacing,
    // guess_ev still estimates, but silently.
    if (set.settings.valEVSpacing == 0.0f)
        set.log().appendAndPump(kHinweisPrefix + QStringLiteral("Keine Exif Daten im Quellbild gefunden - "
                                                                "Belichtungswerte werden geschätzt."));
    // One zeroed slot per image plus one. moy_images fills it from the stack and guess_ev reads
    // it.
    std::vector<int32_t> brightness(size_t(info.K()) + 1, 0);
    awaitPumping([&] {
        return moy_images(info.K(), images.width, images.height, images.rowLength, info.channels, info.bits,
                          images.stack.get(), brightness.data());
    });
    // guess_ev writes the estimates into the rows, so either branch leaves the factors in the
    // first K row values.
    guess_ev(0, info.K(), set.settings.valEVSpacing, brightness.data(), info.rows.data());
}

// Merges the stack into an RgbeImage and writes it; the HDR path, or empty
// when there is no HDR file to tone-map.
QString mergeAndSave(SetContext& set, SetImages& images) {
    BatchSetInfo& info = set.info;
    const BatchSettings& st = set.settings;
    // The factors must be in info.rows before they are copied into factors further down.
    exposureFactors(set, images);
    set.log().appendAndPump(kStepPrefix + QStringLiteral("Erzeuge HDR-Bild aus ") + info.pictures() +
                            QStringLiteral(", beginnend mit ") + info.entries[0]);

    // One entry per possible sample value: 65536 for 16-bit sets, otherwise 256. For a profile
    // gamma, only curve[0] carries a value.
    std::vector<float> curve(info.bits == 16 ? 65536 : 256, 0.0f);
    int32_t curveType = 0;
    // A RAW set is never linear, whatever the setting says for other sets,
    // and its profile does not describe the converter's encoding (a pure
    // 1/2.2 power in every colour space): RAW sets keep the default gamma,
    // as the HDR window's merge does.
    if (st.isLinear && !info.isRaw()) curveType = 2;
    // A readable tone curve in the profile overrides the linear setting. For a non-RAW set with
    // isLinear on and trc_from_profile returning above zero, curveType ends as 1, not 2, with the
    // gamma in curve[0].
    float gamma = 0.0f;
    if (!info.isRaw() && info.iccLength > 0 &&
        trc_from_profile(info.icc.data(), info.iccLength, &gamma) > 0) {
        curve[0] = gamma;
        curveType = 1;
    }
    // Four bytes per pixel plus one leading byte. For example, 6000 × 4000 gives 96,000,001 bytes.
    const size_t rgbeBytes = size_t(images.width) * images.height * 4 + 1;
    const vm::UncheckedBytes rgbe = vm::uncleared(rgbeBytes);  // the merge writes it whole
    rgbe[0] = 0;
    // Ghost selection types above 10 reach the merge in byte 0 as the type minus 10, so 13 gives
    // 3. Otherwise byte 0 stays 0.
    if (st.ghostSelectionType > 10) rgbe[0] = uint8_t(st.ghostSelectionType - 10);
    std::array<float, VM_STATS_SLOTS> stats{};
    std::vector<float> factors(info.rows.begin(), info.rows.begin() + info.K());
    // needGhostRemoval chooses hdr_unghost, which also takes the ghost selection type. Both calls
    // fill the same rgbe buffer and stats.
    const int32_t merged = awaitPumping([&] {
        if (st.needGhostRemoval)
            return hdr_unghost(1, st.ghostSelectionType, info.K(), images.width, images.height, info.channels,
                               info.bits, curveType, curve.data(), 1.0f, factors.data(), images.stack.get(),
                               stats.data(), rgbe.get());
        return calc_hdr(1, info.K(), images.width, images.height, info.channels, info.bits, curveType,
                        curve.data(), 1.0f, factors.data(), images.stack.get(), stats.data(), rgbe.get());
    });
    // The stack is not needed any more: free it before the writer and the
    // tone mapping, which need their own memory.
    images.stack.reset();
    // The result buffer goes too; the blends have already saved from it.
    images.result.reset();
    // A zero or negative code from either merge fails the set. The empty return makes
    // MergeAndToneMapSet log the skipped tone mappings.
    if (merged <= 0) {
        set.failed(kErrorPrefix + QStringLiteral("HDR-Bild konnte nicht erzeugt werden (Fehlercode ") +
                   QString::number(merged) + QStringLiteral(")."));
        return QString();
    }
    // openExr picks both the extension and the writer. The OpenEXR writer gets three channels; the
    // Radiance writer gets the set's EXIF.
    const bool exr = set.choices.openExr;
    const QString path =
        set.resultPath(ResultKind::Hdr, exr ? QStringLiteral(".exr") : QStringLiteral(".hdr"));
    const QByteArray p = nativePath(path);
    const Written written = awaitPumping([&] {
        return keepWriteError([&] {
            if (exr) return vmexr_save(p.constData(), images.width, images.height, 3, rgbe.get());
            return vm_io_rgbe_write(p.constData(), images.width, images.height, info.exif.data(), 0,
                                    rgbe.get());
        });
    });
    // A file that was not written returns empty, so no tone mapping is tried on a missing file.
    if (written.code <= 0) {
        set.failed(notWrittenLine(path, written.error));
        return QString();
    }
    set.wrote();
    return path;
}

// The tone mappings a set without its HDR image cannot have.
void logToneMappingsSkipped(SetContext& set) {
    const BatchChoices& ch = set.choices;
    // With neither method chosen, nothing was skipped and nothing is logged.
    if (!ch.localDetail && !ch.globalTone) return;
    // Wording for both methods, or for the single one chosen.
    const QString steps = ch.localDetail && ch.globalTone
                              ? QStringLiteral("Local Detail und Global Tone wurden")
                          : ch.localDetail ? QStringLiteral("Local Detail wurde")
                                           : QStringLiteral("Global Tone wurde");
    set.log().appendAndPump(kFehlerPrefix + QStringLiteral("Kein HDR-Bild - ") + steps +
                            QStringLiteral(" für Belichtungsreihe # ") + QString::number(set.info.N) +
                            QStringLiteral(" übersprungen."));
}

// The settings beside the results; a file that cannot be written says so.
void saveSettingsFile(SetContext& set, ResultKind method, const std::array<int32_t, 16>& tone) {
    const QString path = SettingsFileName(set.job.destination, method);
    // 1 for Local Detail and 2 for Global Tone, the same method numbers copyMethodMembers uses.
    const int32_t code = method == ResultKind::LocalDetail ? 1 : 2;
    const Written w =
        keepWriteError([&] { return write_xmp(nativePath(path).constData(), code, tone.data()); });
    // A failed settings file marks the set failed, but the tone-mapped image already written
    // stays.
    if (w.code <= 0) set.failed(notWrittenLine(path, w.error));
}

}  // namespace

void MergeAndToneMapSet(SetContext& set, SetImages& images) {
    // StackForMerge may re-read the files; when it returns false, it has already logged its own
    // line.
    if (!set.choices.generateHdr || set.host.runState().StopRequested) return;
    if (!StackForMerge(set, images)) return;
    const QString hdrPath = mergeAndSave(set, images);
    // An empty path means the merge or its writer failed, and that failure is already logged.
    if (hdrPath.isEmpty()) {
        logToneMappingsSkipped(set);
        return;
    }

    BatchSetInfo& info = set.info;
    const BatchSettings& st = set.settings;
    const BatchChoices& ch = set.choices;
    const QByteArray hdr = nativePath(hdrPath);
    const int32_t format = ch.openExr ? kOpenExrCode : kRadianceCode;
    // Null when the set has no embedded profile.
    const uint8_t* icc = info.iccLength > 0 ? info.icc.data() : nullptr;
    // One array serves both methods. putGlobalTone writes only slots 0–4, 12 and 13, so after
    // Local Detail the other slots still hold Local Detail values during Global Tone.
    std::array<int32_t, 16> tone{};
    // Cleared by a pending stop before a method or by a failed method. Only a true value lets
    // removeHdr delete the HDR file.
    bool allToneMapped = true;

    if (ch.localDetail) {
        if (set.host.runState().StopRequested) {
            allToneMapped = false;
        } else {
            set.log().appendAndPump(kStepPrefix + QStringLiteral("Wende Local Detail auf HDR-Bild an..."));
            const QString out = set.resultPath(ResultKind::LocalDetail, info.extension);
            const QByteArray o = nativePath(out);
            putLocalDetail(st, tone);
            const auto [x, y] = writerResolution(info.xRes, info.yRes, false);
            // Profile length first, then the writer resolution; the last slot stays zero.
            const std::array<int32_t, 4> resolution{info.iccLength, x, y, 0};
            const Written r = awaitPumping([&] {
                return keepWriteError([&] {
                    return tonemap(hdr.constData(), format, tone.data(), st.ldrBits, st.isPano,
                                   ch.jpegQuality, resolution.data(), info.exif.data(), icc, o.constData());
                });
            });
            if (r.code > 0) {
                set.wrote();
                // The settings file is written only for set 1, so a batch writes it at most once
                // per method.
                if (st.saveSettings && info.N == 1) saveSettingsFile(set, ResultKind::LocalDetail, tone);
            } else {
                allToneMapped = false;
                // Codes -4 and -3 get their own lines, and any other non-positive code gets the
                // general one. kResultNotWritten also logs the path line.
                set.failed(
                    r.code == -4 ? QStringLiteral("## Fehler: Nicht genug Speicher frei fürs Tone Mapping.")
                    : r.code == -3 ? kErrorPrefix + QStringLiteral("Inconsistent values calculated - Can not "
                                                                   "perform final tone mapping")
                                   : QStringLiteral("## Fehler: Local Detail konnte nicht fortfahren."));
                if (r.code == kResultNotWritten) set.log().appendAndPump(notWrittenLine(out, r.error));
            }
        }
    }
    if (ch.globalTone) {
        if (set.host.runState().StopRequested) {
            allToneMapped = false;
        } else {
            set.log().appendAndPump(kStepPrefix + QStringLiteral("Wende Global Tone auf HDR-Bild an..."));
            const QString out = set.resultPath(ResultKind::GlobalTone, info.extension);
            const QByteArray o = nativePath(out);
            const auto [x, y] = writerResolution(info.xRes, info.yRes, true);
            const std::array<int32_t, 4> resolution{info.iccLength, x, y, 0};
            putGlobalTone(st, tone);
            // Maps valContrast linearly: -10 gives 1.0, 0 gives 0.5 and 10 gives 0.0.
            const float contrast = 1.0f - (float(st.valContrast) + 10.0f) / 20.0f;
            const Written r = awaitPumping([&] {
                return keepWriteError([&] {
                    return tms(hdr.constData(), format, contrast, float(st.valCompression),
                               float(st.valBrightness), st.valWP2, st.valBP2, st.valColorTemp2, st.valSatHL2,
                               st.ldrBits, ch.jpegQuality, resolution.data(), info.exif.data(), tone.data(),
                               icc, o.constData());
                });
            });
            if (r.code > 0) {
                set.wrote();
                if (st.saveSettings && info.N == 1) saveSettingsFile(set, ResultKind::GlobalTone, tone);
            } else {
                allToneMapped = false;
                set.failed(QStringLiteral("## Fehler: Global Tone konnte nicht fortfahren."));
                if (r.code == kResultNotWritten) set.log().appendAndPump(notWrittenLine(out, r.error));
            }
        }
    }
    // With removeHdr on but no tone mapping chosen, the file is also kept and the warning is
    // logged.
    if (ch.removeHdr) {
        // The HDR file is the set's only result until every tone mapping is done.
        if (allToneMapped && (ch.localDetail || ch.globalTone))
            vm_deletef(hdr.constData());
        else
            set.log().appendAndPump(kWarnungPrefix +
                                    QStringLiteral("HDR-Bild wird nicht entfernt, weil das Tone "
                                                   "Mapping nicht ausgeführt wurde: ") +
                                    Module2::FileNameOf(hdrPath));
    }
    set.stopRequested();
}

}  // namespace vm::batch
