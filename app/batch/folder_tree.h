#pragma once
// The folders a batch window's tree shows: every folder from the root down,
// each read by the folder follower (folder_follower.h) when the tree first
// opens it, and read again when the disk changes it: a folder made, removed
// or renamed in it, the folder itself moved, removed or made anew, or a
// volume mounted or unmounted at it or above it (a memory card put in
// again, a folder mounted over another). Files that come and go cost next
// to nothing, and a folder that changes all the time is read at most a few
// times a second.
#include <QAbstractItemModel>
#include <QCollator>
#include <QIcon>
#include <QString>
#include <chrono>
#include <memory>
#include <vector>

namespace vm::batch {

class FolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit FolderTreeModel(QObject* parent = nullptr);
    ~FolderTreeModel() override;

    // The row of the folder at path, with the rows above it, where they are
    // folders on the disk, put in at once (before their folders are read);
    // invalid where the path leads to no folder.
    QModelIndex index(const QString& path);
    QString filePath(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // However often a folder changes, it is read again at most once in this
    // time; the first change after a quiet while is read at once.
    static constexpr int kRereadMs = 250;

signals:
    // A folder was read (again) and the tree shows what it holds.
    void directoryLoaded(const QString& path);
    // A volume was mounted or unmounted somewhere.
    void volumesChanged();

private:
    using Clock = std::chrono::steady_clock;
    struct Node;
    struct Read;
    class Reader;

    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(const Node* node) const;
    Node* findNode(const QString& path) const;
    Node* childNamed(const Node* parent, const QString& name) const;
    bool before(const QString& a, const QString& b) const;  // the rows' order
    size_t sortedPlace(const Node* parent, const QString& name) const;
    Node* addChild(Node* parent, const QString& name);
    void removeChild(Node* parent, size_t row);
    void requestRead(Node* node);
    Q_INVOKABLE void takeReads();
    void merge(const Read& read);

    std::unique_ptr<Node> root_;
    QCollator order_;  // as a file manager sorts names
    QIcon folderIcon_;
    std::unique_ptr<Reader> reader_;
};

}  // namespace vm::batch
