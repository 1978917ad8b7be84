#include "folder_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <thread>

#include "frame/helpers.h"

namespace vm::batch {

std::optional<FolderPlace> folderPlace(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    const QString resolved = QFileInfo(path).canonicalFilePath();
    struct stat folder {};
    if (resolved.isEmpty() || stat(QFile::encodeName(resolved).constData(), &folder) != 0 ||
        !S_ISDIR(folder.st_mode))
        return std::nullopt;
    // The volume's top: the highest folder above that lies on the same device.
    QString top = resolved;
    for (QString above = QFileInfo(top).path(); above != top; above = QFileInfo(top).path()) {
        struct stat info {};
        if (stat(QFile::encodeName(above).constData(), &info) != 0 || info.st_dev != folder.st_dev) break;
        top = above;
    }
    // The mount it lies on, where the system tells it (0 where not).
    struct statx mount {};
    const bool mountKnown = statx(AT_FDCWD, QFile::encodeName(resolved).constData(), 0, STATX_MNT_ID, &mount) == 0 &&
                            (mount.stx_mask & STATX_MNT_ID);
    return FolderPlace{resolved,
                       top,
                       quint64(folder.st_dev),
                       quint64(folder.st_ino),
                       mountKnown ? quint64(mount.stx_mnt_id) : 0,
                       deviceMounted(folder.st_dev)};
}

std::vector<Mount> mountTable() {
    std::vector<Mount> mounts;
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        // "36 35 98:0 /root /mount/point options ...": the point's spaces and
        // other odd bytes are written as \ooo.
        std::string fields[5];
        size_t at = 0;
        for (std::string& field : fields) {
            const size_t end = std::min(line.find(' ', at), line.size());
            field = line.substr(at, end - at);
            at = end + 1;
        }
        std::string point;
        for (size_t i = 0; i < fields[4].size(); ++i) {
            if (fields[4][i] == '\\' && i + 3 < fields[4].size()) {
                point += char(std::stoi(fields[4].substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                point += fields[4][i];
            }
        }
        mounts.push_back({fields[0], fields[2], point});
    }
    return mounts;
}

bool deviceMounted(quint64 device) {
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    const std::vector<Mount> mounts = mountTable();
    return std::any_of(mounts.begin(), mounts.end(), [&](const Mount& m) { return m.device == wanted; });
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
    bool quit = false;
    FolderChanges waiting;
    bool told = false;        // the window was told of the changes waiting
    QObject* door = nullptr;  // outlives the follower's thread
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

// The follower's thread: it sleeps in poll() until the window asks, the
// kernel reports a change in the watched folders, or the mount table
// changes; it never waits for the window's thread.
class FolderWatch::Worker {
public:
    explicit Worker(std::shared_ptr<Shared> shared)
        : shared_(std::move(shared)),
          inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
          mounts_(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) {
        // Without its descriptors the follower could not be woken to stop.
        if (inotify_ >= 0 && wake_ >= 0) thread_ = std::thread([this] { run(); });
    }
    ~Worker() {
        {
            const std::lock_guard<std::mutex> hold(shared_->lock);
            shared_->quit = true;
        }
        wake();
        if (thread_.joinable()) thread_.join();
        for (int fd : {inotify_, wake_, mounts_})
            if (fd >= 0) close(fd);  // the kernel drops every watch with its descriptor
    }
    void wake() {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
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

    void run() {
        pollfd fds[3] = {{wake_, POLLIN, 0}, {inotify_, POLLIN, 0}, {mounts_, POLLPRI, 0}};
        const nfds_t count = mounts_ >= 0 ? 3 : 2;
        for (;;) {
            if (poll(fds, count, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            bool recheck = false, reread = false;
            if (fds[0].revents) {
                uint64_t ignored = 0;
                [[maybe_unused]] const ssize_t n = read(wake_, &ignored, sizeof ignored);
                const std::lock_guard<std::mutex> hold(shared_->lock);
                if (shared_->quit) return;
                if (shared_->order.number != order_.number) {
                    order_ = shared_->order;
                    chosenEnded_ = false;
                    if (chosenWatch_ >= 0 && chosenWatch_ != folderWatch_) inotify_rm_watch(inotify_, chosenWatch_);
                    chosenWatch_ = -1;
                    listing_ = !order_.extensions.isEmpty();
                    names_ = QSet<QString>(order_.listed.begin(), order_.listed.end());
                    recheck = reread = true;
                }
            }
            if (count == 3 && fds[2].revents) recheck = true;  // a volume came or went
            QSet<QByteArray> touched;
            if (fds[1].revents) readEvents(touched, reread);
            if (order_.number == 0) continue;
            if (recheck || reread)
                checkPlace(reread, recheck);
            else if (there_ && listing_ && !touched.isEmpty())
                lookAt(touched);
        }
    }

    // Names changed in the folder into touched; reread when the folder may
    // be another by now, or its changes were lost.
    void readEvents(QSet<QByteArray>& touched, bool& reread) {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = read(inotify_, buffer, sizeof buffer);
            if (got <= 0) return;
            for (const char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                at += sizeof(inotify_event) + event->len;
                const QByteArray name = event->len > 0 ? QByteArray(event->name) : QByteArray();
                if (event->wd == chosenWatch_ && chosenWatch_ >= 0 && (event->mask & kEnded)) {
                    chosenEnded_ = reread = true;
                    if (event->mask & IN_IGNORED) chosenWatch_ = -1;
                }
                if (event->mask & IN_Q_OVERFLOW) {
                    reread = true;
                } else if (event->wd == folderWatch_ && folderWatch_ >= 0) {
                    if (event->mask & kGone)
                        reread = true;
                    else if (!name.isEmpty())
                        touched.insert(name);
                } else if (const auto above = aboveWatches_.constFind(event->wd);
                           above != aboveWatches_.constEnd()) {
                    if ((event->mask & kGone) || above->contains(name)) reread = true;
                }
            }
        }
    }

    // Where the path leads now, and the watches set for it; the list is
    // read whole where the path leads to the folder again, or where asked
    // (a volume that came or went elsewhere changes nothing in it). After a
    // mount the folders on the path may be others: they are watched anew.
    void checkPlace(bool reread, bool mounts) {
        bool there = leadsToFolder();
        if (there == there_ && !reread && !mounts) return;
        // The watches first, then the look that counts: a change between
        // them is seen by one or the other.
        for (int look = 0;; ++look) {
            setWatches(there);
            const bool now = leadsToFolder();
            if (now == there || look == kLooks) break;
            there = now;
        }
        if (there == there_ && !reread) return;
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
            (order_.place && !(now == order_.place) && order_.place->deviceMounted &&
             !deviceMounted(order_.place->device)))
            chosenEnded_ = true;
        // Another folder at its place on the same mount before its watch was
        // set (removed and made anew before the first look): no more. One
        // mounted over it lies on another mount.
        if (now && order_.place && chosenWatch_ < 0 && !(now == order_.place) && now->samePlace(*order_.place) &&
            now->mount != 0 && now->mount == order_.place->mount)
            chosenEnded_ = true;
        if (!now) return false;
        if (!order_.place || (chosenEnded_ && now->samePlace(*order_.place))) {
            // The first folder at the path is the one; once it is no more,
            // a folder at its place is it come back (made anew, its volume
            // mounted again). A folder standing over it while it still is
            // (a folder mounted over one above it) is another.
            order_.place = now;
            chosenEnded_ = false;
            chosenWatch_ = -1;  // the kernel drops the watch of the folder that was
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
        if (folderWatch_ >= 0 && folderWatch_ != chosenWatch_) inotify_rm_watch(inotify_, folderWatch_);
        for (auto w = aboveWatches_.constBegin(); w != aboveWatches_.constEnd(); ++w)
            if (w.key() != folderWatch_ && w.key() != chosenWatch_) inotify_rm_watch(inotify_, w.key());
        folderWatch_ = -1;
        aboveWatches_.clear();
        const QString folder = QDir::cleanPath(QDir(order_.folder).absolutePath());
        if (there) {
            folderWatch_ = inotify_add_watch(inotify_, QFile::encodeName(folder).constData(),
                                             IN_ONLYDIR | kSelf | (listing_ ? kEntries | IN_ATTRIB : 0u));
            if (folderWatch_ >= 0) chosenWatch_ = folderWatch_;
        } else {
            // Another folder standing at the path: its going may bring the
            // chosen one back.
            const int other = inotify_add_watch(inotify_, QFile::encodeName(folder).constData(),
                                                IN_ONLYDIR | IN_MASK_ADD | kSelf);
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
            const int watch = inotify_add_watch(inotify_, above.constData(),
                                                IN_ONLYDIR | IN_MASK_ADD | kSelf | (entries ? kEntries : 0u));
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
            if (thereChecked) waiting.there = there_;
            for (auto c = changes.constBegin(); c != changes.constEnd(); ++c)
                waiting.names.insert(c.key(), c.value());
            if (std::exchange(shared_->told, true)) return;
        }
        // A queued call of the door's slot: Qt makes its event itself, and
        // the changes go over under the lock.
        QMetaObject::invokeMethod(shared_->door, "changesWaiting", Qt::QueuedConnection);
    }

    std::shared_ptr<Shared> shared_;
    const int inotify_, wake_, mounts_;
    std::thread thread_;
    // The follower's own, on its thread only.
    Shared::Order order_;
    bool listing_ = false;
    bool there_ = false;
    bool chosenEnded_ = false;  // the folder followed was removed or its volume unmounted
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

}  // namespace

void FolderWatch::follow(const QString& folder, std::optional<FolderPlace> place,
                         const QStringList& extensions, const QStringList& listed) {
    if (place) place = FolderPlace{ownCopy(place->resolved), ownCopy(place->volumeTop), place->device, place->inode, place->mount,
                                   place->deviceMounted};
    Shared::Order given{0, ownCopy(folder), std::move(place), ownCopies(extensions), ownCopies(listed)};
    {
        const std::lock_guard<std::mutex> hold(shared_->lock);
        Shared::Order& order = shared_->order;
        given.number = order.number + 1;
        std::swap(order, given);  // the old order goes on this thread, outside the lock
        shared_->waiting = {};
        shared_->told = false;
    }
    if (!worker_) worker_ = std::make_unique<Worker>(shared_);
    worker_->wake();
}

void FolderWatch::stop() {
    worker_.reset();
    const std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->quit = false;
    shared_->order.number += 1;  // reports of the stopped follower are dropped
    shared_->waiting = {};
    shared_->told = false;
}

FolderChanges FolderWatch::take() {
    FolderChanges taken;
    {
        const std::lock_guard<std::mutex> hold(shared_->lock);
        shared_->told = false;
        taken = std::exchange(shared_->waiting, {});
    }
    FolderChanges own{taken.there, {}};
    own.names.reserve(taken.names.size());
    for (auto c = taken.names.constBegin(); c != taken.names.constEnd(); ++c)
        own.names.insert(ownCopy(c.key()), c.value());
    return own;
}

}  // namespace vm::batch

#include "folder_watch.moc"
