#pragma once
// The conversion of single files, without the window: the mode and its
// extensions from the format texts, the files a run accepts, the results
// folder's name, one RAW or 16-bit linear TIFF file to a Radiance or OpenEXR
// image, and the tone mapping of one file through the outside program (the
// check of its source, its command line and the log lines of its result).
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "batch_settings.h"
#include "platform/programs.h"

namespace vm::batch {

inline const QString kConversionFolderBase = QStringLiteral("VelumetricConversions");

// The items of the format boxes, in list order.
inline const QStringList kToHdrItems = {QStringLiteral("Radiance RGBE"), QStringLiteral("OpenEXR")};
inline const QStringList kFromHdrItems = {QStringLiteral("Radiance RGBE (.hdr)"),
                                          QStringLiteral("OpenEXR (.exr)"), QStringLiteral("16-bit TIFF")};
inline const QStringList kToLdrItems = {QStringLiteral("8-bit JPEG"), QStringLiteral("8-bit TIFF"),
                                        QStringLiteral("16-bit TIFF")};

// The file list's pattern in conversion to HDR: TIFF and camera RAW files.
inline const QString kRawAndTiffPattern = QStringLiteral(
    "*.tif;*.TIF;*.tiff;*.TIFF;*.crw;*.CRW;*.cr2;*.CR2;*.nef;*.NEF;*.raf;*.RAF;*.orf;*.ORF;*.mrw;*.MRW;*.pef;"
    "*.PEF;*.srf;*.SRF;*.sr2;*.SR2;*.arw;*.ARW;*.mos;*.MOS;*.raw;*.RAW;*.dng;*.DNG");
// The pattern of a source format text; empty for a text that is no item.
QString sourcePattern(const QString& fromHdrText);

// What a run does, taken from the mode box and the format texts.
struct ConversionMode {
    bool toHdr = false;
    QStringList extensionSet;  // tone mapping: "hdr" / "exr" / "tif", "tiff" (in any case in a name)
    QString outputExtension;   // "hdr", "exr", "jpg" or "tif"
    int32_t outputBits = 8;    // tone mapping: 16 for "16-bit TIFF"

    bool exr() const { return outputExtension == QLatin1String("exr"); }
};
ConversionMode conversionMode(bool toHdr, const QString& toHdrText, const QString& fromHdrText,
                              const QString& toLdrText);

// The list rows a run treats, in list order: the selected rows, or all when
// none is selected, whose extension is in the extension set or whose file
// type is TIFF or camera RAW.
QList<int> acceptedRows(const QStringList& entries, const QList<int>& selectedRows,
                        const QStringList& extensionSet, const QString& sourceFolder);

// ---------------------------------------------------------------- to HDR

enum class HdrOutcome { Done, Unreadable, BitDepth, NotConverted, RadianceNotSaved, OpenExrNotSaved };
struct HdrConversion {
    HdrOutcome outcome = HdrOutcome::Done;
    int32_t probe = 0;        // the probe's result (the bits per sample)
    bool notWritten = false;  // the output file could not be written
    int writeError = 0;       // the writer's error number then
};

// Converts one file: a linear 16-bit TIFF directly, a camera RAW file (Adobe
// RGB, the given white balance) through a merge of the one image. A RAW file
// without an exposure time is taken at factor 1. Touches no widget.
HdrConversion ConvertFileToHdr(const QString& source, const QString& output, bool exr, int32_t whiteBalance);
// The log lines of a failed conversion of source (name in the list) to
// output (none for Done): its own line, an unreadable source with its cause,
// and, when the output could not be written, which and why.
QStringList hdrFailureLines(const HdrConversion& c, const QString& source, const QString& name,
                            const QString& output);

// ---------------------------------------------------------------- tone mapping

// A tone-mapping source: its path, its name in the list, and the first entry
// of the run's extension set, which says what kind of file it has to be.
struct ToneSource {
    QString path;
    QString name;
    QString firstExtension;
};

// The probe of a tone-mapping source; empty when it can be tone-mapped,
// otherwise its log line.
QString checkToneSource(const ToneSource& source);

// The fields after the program for one method; the Global Tone line carries
// the Local Detail values in the fields it does not use, and the Local
// Detail micro-smoothing only when localDetailToo.
QStringList conversionTonemapArguments(const QString& source, const QString& output, const BatchSettings& s,
                                       int32_t method, int32_t bits, bool localDetailToo,
                                       const QLocale& locale = QLocale());
// The ToneSettings a successful step writes beside its results.
std::array<int32_t, 16> conversionToneSettings(const BatchSettings& s, int32_t method, bool localDetailToo);

// The lines of one run of the program: none for success (result code above
// 0); a source it could not read gets the probe's unreadable line with its
// cause; otherwise its failure line, the line of a result it could not
// write (output, and why), and the closing "schlug fehl" line.
QStringList tonemapFailureLines(const vm::platform::ProgramResult& run, const ToneSource& source,
                                const QString& output);

// How many programs run at once: one per usable core, at most jobs.
int programsAtOnce(int jobs);

}  // namespace vm::batch
