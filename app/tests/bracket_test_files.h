#pragma once
// A bracket the tests photograph: a scene of known radiance, recorded by a
// camera with a gamma 2.2 response at several exposure times into JPEGs.
#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <vector>

#include "fixture_files.h"
#include "Velumetric25Lib.h"
#include "Velumetric_jpg.h"

namespace brackettest {

// Scene radiance of pixel (x, y) in channel c (red, green, blue): five stops
// across the width, a little structure down the height.
inline double sceneRadiance(int x, int y, int c, int w) {
    const double stops = 5.0 * x / (w - 1);
    return std::pow(2.0, stops) * (1.0 + 0.1 * ((y / 4) % 3)) * (1.0 - 0.15 * c);
}

// What a camera with a gamma 2.2 response records for exposure time t.
inline uint8_t cameraValue(double radiance, double t) {
    const double v = std::min(1.0, radiance * t);
    return uint8_t(std::lround(255.0 * std::pow(v, 1.0 / 2.2)));
}

// EXIF data of an exposure of 1/d s at f/8, ISO 100.
inline std::array<int32_t, VM_EXIF_SLOTS> exposureExif(int timeDenominator) {
    std::array<int32_t, VM_EXIF_SLOTS> exif{};
    exif[VM_EXIF_EXPTIME_NUM] = 1;
    exif[VM_EXIF_EXPTIME_DEN] = timeDenominator;
    exif[VM_EXIF_FNUMBER_NUM] = 8;
    exif[VM_EXIF_FNUMBER_DEN] = 1;
    exif[VM_EXIF_ISO] = 100;
    return exif;
}

struct BracketFile {
    QString name;
    int timeDenominator;  // exposure time 1 / d seconds
};

// Writes one JPEG per exposure with its exposure time in the EXIF data
// (files with withExif false carry no EXIF data, but are exposed the same).
inline QStringList writeBracket(const QString& folder, const QList<BracketFile>& files, int w, int h,
                                const std::function<double(int, int, int)>& radiance = {},
                                bool withExif = true) {
    QStringList paths;
    std::vector<uint8_t> pixels(size_t(w) * h * 3);
    for (const BracketFile& f : files) {
        const double t = 1.0 / f.timeDenominator;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    pixels[(size_t(y) * w + x) * 3 + c] =
                        cameraValue(radiance ? radiance(x, y, c) : sceneRadiance(x, y, c, w), t);
        int32_t info[VM_INFO_SLOTS] = {w, h, 3, 8, 72, 72, 0};
        const std::array<int32_t, VM_EXIF_SLOTS> exif = exposureExif(f.timeDenominator);
        const QString path = folder + u'/' + f.name;
        if (VMwritejpg(path.toLocal8Bit().constData(), 100, info, w * 3, nullptr,
                       withExif ? exif.data() : nullptr, pixels.data()) != 1)
            vmtest::failedToWrite(path, errno);
        paths << path;
    }
    return paths;
}

// The exposure rows the bracket loader makes of those files.
inline std::vector<float> exposureRows(const QList<BracketFile>& files) {
    std::vector<float> rows;
    for (const BracketFile& f : files)
        rows.insert(rows.end(), {1.0f, float(f.timeDenominator), 8, 1, 0, 100, 0});
    return rows;
}

inline const QList<BracketFile> kThreeStops = {
    {"IMG_0001.jpg", 64}, {"IMG_0002.jpg", 16}, {"IMG_0003.jpg", 4}};

}  // namespace brackettest
