#pragma once
// What the Generate HDR dialogs and the merge share about a bracket's
// source files: how a file is classified, and the RAW converter's probe.
#include <QString>
#include <array>
#include <cstdint>

#include "Velumetric25Lib.h"

namespace vm::hdr {

using ProbeRecord = std::array<int32_t, VM_INFO_SLOTS>;
using RawOptions = std::array<float, 13>;

// get_raw_info with the options every bracket reader passes (element 0 = 1).
int32_t probeRaw(const QString& path, RawOptions& options, ProbeRecord& probe);

// FileTypeCode of a source: a TIFF that the RAW converter takes as a RAW
// file counts as code 20 while TifAsRawFlag is 1. The probe and options
// keep what the RAW probe wrote.
int16_t bracketFileType(const QString& path, RawOptions& options, ProbeRecord& probe);

// The path as the C libraries take it.
QByteArray nativePath(const QString& path);

}  // namespace vm::hdr
