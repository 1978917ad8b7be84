/*
 * Prepares and interprets a run of the outside program velumetric_tonemap. The functions give the
 * preview size of a large file, turn a job's settings into the program's argument list, and find
 * where the program is installed. They also read its result code and turn that code into the
 * message shown. No state is shared; each function stands alone.
 */
#include "large_file.h"


#include "frame/helpers.h"
#include "frame/program_layout.h"
#include "frame/write_failures.h"
#include "tone_settings_file.h"

namespace vm::tonemap {

namespace {
constexpr int32_t kTiffDepthRefused = -2;
constexpr int32_t kInconsistent = -3;
constexpr int32_t kMemory = -4;
constexpr int32_t kNotWritten = -6;      // the result refused or its write failed
constexpr int32_t kWriteProtected = -8;  // a protected result left as it is
const QString kProgramName = QStringLiteral("velumetric_tonemap");

// Rounds the value to float precision and prints up to 7 significant digits with the locale's
// decimal sign. Group separators are removed so that, say, 1234.5 stays one argument.
QString single(double v, const QLocale& locale) {
    QString text = locale.toString(static_cast<double>(static_cast<float>(v)), 'g', 7);
    text.remove(locale.groupSeparator());
    return text;
}
}  // namespace

// Example: 4000 by 3000 gives 1024 by 768. A very thin image keeps at least one pixel on its short
// side.
QSize largeFilePreviewSize(int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return {};
    if (w > h) {
        const int32_t pw = std::min(w, kLargeFilePreviewSide);
        return {pw, std::max(1, Module2::RoundEven(double(h) / w * pw))};
    }
    const int32_t ph = std::min(h, kLargeFilePreviewSide);
    return {std::max(1, Module2::RoundEven(double(w) / h * ph)), ph};
}

QStringList TonemapCommandLine(const TonemapJob& job, const QLocale& locale) {
    const ToneSettings& s = job.settings;
    auto integer = [](int32_t v) { return QString::number(v); };
    // The argument order is fixed by the program. Some fields are transformed: s[5] becomes 2 -
    // s[5], s[3] and s[4] are divided by 100, and s[7] and s[8] go through their converters.
    return {job.sourceFile,
            job.destFile,
            integer(s[0]),
            integer(2 - s[5]),
            integer(s[6]),
            single(MicroSmoothingFactor(s[7]), locale),
            integer(s[2]),
            single(s[3] / 100.0f, locale),
            single(s[4] / 100.0f, locale),
            single(GammaFromSlider(s[8]), locale),
            integer(s[1]),
            integer(s[12]),
            integer(s[13]),
            integer(s[14]),
            integer(s[9]),
            integer(s[10]),
            integer(s[11]),
            integer(job.bits),
            integer(job.pano),
            integer(job.method)};
}

QString tonemapProgramPath() {
    return ProgramLayout::HelperProgram(kProgramName);
}

int32_t tonemapResultCode(const vm::platform::ProgramResult& r) {
    return vm::platform::programResultCode(r, 0);
}

ExitMessage tonemapExitMessage(int32_t code, int32_t method, const QString& destFile, int writeError) {
    const QString crlf = QStringLiteral("\r\n");
    if (code > 0) {
        // Any positive code is success; for an unknown method it carries no text.
        if (method != kLocalDetail && method != kGlobalTone) return {{}, true};
        return {methodCaption(method) + QStringLiteral(" successfully completed.") + crlf +
                    QStringLiteral("Result saved as:") + crlf + destFile,
                true};
    }
    if (code == kMemory) return {QStringLiteral("Error: Insufficient memory")};
    // This refusal gives neither a message nor success.
    if (code == kTiffDepthRefused) return {};
    if (code == kInconsistent)
        return {QStringLiteral("Error: Inconsistent values calculated - Can not perform final tone mapping")};
    const QString failure =
        QStringLiteral("Error returned by Tone Mapping - Error code: ") + QString::number(code);
    // The program could not write the result: why, as a save would say it
    // (what stands in the file's place, a read-only disk, a full one, a
    // protected file).
    if (code == kNotWritten || code == kWriteProtected)
        return {vm::saveFailureText(failure, destFile, writeError)};
    return {failure};
}

}  // namespace vm::tonemap
