#pragma once
// The colour profiles the desktop assigns to the displays, display by
// display from number 0, as the profile lookup walks them.
#include <QByteArray>
#include <QList>

#include "service.h"

namespace vm::platform {

struct DisplayProfile {
    bool usable = false;  // false: the display gives no profile (skipped)
    QByteArray path;      // the profile file's path, local 8-bit bytes
};

class DisplayProfiles : public Replaceable<DisplayProfiles> {
public:
    virtual ~DisplayProfiles() = default;
    virtual QList<DisplayProfile> displays() = 0;
    static DisplayProfiles& platformDefault();
};

// Asks the colour daemon (colord, on the system bus) for the profile of each
// display device; no daemon, no displays.
class ColordDisplayProfiles : public DisplayProfiles {
public:
    QList<DisplayProfile> displays() override;
};

}  // namespace vm::platform
