#pragma once
// Large-file tone mapping through the outside program velumetric_tonemap:
// the preview size of a Radiance file, the program's command line built
// from one method's ToneSettings, where the program is found, its result
// code and the message each code gives.
#include <QLocale>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "platform/programs.h"
#include "tone_parameters.h"

namespace vm::tonemap {

inline constexpr int32_t kLargeFilePreviewSide = 1024;

// The long side at most 1024 pixels and never above the image's; the other
// keeps the proportion (halves to even). Empty for an empty image.
QSize largeFilePreviewSize(int32_t width, int32_t height);

struct TonemapJob {
    QString sourceFile;
    QString destFile;
    ToneSettings settings{};
    int32_t bits = 8;
    int32_t pano = 0;
    int32_t method = kLocalDetail;
};

// The fields after the program: source, destination and the 18 numbers.
QStringList TonemapCommandLine(const TonemapJob& job, const QLocale& locale = QLocale());

// The program beside the application, in the build tree, or on the path
// (ProgramLayout).
QString tonemapProgramPath();

// The program's full result code: its last "result N" line; 0 when it could
// not be started or printed none.
int32_t tonemapResultCode(const vm::platform::ProgramResult& r);

struct ExitMessage {
    QString text;  // empty: no message
    bool success = false;
};
// The message of the program's result code; a result it could not write is
// explained by the error number it gave (programWriteError; 0 for none).
ExitMessage tonemapExitMessage(int32_t code, int32_t method, const QString& destFile, int writeError);

}  // namespace vm::tonemap
