#include "folder_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QSet>
#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "folder_follower.h"

namespace vm::batch {

struct FolderTreeModel::Node {
    QString name;
    Node* parent = nullptr;
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;  // in the tree's order
    enum class State { Unread, Reading, Read } state = State::Unread;
    bool unreadable = false;  // its last read failed
    // When the window last found it on the disk (made, or chosen by its
    // path): a read begun before knows nothing of it.
    Clock::time_point seen;
};

// The folders (and links to folders) a read found in a folder, hidden ones
// left out; ok false where the folder could not be read.
struct FolderTreeModel::Read {
    std::string path;
    Clock::time_point begun;
    bool ok = false;
    std::vector<std::string> names;
};

namespace {

// The paths of a map by path at or below folder. In byte order the folders
// below one are not all next to it: "card 2", "card-old" and "card.1" come
// between "card" and "card/DCIM", so the folder and the range of the names
// that begin with "card/" are taken apart.
template <class Map, class Visit>
void forEachAtOrBelow(Map& folders, const std::string& folder, Visit visit) {
    if (folder == "/") {
        for (auto& f : folders) visit(f.first);
        return;
    }
    if (const auto at = folders.find(folder); at != folders.end()) visit(at->first);
    const std::string below = folder + '/';
    for (auto f = folders.lower_bound(below);
         f != folders.end() && f->first.compare(0, below.size(), below) == 0; ++f)
        visit(f->first);
}

}  // namespace

// The tree's reader, a part of the folder follower (folder_follower.h): on
// the follower's thread it reads the folders the window asks for and reads
// them again when the kernel reports a change of their folders, a read is
// due, a volume is mounted or unmounted at or above them, or a path leads
// to another folder than before. It never waits for the window's thread.
class FolderTreeModel::Reader : public FollowerPart {
public:
    explicit Reader(FolderTreeModel* model) : model_(model), follower_(FolderFollower::shared()) {
        follower_->attach(this);
    }
    ~Reader() override { follower_->detach(this); }

    // On the window's thread: read the folder now (and follow it from then
    // on), or forget it and every folder below it.
    void read(const std::string& path) { ask({true, path}); }
    void forget(const std::string& path) { ask({false, path}); }
    std::vector<Read> take() {
        const std::lock_guard<std::mutex> hold(lock_);
        told_ = false;
        return std::exchange(reads_, {});
    }

    // On the follower's thread.
    void ordersWaiting() override {
        std::vector<Request> requests;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            requests.swap(requests_);
        }
        for (const Request& request : requests) {
            if (request.read) {
                Folder& folder = folders_[request.path];
                folder.asked = true;
                dueAt(folder, Clock::now());  // the user waits for it
                continue;
            }
            std::vector<std::string> gone;
            forEachAtOrBelow(folders_, request.path, [&](const std::string& path) { gone.push_back(path); });
            for (const std::string& path : gone) {
                unwatch(path, folders_[path].watch);
                folders_.erase(path);
            }
        }
    }

    // Only a change of the folders in a folder counts: made, removed,
    // renamed, a link to one made or removed. A name made that is no folder
    // may be a link to one: the folder is read again in its turn, and the
    // window hears of it only where its folders changed. A file removed
    // costs its event. A folder moved or removed itself, or dropped by the
    // kernel, is read again at its path, which leads elsewhere now.
    void watchReport(int watch, uint32_t mask, const char* name) override {
        const auto watched = watched_.find(watch);
        if (watched == watched_.end()) return;
        if (mask & (kSelf | IN_IGNORED | IN_UNMOUNT)) {
            for (const std::string& path : watched->second) changed(path);
            if (mask & IN_IGNORED) {  // the kernel dropped it
                for (const std::string& path : watched->second) folders_[path].watch = -1;
                watched_.erase(watched);
            }
            return;
        }
        if (name[0] == '.' || name[0] == '\0') return;
        bool folders = mask & (IN_ISDIR | IN_CREATE | IN_MOVED_TO);
        for (const std::string& path : watched->second)
            folders = folders || folders_[path].links.count(name) > 0;
        if (!folders) return;
        // Until it is read again the folder's watch rests: a busy folder's
        // further changes would cost each its event, and the read sees
        // them all.
        for (const std::string& path : watched->second) {
            changed(path);
            folders_[path].watch = -1;
        }
        watched_.erase(watched);
        follower_->unwatch(this, watch);
    }

    void lostCount() override {
        for (const auto& f : folders_) changed(f.first);
    }

