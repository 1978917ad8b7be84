#include "folder_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <mutex>

#include "frame/helpers.h"

namespace vm::batch {

std::optional<FolderPlace> folderPlace(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty()) return std::nullopt;
    const std::optional<FolderIdentity> id = folderIdentity(QFile::encodeName(resolved).constData());
    if (!id) return std::nullopt;
    // The volume's top: the highest folder above that lies on the same device.
    QString top = resolved;
    for (QString above = QFileInfo(top).path(); above != top; above = QFileInfo(top).path()) {
        struct stat info {};
        if (stat(QFile::encodeName(above).constData(), &info) != 0 || quint64(info.st_dev) != id->device)
            break;
        top = above;
    }
    return FolderPlace{resolved, top, *id};
}

bool fileNameBefore(const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

void sortFileNames(QStringList& names) {
    std::sort(names.begin(), names.end(), fileNameBefore);
}

namespace {

// A file as QDir::Files lists it: a plain file, or a link to anything but a
// folder that is there (the batch then says why it cannot read a device).
// type is the folder entry's, or DT_UNKNOWN.
bool listedAsFile(int inFolder, const char* name, unsigned char type) {
    struct stat file {};
    if (type == DT_UNKNOWN) {
        if (fstatat(inFolder, name, &file, AT_SYMLINK_NOFOLLOW) != 0) return false;
        type = S_ISLNK(file.st_mode) ? DT_LNK : S_ISREG(file.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_REG) return true;
    return type == DT_LNK && fstatat(inFolder, name, &file, 0) == 0 && !S_ISDIR(file.st_mode);
}

// Whether the list shows the file name of the folder open as inFolder:
// not hidden, one of the extensions, a readable file.
bool listed(int inFolder, const char* name, unsigned char type, const QStringList& extensions) {
    return name[0] != '.' && Module2::HasAnyExtension(QFile::decodeName(name), extensions) &&
           listedAsFile(inFolder, name, type) && faccessat(inFolder, name, R_OK, 0) == 0;
}

}  // namespace

// Read whenever the path leads to a folder anew, so every file is looked at
// in the folder itself (a path from the root costs a walk down to it for
// each file): only the names with an extension asked for, as QDir lists
// files, readable ones that are not hidden, links to files included.
QStringList filesWithExtensions(const QString& folder, const QStringList& extensions) {
    QStringList names;
    if (folder.isEmpty() || extensions.isEmpty()) return names;
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (!dir) return names;
    const int inFolder = dirfd(dir);
    while (const dirent* entry = readdir(dir))
        if (listed(inFolder, entry->d_name, entry->d_type, extensions))
            names << QFile::decodeName(entry->d_name);
    closedir(dir);
    sortFileNames(names);
    return names;
}

// What the window's thread and the follower share, under its lock.
struct FolderWatch::Shared {
    std::mutex lock;
    // The folder to follow, as the window last asked.
    struct Order {
        quint64 number = 0;
        QString folder;
        std::optional<FolderPlace> place;
        QStringList extensions;
        QStringList listed;
    } order;
    FolderChanges waiting;
    bool told = false;        // the window was told of the changes waiting
    QObject* door = nullptr;  // outlives the part
};

// Takes the follower's word on the window's thread.
class FolderWatchDoor : public QObject {
    Q_OBJECT
public:
    explicit FolderWatchDoor(std::function<void()> changed) : changed_(std::move(changed)) {}
public slots:
    void changesWaiting() { changed_(); }

private:
    std::function<void()> changed_;
};

// The folder's follower, on the follower's thread: it hears of the kernel's
// reports on the folder and the folders above it, and of the mount
// table's changes, and tells the window what they changed.
class FolderWatch::Part : public FollowerPart {
public:
    Part(std::shared_ptr<Shared> shared, FolderFollower& follower)
        : shared_(std::move(shared)), follower_(follower) {}

    void ordersWaiting() override {
        {
            const std::lock_guard<std::mutex> hold(shared_->lock);
            if (shared_->order.number == order_.number) return;
            order_ = shared_->order;
        }
        chosenEnded_ = false;
        if (chosenWatch_ >= 0 && chosenWatch_ != folderWatch_) follower_.unwatch(this, chosenWatch_);
        chosenWatch_ = -1;
        listing_ = !order_.extensions.isEmpty();
        names_ = QSet<QString>(order_.listed.begin(), order_.listed.end());
        firstLook_ = reread_ = recheck_ = true;
    }

    // Names changed in the folder, to be looked at; a reread where the
    // folder may be another by now.
    void watchReport(int watch, uint32_t mask, const char* name) override {
        if (watch == chosenWatch_ && (mask & kEnded)) {
            chosenEnded_ = reread_ = true;
            if (mask & IN_IGNORED) chosenWatch_ = -1;
        }
        if (watch == folderWatch_) {
            if (mask & kGone)
                reread_ = true;
            else if (*name)
                touched_.insert(QByteArray(name));
            if (mask & IN_IGNORED) folderWatch_ = -1;
        } else if (const auto above = aboveWatches_.find(watch); above != aboveWatches_.end()) {
            if ((mask & kGone) || above->contains(QByteArray(name))) reread_ = true;
            if (mask & IN_IGNORED) aboveWatches_.erase(above);
        }
    }
    void lostCount() override { reread_ = true; }
    // A volume came or went: the folders on the path may be others.
    void mountsChanged(const std::vector<std::string>&) override { recheck_ = true; }

    void settle(Clock::time_point) override {
        if (order_.number == 0) return;
        if (std::exchange(firstLook_, false))
            FolderFollower::pause(FollowerStep::firstLook, QFile::encodeName(order_.folder).toStdString());
        const bool reread = std::exchange(reread_, false), recheck = std::exchange(recheck_, false);
        const QSet<QByteArray> touched = std::exchange(touched_, {});
        if (reread || recheck)
            checkPlace(reread, recheck);
        else if (there_ && listing_ && !touched.isEmpty())
            lookAt(touched);
    }

private:
    // A folder's own changes, and the changes of a folder above it that
    // can move, remove or replace a folder on the path. The kernel always
    // reports an unmount and a watch it dropped.
    static constexpr uint32_t kSelf = IN_DELETE_SELF | IN_MOVE_SELF;
    static constexpr uint32_t kGone = kSelf | IN_UNMOUNT | IN_IGNORED;
    // The folder itself is no more (removed, or its volume unmounted); a
    // folder moved away is still the same folder.
    static constexpr uint32_t kEnded = IN_DELETE_SELF | IN_UNMOUNT | IN_IGNORED;
    static constexpr uint32_t kEntries = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    // A path that keeps changing while the watches are set is looked at
    // again when the kernel next reports it.
    static constexpr int kLooks = 4;

    // Where the path leads now, and the watches set for it; the list is
    // read whole where the path leads to the folder again, or where asked
    // (a volume that came or went elsewhere changes nothing in it). After a
    // mount the folders on the path may be others: they are watched anew.
    // The window hears where the folder lies whenever that changed: a
    // folder come back is another folder than the one that went.
    void checkPlace(bool reread, bool mounts) {
        const std::optional<FolderPlace> before = order_.place;
        bool there = leadsToFolder();
        if (there == there_ && !reread && !mounts && order_.place == before) return;
        // The watches first, then the look that counts: a change between
        // them is seen by one or the other.
        for (int look = 0;; ++look) {
            setWatches(there);
            const bool now = leadsToFolder();
            if (now == there || look == kLooks) break;
            there = now;
        }
        if (there == there_ && !reread && order_.place == before) return;
        QHash<QString, bool> changes;
        if (there && listing_) {
            const QStringList all = filesWithExtensions(order_.folder, order_.extensions);
            const QSet<QString> present(all.begin(), all.end());
            for (const QString& name : std::as_const(names_))
                if (!present.contains(name)) changes.insert(name, false);
            for (const QString& name : all)
                if (!names_.contains(name)) changes.insert(name, true);
            names_ = present;
        } else if (!there) {
            for (const QString& name : std::as_const(names_)) changes.insert(name, false);
            names_.clear();
        }
        there_ = there;
        publish(changes, true);
    }

    bool leadsToFolder() {
        const std::optional<FolderPlace> now = folderPlace(order_.folder);
        // Gone before its watch was set: removed, as far as the follower
        // can tell. Its volume unmounted (the kernel may tell the watch
        // late, or not at all where it was not set yet): no more.
        if ((!now && chosenWatch_ < 0) ||
            (order_.place && !(now == order_.place) && follower_.mountGone(order_.place->id.mount)))
            chosenEnded_ = true;
        // Another folder at its place on the same mount before its watch was
        // set (removed and made anew before the first look): no more. One
        // mounted over it lies on another mount.
        if (now && order_.place && chosenWatch_ < 0 && !(now == order_.place) &&
            now->samePlace(*order_.place) && now->id.mount != 0 && now->id.mount == order_.place->id.mount)
            chosenEnded_ = true;
        if (!now) return false;
        if (!order_.place || (chosenEnded_ && now->samePlace(*order_.place))) {
            // The first folder at the path is the one; once it is no more,
            // a folder at its place is it come back (made anew, its volume
            // mounted again). A folder standing over it while it still is
            // (a folder mounted over one above it) is another.
            order_.place = now;
            chosenEnded_ = false;
            if (chosenWatch_ >= 0 && chosenWatch_ != folderWatch_) follower_.unwatch(this, chosenWatch_);
            chosenWatch_ = -1;
        }
        return now == order_.place;
    }

    // Each name the kernel reported, looked at on its own.
    void lookAt(const QSet<QByteArray>& touched) {
        const int inFolder =
            open(QFile::encodeName(order_.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (inFolder < 0) {
            checkPlace(true, false);
            return;
        }
        QHash<QString, bool> changes;
        for (const QByteArray& raw : touched) {
            const QString name = QFile::decodeName(raw);
            const bool present = listed(inFolder, raw.constData(), DT_UNKNOWN, order_.extensions);
            if (present == names_.contains(name)) continue;
            if (present)
                names_.insert(name);
            else
                names_.remove(name);
            changes.insert(name, present);
        }
        close(inFolder);  // held open, it would keep an unmount from the volume
        if (!changes.isEmpty()) publish(changes, false);
    }

    // The folder followed keeps its watch wherever it goes, until it is no
    // more (removed, its volume unmounted): the kernel says so then, even
    // after the path stopped leading to it.
    void setWatches(bool there) {
        if (folderWatch_ >= 0 && folderWatch_ != chosenWatch_) follower_.unwatch(this, folderWatch_);
        for (auto w = aboveWatches_.constBegin(); w != aboveWatches_.constEnd(); ++w)
            if (w.key() != folderWatch_ && w.key() != chosenWatch_) follower_.unwatch(this, w.key());
        folderWatch_ = -1;
        aboveWatches_.clear();
        const QString folder = QDir::cleanPath(QDir(order_.folder).absolutePath());
        const std::string path = QFile::encodeName(folder).toStdString();
        if (there) {
            folderWatch_ = follower_.watch(this, path, kSelf | (listing_ ? kEntries | IN_ATTRIB : 0u));
            if (folderWatch_ >= 0) chosenWatch_ = folderWatch_;
        } else {
            // Another folder standing at the path: its going may bring the
            // chosen one back.
            const int other = follower_.watch(this, path, kSelf);
            if (other >= 0) aboveWatches_[other];
        }
        // The folders above, as the path names them and as its links resolve.
        watchAbove(folder);
        if (order_.place && order_.place->resolved != folder) watchAbove(order_.place->resolved);
    }

    // Each folder above on the path, for its own move or removal (a watch
    // of its entries would hear every file made in a busy folder such as
    // /tmp); and the entries of the folder that holds a link or a file on
    // the path or, where the path stops, of the last folder there, for the
    // name that comes next on it (a folder in the file's place).
    void watchAbove(const QString& path) {
        const QByteArray bytes = QFile::encodeName(path);
        for (qsizetype slash = bytes.indexOf('/'); slash >= 0 && slash + 1 < bytes.size();
             slash = bytes.indexOf('/', slash + 1)) {
            const QByteArray above = slash == 0 ? QByteArray("/") : bytes.left(slash);
            const qsizetype end = bytes.indexOf('/', slash + 1);
            const QByteArray next = bytes.mid(slash + 1, end < 0 ? -1 : end - slash - 1);
            struct stat below {};
            const bool missing = lstat(bytes.left(end < 0 ? bytes.size() : end).constData(), &below) != 0;
            const bool entries = missing || !S_ISDIR(below.st_mode);
            // One folder may stand in several places: each watch adds to its mask.
            const int watch = follower_.watch(this, above.toStdString(), kSelf | (entries ? kEntries : 0u));
            if (watch < 0) return;
            QSet<QByteArray>& names = aboveWatches_[watch];
            if (entries) names.insert(next);
            if (missing) return;
        }
    }

    void publish(const QHash<QString, bool>& changes, bool thereChecked) {
        {
            const std::lock_guard<std::mutex> hold(shared_->lock);
            if (shared_->order.number != order_.number) return;  // the window follows another folder by now
            FolderChanges& waiting = shared_->waiting;
            if (thereChecked) {
                waiting.there = there_;
                waiting.place = there_ ? order_.place : std::nullopt;
            }
            for (auto c = changes.constBegin(); c != changes.constEnd(); ++c)
                waiting.names.insert(c.key(), c.value());
            if (std::exchange(shared_->told, true)) return;
        }
        // A queued call of the door's slot: Qt makes its event itself, and
        // the changes go over under the lock.
        QMetaObject::invokeMethod(shared_->door, "changesWaiting", Qt::QueuedConnection);
    }

    std::shared_ptr<Shared> shared_;
    FolderFollower& follower_;
    // The part's own, on the follower's thread only.
    Shared::Order order_;
    bool listing_ = false;
    bool there_ = false;
    bool chosenEnded_ = false;  // the folder followed was removed or its volume unmounted
    bool firstLook_ = false, reread_ = false, recheck_ = false;
    QSet<QByteArray> touched_;  // names the kernel reported in the folder since the last turn
    QSet<QString> names_;  // the listed names, as the window has them once it took the changes
    int folderWatch_ = -1;  // while the path leads to the folder
    int chosenWatch_ = -1;  // the folder's own, while it is
    QHash<int, QSet<QByteArray>> aboveWatches_;  // each with the names below it on the path
};

FolderWatch::FolderWatch(std::function<void()> changed)
    : shared_(std::make_shared<Shared>()), door_(std::make_unique<FolderWatchDoor>(std::move(changed))) {
    shared_->door = door_.get();
}

FolderWatch::~FolderWatch() {
    stop();  // before the door goes, with the calls still queued for it
}

namespace {

// Texts go from one thread to the other as copies of their own, never
// shared: the list's items let go of a shared text inside Qt's widgets,
// where a thread sanitizer cannot see the hand-over.
QString ownCopy(const QString& text) {
    return QString(text.constData(), text.size());
}

QStringList ownCopies(const QStringList& texts) {
    QStringList copies;
    copies.reserve(texts.size());
    for (const QString& text : texts) copies << ownCopy(text);
    return copies;
}

std::optional<FolderPlace> ownCopy(const std::optional<FolderPlace>& place) {
    if (!place) return std::nullopt;
    return FolderPlace{ownCopy(place->resolved), ownCopy(place->volumeTop), place->id};
}

}  // namespace

void FolderWatch::follow(const QString& folder, std::optional<FolderPlace> place,
                         const QStringList& extensions, const QStringList& listed) {
    Shared::Order given{0, ownCopy(folder), ownCopy(place), ownCopies(extensions), ownCopies(listed)};
    {
        const std::lock_guard<std::mutex> hold(shared_->lock);
        Shared::Order& order = shared_->order;
        given.number = order.number + 1;
        std::swap(order, given);  // the old order goes on this thread, outside the lock
        shared_->waiting = {};
        shared_->told = false;
    }
    if (part_) {
        follower_->ordersFor(part_.get());
        return;
    }
    follower_ = FolderFollower::shared();
    part_ = std::make_unique<Part>(shared_, *follower_);
    follower_->attach(part_.get());
}

void FolderWatch::stop() {
    if (part_) {
        follower_->detach(part_.get());
        part_.reset();
        follower_.reset();
    }
    const std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->order.number += 1;  // reports for the folder followed until now are dropped
    shared_->waiting = {};
    shared_->told = false;
}

void FolderWatch::catchUp() {
    if (follower_) follower_->catchUp();
}

FolderChanges FolderWatch::take() {
    FolderChanges taken;
    {
        const std::lock_guard<std::mutex> hold(shared_->lock);
        shared_->told = false;
        taken = std::exchange(shared_->waiting, {});
    }
    FolderChanges own{taken.there, ownCopy(taken.place), {}};
    own.names.reserve(taken.names.size());
    for (auto c = taken.names.constBegin(); c != taken.names.constEnd(); ++c)
        own.names.insert(ownCopy(c.key()), c.value());
    return own;
}

}  // namespace vm::batch

#include "folder_watch.moc"
