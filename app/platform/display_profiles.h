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

// The profile the X11 root window carries in its _ICC_PROFILE property (set
// by the desktop's colour tools); empty when there is none or the program
// does not run on X11.
QByteArray x11RootWindowProfile();

// Keeps profile bytes in a per-user file (rewritten only when they change)
// and returns its path as local 8-bit bytes; empty when it cannot be written.
QByteArray storedProfilePath(const QByteArray& profile);

// The desktop's answer: colord's displays; when colord gives no profile, the
// X11 root window's profile as the one display.
class DesktopDisplayProfiles : public ColordDisplayProfiles {
public:
    QList<DisplayProfile> displays() override;
};

}  // namespace vm::platform