    // A volume mounted or unmounted: every folder read at its mount point or
    // below it holds something else now.
    void mountsChanged(const std::vector<std::string>& points) override {
        for (const std::string& point : points)
            forEachAtOrBelow(folders_, point, [this](const std::string& path) { changed(path); });
        if (!points.empty()) QMetaObject::invokeMethod(model_, "volumesChanged", Qt::QueuedConnection);
    }

    // Each turn of the follower (every file that comes into a listed
    // folder makes one) costs nothing here until a read is due.
    void settle(Clock::time_point now) override {
        if (!nextDue_ || *nextDue_ > now) return;
        nextDue_.reset();
        std::vector<std::string> due;
        for (const auto& f : folders_) {
            if (!f.second.due) continue;
            if (*f.second.due <= now)
                due.push_back(f.first);
            else if (!nextDue_ || *f.second.due < *nextDue_)
                nextDue_ = f.second.due;
        }
        for (const std::string& path : due) readFolder(path);
    }

    std::optional<Clock::time_point> nextDue() const override { return nextDue_; }

private:
    struct Request {
        bool read;
        std::string path;
    };
    // A folder read once, followed from then on.
    struct Folder {
        int watch = -1;
        std::optional<FolderIdentity> identity;  // the folder its path led to at its last read
        std::unordered_set<std::string> links;   // its links to folders, which the kernel reports as files
        std::vector<std::string> names;          // as the window was last told, sorted
        bool asked = false;                      // the window waits for a read
        Clock::time_point lastRead{};
        std::optional<Clock::time_point> due;  // its next read
    };
    // The changes of a folder's entries, and its own move or removal.
    static constexpr uint32_t kSelf = IN_DELETE_SELF | IN_MOVE_SELF;
    static constexpr uint32_t kEntries = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

    void ask(Request request) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            requests_.push_back(std::move(request));
        }
        follower_->ordersFor(this);
    }

    // The folder is read again once its last read lies kRereadMs back.
    void changed(const std::string& path) {
        const auto f = folders_.find(path);
        if (f == folders_.end() || f->second.due) return;
        dueAt(f->second, std::max(Clock::now(), f->second.lastRead + std::chrono::milliseconds(kRereadMs)));
    }

    void dueAt(Folder& folder, Clock::time_point at) {
        folder.due = at;
        if (!nextDue_ || at < *nextDue_) nextDue_ = at;
    }

    void readFolder(const std::string& path) {
        Folder& folder = folders_[path];
        folder.due.reset();
        folder.lastRead = Clock::now();
        Read read{path, folder.lastRead, false, {}};
        // The watch first: a change while the folder is read is reported. A
        // path that leads to another folder now (a volume mounted there, a
        // folder made anew) has another watch, and the folders read below
        // it are others too.
        FolderIdentity identity;
        const int watch = follower_->watch(this, path, kEntries | kSelf, &identity);
        if (watch != folder.watch) {
            unwatch(path, folder.watch);
            folder.watch = watch;
            if (watch >= 0) watched_[watch].push_back(path);
        }
        const std::optional<FolderIdentity> now =
            watch >= 0 ? std::optional<FolderIdentity>(identity) : folderIdentity(path.c_str());
        if (folder.identity && now != folder.identity)
            forEachAtOrBelow(folders_, path, [&](const std::string& below) {
                if (below != path) changed(below);
            });
        folder.identity = now;
        folder.links.clear();
        if (DIR* dir = opendir(path.c_str())) {
            read.ok = true;
            const int inFolder = dirfd(dir);
            while (const dirent* entry = readdir(dir)) {
                const char* name = entry->d_name;
                if (name[0] == '.') continue;  // hidden, and the folder itself and its parent
                unsigned char type = entry->d_type;
                struct stat info {};
                if (type == DT_UNKNOWN && fstatat(inFolder, name, &info, AT_SYMLINK_NOFOLLOW) == 0)
                    type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
                if (type == DT_LNK && fstatat(inFolder, name, &info, 0) == 0 && S_ISDIR(info.st_mode)) {
                    folder.links.insert(name);
                    type = DT_DIR;
                }
                if (type == DT_DIR) read.names.emplace_back(name);
            }
            closedir(dir);  // held open, it would keep an unmount from the volume
        }
        FolderFollower::pause(FollowerStep::folderRead, path);
        std::sort(read.names.begin(), read.names.end());
        if (!std::exchange(folder.asked, false) && read.names == folder.names) return;
        folder.names = read.names;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            reads_.push_back(std::move(read));
            if (std::exchange(told_, true)) return;
        }
        QMetaObject::invokeMethod(model_, "takeReads", Qt::QueuedConnection);
    }

    void unwatch(const std::string& path, int watch) {
        const auto watched = watched_.find(watch);
        if (watched == watched_.end()) return;
        auto& paths = watched->second;
        paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
        if (!paths.empty()) return;  // the folder is shown at another path too
        watched_.erase(watched);
        follower_->unwatch(this, watch);
    }

    FolderTreeModel* model_;
    // Shared with the window's thread, under the lock.
    std::mutex lock_;
    std::vector<Request> requests_;
    std::vector<Read> reads_;
    bool told_ = false;  // the window was told of the reads waiting
    // The reader's own, on the follower's thread.
    std::map<std::string, Folder> folders_;                      // by path
    std::unordered_map<int, std::vector<std::string>> watched_;  // each watch's folders, by path
    std::optional<Clock::time_point> nextDue_;                   // no later than the first read due
    std::shared_ptr<FolderFollower> follower_;
};

