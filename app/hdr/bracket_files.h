#pragma once
// What the Generate HDR dialogs and the merge share about a bracket's
// source files: how a file is classified, the RAW converter's probe, and
// the grey point its conversions take.
#include <QString>
#include <array>
#include <cstdint>

#include "Velumetric25Lib.h"
#include "Velumetric25Lib2.h"

namespace vm::hdr {

using ProbeRecord = std::array<int32_t, VM_INFO_SLOTS>;
using RawOptions = std::array<float, 13>;

// get_raw_info with the options every bracket reader passes (element 0 = 1).
int32_t probeRaw(const QString& path, RawOptions& options, ProbeRecord& probe);

// FileTypeCode of a source: a TIFF that the RAW converter takes as a RAW
// file counts as code 20 while TifAsRawFlag is 1. The probe and options
// keep what the RAW probe wrote.
int16_t bracketFileType(const QString& path, RawOptions& options, ProbeRecord& probe);

// A grey point picked in the RAW preview travels as five members of the
// preview, the options dialogs, the batch settings, the HDR window and the
// merge's inputs: the picked red, green and blue (0 = none) and the red and
// blue multipliers of the rendering it was picked from.

// A grey point on its own, as a dialog hands the one in force to the preview.
struct GreyPoint {
    int32_t userR = 0, userG = 0, userB = 0;
    int32_t prevMulR = 0, prevMulB = 0;
};

// True when the holder has a grey point.
template <class GreyPointHolder>
bool hasGreyPoint(const GreyPointHolder& holder) {
    return holder.userR > 0 && holder.userG > 0 && holder.userB > 0;
}

// The grey point and its multipliers from one holder to another.
template <class From, class To>
void copyGreyPoint(const From& from, To& to) {
    to.userR = from.userR;
    to.userG = from.userG;
    to.userB = from.userB;
    to.prevMulR = from.prevMulR;
    to.prevMulB = from.prevMulB;
}

// The holder's grey point and its multipliers on their own.
template <class GreyPointHolder>
GreyPoint greyPointOf(const GreyPointHolder& holder) {
    GreyPoint g;
    copyGreyPoint(holder, g);
    return g;
}

// The grey point and its multipliers into the converter's record.
template <class GreyPointHolder>
void putGreyPoint(const GreyPointHolder& from, ProbeRecord& record) {
    record[VM_RAW_GREY_RED] = from.userR;
    record[VM_RAW_GREY_GREEN] = from.userG;
    record[VM_RAW_GREY_BLUE] = from.userB;
    record[VM_RAW_MUL_RED] = from.prevMulR;
    record[VM_RAW_MUL_BLUE] = from.prevMulB;
}

// The path as the C libraries take it.
QByteArray nativePath(const QString& path);

}  // namespace vm::hdr
