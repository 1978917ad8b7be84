// What a failed save says stands in the file's place, for each of the save
// targets that are no regular file (odd_targets.h).
#pragma once

#include <QString>

#include "odd_targets.h"

namespace vmtest {

inline QString inTheWay(const OddTargetCase& c) {
    struct Words {
        const char* alone;
        const char* afterLink;
    };
    static const Words words[] = {
        {"eine Pipe (FIFO)", "eine Pipe (FIFO)"},                            // OddKind::Fifo
        {"ein Socket", "einen Socket"},                                      // OddKind::Socket
        {"ein zeichenorientiertes Gerät", "ein zeichenorientiertes Gerät"},  // CharacterDevice
        {"ein blockorientiertes Gerät", "ein blockorientiertes Gerät"},      // BlockDevice
        {"ein Ordner", "einen Ordner"},                                      // Folder
    };
    const Words& w = words[int(c.kind)];
    return c.link ? QStringLiteral("ein Verweis gleichen Namens auf ") + QString::fromUtf8(w.afterLink) +
                        QStringLiteral(" ist im Weg")
                  : QString::fromUtf8(w.alone) + QStringLiteral(" gleichen Namens ist im Weg");
}

}  // namespace vmtest