FolderTreeModel::FolderTreeModel(QObject* parent) : QAbstractItemModel(parent), root_(std::make_unique<Node>()) {
    order_.setNumericMode(true);
    order_.setCaseSensitivity(Qt::CaseInsensitive);
    folderIcon_ = QFileIconProvider().icon(QFileIconProvider::Folder);
    // The root folder is the tree's one top row.
    root_->state = Node::State::Read;
    auto top = std::make_unique<Node>();
    top->name = QStringLiteral("/");
    top->parent = root_.get();
    top->seen = Clock::now();
    root_->children.push_back(std::move(top));
    reader_ = std::make_unique<Reader>(this);
}

FolderTreeModel::~FolderTreeModel() {
    reader_.reset();  // before the nodes, with no read on its way
}

FolderTreeModel::Node* FolderTreeModel::nodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : root_.get();
}

QModelIndex FolderTreeModel::indexOf(const Node* node) const {
    if (!node || node == root_.get()) return {};
    return createIndex(node->row, 0, const_cast<Node*>(node));
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
    const Node* folder = nodeOf(parent);
    if (column != 0 || row < 0 || size_t(row) >= folder->children.size()) return {};
    return createIndex(row, 0, folder->children[size_t(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
    return child.isValid() ? indexOf(nodeOf(child)->parent) : QModelIndex();
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
    return parent.column() > 0 ? 0 : int(nodeOf(parent)->children.size());
}

int FolderTreeModel::columnCount(const QModelIndex& parent) const {
    return parent.column() > 0 ? 0 : 1;
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) return nodeOf(index)->name;
    if (role == Qt::DecorationRole) return folderIcon_;
    return {};
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// A folder not read yet may hold folders; a read one shows whether it does.
bool FolderTreeModel::hasChildren(const QModelIndex& parent) const {
    const Node* folder = nodeOf(parent);
    return folder->state != Node::State::Read || !folder->children.empty();
}

bool FolderTreeModel::canFetchMore(const QModelIndex& parent) const {
    return nodeOf(parent)->state == Node::State::Unread;
}

void FolderTreeModel::fetchMore(const QModelIndex& parent) {
    Node* folder = nodeOf(parent);
    if (folder->state == Node::State::Unread) requestRead(folder);
}

QString FolderTreeModel::filePath(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    QStringList names;
    for (const Node* n = nodeOf(index); n->parent != root_.get(); n = n->parent) names.prepend(n->name);
    return QLatin1Char('/') + names.join(QLatin1Char('/'));
}

FolderTreeModel::Node* FolderTreeModel::childNamed(const Node* parent, const QString& name) const {
    const size_t place = sortedPlace(parent, name);
    return place < parent->children.size() && parent->children[place]->name == name
               ? parent->children[place].get()
               : nullptr;
}

// By the collation, and names it takes as equal by their characters.
bool FolderTreeModel::before(const QString& a, const QString& b) const {
    const int c = order_.compare(a, b);
    return c != 0 ? c < 0 : a < b;
}

// Where name stands among the folder's rows.
size_t FolderTreeModel::sortedPlace(const Node* parent, const QString& name) const {
    const auto place = std::lower_bound(parent->children.begin(), parent->children.end(), name,
                                        [this](const std::unique_ptr<Node>& child, const QString& n) {
                                            return before(child->name, n);
                                        });
    return size_t(place - parent->children.begin());
}

FolderTreeModel::Node* FolderTreeModel::findNode(const QString& path) const {
    Node* at = root_->children.front().get();
    for (const QString& name : QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        at = childNamed(at, name);
        if (!at) return nullptr;
    }
    return at;
}

QModelIndex FolderTreeModel::index(const QString& path) {
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    Node* at = root_->children.front().get();
    QString walked;
    for (const QString& name : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        walked += QLatin1Char('/') + name;
        // Each row on the way is a folder now: a read of its parent begun
        // before (a file stood in its place, say) must not take it out.
        struct stat info {};
        if (stat(QFile::encodeName(walked).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
        Node* child = childNamed(at, name);
        if (!child) child = addChild(at, name);
        child->seen = Clock::now();
        at = child;
    }
    return indexOf(at);
}

FolderTreeModel::Node* FolderTreeModel::addChild(Node* parent, const QString& name) {
    const size_t place = sortedPlace(parent, name);
    beginInsertRows(indexOf(parent), int(place), int(place));
    auto child = std::make_unique<Node>();
    child->name = name;
    child->parent = parent;
    child->seen = Clock::now();
    Node* added = child.get();
    parent->children.insert(parent->children.begin() + std::ptrdiff_t(place), std::move(child));
    for (size_t row = place; row < parent->children.size(); ++row) parent->children[row]->row = int(row);
    endInsertRows();
    return added;
}

void FolderTreeModel::removeChild(Node* parent, size_t row) {
    const Node* child = parent->children[row].get();
    const bool read = child->state != Node::State::Unread;
    const QString path = read ? filePath(indexOf(child)) : QString();
    beginRemoveRows(indexOf(parent), int(row), int(row));
    parent->children.erase(parent->children.begin() + std::ptrdiff_t(row));
    for (size_t r = row; r < parent->children.size(); ++r) parent->children[r]->row = int(r);
    endRemoveRows();
    if (read) reader_->forget(QFile::encodeName(path).toStdString());
}

void FolderTreeModel::requestRead(Node* node) {
    node->state = Node::State::Reading;
    reader_->read(QFile::encodeName(filePath(indexOf(node))).toStdString());
}

void FolderTreeModel::takeReads() {
    for (const Read& read : reader_->take()) merge(read);
}

// The rows of the folders that went go out, those of the folders that came
// go in where they stand in the order; the others stay as they are, with
// what was read below them.
void FolderTreeModel::merge(const Read& read) {
    const QString path = QFile::decodeName(QByteArray::fromStdString(read.path));
    Node* folder = findNode(path);
    if (!folder) return;  // gone from the tree meanwhile
    folder->state = Node::State::Read;
    folder->unreadable = !read.ok;
    QSet<QString> names;
    names.reserve(qsizetype(read.names.size()));
    for (const std::string& name : read.names) names.insert(QFile::decodeName(QByteArray::fromStdString(name)));
    for (size_t row = folder->children.size(); row-- > 0;) {
        const Node* child = folder->children[row].get();
        // A row put in after the read began (a folder chosen by its path),
        // or a hidden folder chosen so, is not the read's to take out.
        if (names.contains(child->name) || child->seen >= read.begun) continue;
        struct stat info {};
        if (child->name.startsWith(QLatin1Char('.')) &&
            stat(QFile::encodeName(path + QLatin1Char('/') + child->name).constData(), &info) == 0 &&
            S_ISDIR(info.st_mode))
            continue;
        removeChild(folder, row);
    }
    QStringList added;
    for (const QString& name : std::as_const(names)) {
        Node* child = childNamed(folder, name);
        if (!child)
            added << name;
        else if (child->unreadable)
            requestRead(child);  // it may be back
    }
    if (folder->children.empty() && !added.isEmpty()) {
        // A folder's first read: its rows go in at once.
        std::sort(added.begin(), added.end(), [this](const QString& a, const QString& b) { return before(a, b); });
        beginInsertRows(indexOf(folder), 0, int(added.size()) - 1);
        const Clock::time_point now = Clock::now();
        for (const QString& name : std::as_const(added)) {
            auto child = std::make_unique<Node>();
            child->name = name;
            child->parent = folder;
            child->row = int(folder->children.size());
            child->seen = now;
            folder->children.push_back(std::move(child));
        }
        endInsertRows();
    } else {
        for (const QString& name : std::as_const(added)) addChild(folder, name);
    }
    emit directoryLoaded(path);
}

}  // namespace vm::batch
