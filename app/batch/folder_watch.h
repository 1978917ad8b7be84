#pragma once
// A chosen folder followed by the folder follower (folder_follower.h):
// whether its path still leads to it (a folder above it moved, a volume
// unmounted, a link turned elsewhere) or to it come back, and, where asked,
// the names of its files as they come and go.
// The work follows the number of changes, not the time they take: each
// arriving name is looked at once; the whole folder is read only when the
// path leads to the folder anew or the kernel lost count of its changes.
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "folder_follower.h"

namespace vm::batch {

// Where a folder lies and which folder it is: its path with every link
// resolved, the top of the volume it lies on, and its identity. A path
// that leads anywhere else (an empty mount point once its volume has gone,
// a link turned to another folder) has another place; a folder that stands
// in its place (one mounted over a folder above it) is another folder at
// the same place, as is one made anew where it was.
struct FolderPlace {
    QString resolved;
    QString volumeTop;
    FolderIdentity id;
    bool samePlace(const FolderPlace& other) const {
        return resolved == other.resolved && volumeTop == other.volumeTop;
    }
    bool operator==(const FolderPlace& other) const { return samePlace(other) && id == other.id; }
};

// The place the path leads to; none when it leads to no folder.
std::optional<FolderPlace> folderPlace(const QString& path);

// The names of a folder's readable files that have one of the extensions
// (lower case, no dots; in any case in the folder), sorted as sortFileNames
// does; none without extensions.
QStringList filesWithExtensions(const QString& folder, const QStringList& extensions);
// By name without regard to case, as the file lists show names.
void sortFileNames(QStringList& names);
bool fileNameBefore(const QString& a, const QString& b);

// What changed since the changes were last taken: whether the folder is
// there and where it lies (a folder come back is another folder than the
// one that went), and each name whose presence changed with its presence
// now.
struct FolderChanges {
    std::optional<bool> there;  // none: not looked at since
    std::optional<FolderPlace> place;  // with there
    QHash<QString, bool> names;
};

class FolderWatch {
public:
    // changed is called on this thread when changes wait to be taken (once
    // until they are taken).
    explicit FolderWatch(std::function<void()> changed);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Follows folder, which is at place (or, with none, at the first place
    // the path leads to a folder). With extensions, the files with those
    // extensions are followed too, from listed (what the caller already
    // shows; a folder not there shows none). Changes waiting for an
    // earlier folder are dropped.
    void follow(const QString& folder, std::optional<FolderPlace> place, const QStringList& extensions,
                const QStringList& listed);
    // Follows nothing: every watch is gone when it returns.
    void stop();
    FolderChanges take();
    // Returns once the follower has taken in every change the kernel
    // reported until now: the next take() has what they changed.
    void catchUp();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<class FolderWatchDoor> door_;
    class Part;
    std::shared_ptr<FolderFollower> follower_;  // while it follows a folder
    std::unique_ptr<Part> part_;
};

}  // namespace vm::batch
