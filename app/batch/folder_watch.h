#pragma once
// A chosen folder followed from a thread of its own: whether its path still
// leads to it (a folder above it moved, a volume unmounted, a link turned
// elsewhere), and, where asked, the names of its files as they come and go.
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

namespace vm::batch {

// Where a folder lies and which folder it is: its path with every link
// resolved, the top of the volume it lies on, and its device and inode. A
// path that leads anywhere else (an empty mount point once its volume has
// gone, a link turned to another folder) has another place; a folder that
// stands in its place (one mounted over a folder above it) is another
// folder at the same place, as is one made anew where it was.
struct FolderPlace {
    QString resolved;
    QString volumeTop;
    quint64 device = 0;
    quint64 inode = 0;
    quint64 mount = 0;           // the mount's number, 0 where the system does not tell it
    bool deviceMounted = false;  // a volume of the mount table (not a part of one, as a btrfs subvolume)
    bool samePlace(const FolderPlace& other) const {
        return resolved == other.resolved && volumeTop == other.volumeTop;
    }
    bool operator==(const FolderPlace& other) const {
        return samePlace(other) && device == other.device && inode == other.inode;
    }
};

// The place the path leads to; none when it leads to no folder.
std::optional<FolderPlace> folderPlace(const QString& path);
// One entry of this process's mount table: its mount's number (a volume
// mounted again, or another mounted over one, has another), its device as
// "major:minor", and its mount point.
struct Mount {
    std::string id, device, point;
};
std::vector<Mount> mountTable();
// Whether the mount table holds a volume of the device.
bool deviceMounted(quint64 device);

// The names of a folder's readable files that have one of the extensions
// (lower case, no dots; in any case in the folder), sorted as sortFileNames
// does; none without extensions.
QStringList filesWithExtensions(const QString& folder, const QStringList& extensions);
// By name without regard to case, as the file lists show names.
void sortFileNames(QStringList& names);
bool fileNameBefore(const QString& a, const QString& b);

// What changed since the changes were last taken: whether the folder is
// there, and each name whose presence changed with its presence now.
struct FolderChanges {
    std::optional<bool> there;  // none: not looked at since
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

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<class FolderWatchDoor> door_;
    class Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace vm::batch
