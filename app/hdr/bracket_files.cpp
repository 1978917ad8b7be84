/*
 * Wraps the RAW converter's probe and classifies a bracket source, letting that probe decide
 * whether a TIFF counts as RAW.
 */
#include "bracket_files.h"

#include "Velumetric25Lib2.h"
#include "frame/helpers.h"
#include "frame/program_settings.h"

namespace vm::hdr {

QByteArray nativePath(const QString& path) {
    return path.toLocal8Bit();
}

int32_t probeRaw(const QString& path, RawOptions& options, ProbeRecord& probe) {
    options[0] = 1.0f;
    return get_raw_info(nativePath(path).constData(), options.data(), probe.data());
}

int16_t bracketFileType(const QString& path, RawOptions& options, ProbeRecord& probe) {
    // The probe fills the caller's options and record, which keep what it wrote.
    return Module2::ClassifyImageFile(path, Module1::TifAsRawFlag, [&](const QString& p) {
        probeRaw(p, options, probe);
        return probe[VM_INFO_RAW_MARKER];
    });
}

}  // namespace vm::hdr
