// Save targets that exist and are no regular file, one of every kind a save
// must refuse at once: a FIFO, a socket, a character and a block device and
// a folder, each also behind a link. Each is made in the test's own folders,
// a link's target too: a save that went wrong replaces or fills only what
// the test made, never a file of the system. The FIFO sits behind a valve,
// so that a save that opens it after all cannot hang the test; the
// character device is a node of the null device's number, the block device
// one of a number no driver has, so that nothing can reach a disk. Device
// nodes need the right to make them: without it those rows are not made,
// and say why.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fifo_valve.h"
#include "test_support.h"

namespace vmtest {

enum class OddKind { Fifo, Socket, CharacterDevice, BlockDevice, Folder };

struct OddTargetCase {
    const char* name;
    OddKind kind;
    bool link;
};

inline const std::vector<OddTargetCase>& oddTargetCases() {
    static const std::vector<OddTargetCase> cases = {
        {"FIFO", OddKind::Fifo, false},
        {"socket", OddKind::Socket, false},
        {"character device", OddKind::CharacterDevice, false},
        {"block device", OddKind::BlockDevice, false},
        {"folder", OddKind::Folder, false},
        {"link to a FIFO", OddKind::Fifo, true},
        {"link to a socket", OddKind::Socket, true},
        {"link to a character device", OddKind::CharacterDevice, true},
        {"link to a block device", OddKind::BlockDevice, true},
        {"link to a folder", OddKind::Folder, true},
    };
    return cases;
}

// How long a FIFO's valve waits before it lets a save go on that opened it:
// a save that waits ends the test in seconds, not at the hang guard.
constexpr std::chrono::seconds kOddTargetPatience{5};

class OddTarget {
public:
    // Makes one at path; a link's target lives in a folder of its own, in the
    // test's temporary folder (a TempDir: the constructor throws when it
    // cannot be made).
    OddTarget(std::string path, const OddTargetCase& c) : path_(std::move(path)), case_(c) {
        if (c.link) {
            holder_ = std::make_unique<TempDir>();
            real_ = holder_->file("real");
        } else {
            real_ = path_;
        }
        made_ = makeReal();
        if (made_ && c.link && ::symlink(real_.c_str(), path_.c_str()) != 0) made_ = false;
        if (!made_ && whyNot_.empty()) whyNot_ = std::string("cannot make a ") + c.name + " at " + path_;
    }
    OddTarget(const OddTarget&) = delete;
    OddTarget& operator=(const OddTarget&) = delete;

    bool made() const { return made_; }
    // Why it could not be made here (devices need the right to make them).
    const std::string& whyNotMade() const { return whyNot_; }
    const std::string& path() const { return path_; }
    // True when a save opened the FIFO and had to be let go.
    bool waitedOn() const { return fifo_ && fifo_->released(); }
    // True when path still holds what was made, untouched.
    bool intact() const {
        struct stat st {};
        if (case_.link) {
            char target[4096];
            const ssize_t n = ::readlink(path_.c_str(), target, sizeof target - 1);
            if (n <= 0 || std::string(target, size_t(n)) != real_) return false;
        }
        if (::lstat(real_.c_str(), &st) != 0) return false;
        switch (case_.kind) {
            case OddKind::Fifo:
                return S_ISFIFO(st.st_mode);
            case OddKind::Socket:
                return S_ISSOCK(st.st_mode);
            case OddKind::CharacterDevice:
                return S_ISCHR(st.st_mode);
            case OddKind::BlockDevice:
                return S_ISBLK(st.st_mode);
            case OddKind::Folder:
                return S_ISDIR(st.st_mode) && folderIsEmpty();
        }
        return false;
    }

private:
    bool makeReal() {
        switch (case_.kind) {
            case OddKind::Fifo:
                fifo_ = std::make_unique<FifoValve>(real_, kOddTargetPatience, FifoUser::Writer);
                return fifo_->made();
            case OddKind::Socket:
                return makeSocket();
            case OddKind::CharacterDevice:
                return makeDevice(S_IFCHR, makedev(1, 3));
            case OddKind::BlockDevice:
                return makeDevice(S_IFBLK, makedev(unusedBlockMajor(), 0));
            case OddKind::Folder:
                return ::mkdir(real_.c_str(), 0755) == 0;
        }
        return false;
    }

    bool makeDevice(mode_t type, dev_t number) {
        if (major(number) == 0) {
            whyNot_ = "no free block device number here";
            return false;
        }
        if (::mknod(real_.c_str(), type | 0600, number) == 0) return true;
        whyNot_ = std::string("cannot make a device node here (") + std::strerror(errno) + ")";
        return false;
    }

    // A block device number no driver has: a node of it reaches nothing.
    static unsigned unusedBlockMajor() {
        std::ifstream devices("/proc/devices");
        std::set<unsigned> used;
        bool block = false;
        for (std::string line; std::getline(devices, line);) {
            if (line.rfind("Block devices:", 0) == 0)
                block = true;
            else if (block && !line.empty())
                used.insert(unsigned(std::atoi(line.c_str())));
        }
        if (!block) return 0;
        for (unsigned major = 240; major <= 254; ++major)  // local or experimental use
            if (!used.count(major)) return major;
        return 0;
    }

    // Bound through the folder's descriptor, as a socket's path may not
    // exceed 107 bytes.
    bool makeSocket() {
        const size_t slash = real_.rfind('/');
        const int folder = ::open(real_.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) return false;
        const std::string at = "/proc/self/fd/" + std::to_string(folder) + real_.substr(slash);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        bool bound = false;
        if (at.size() < sizeof address.sun_path) {
            std::memcpy(address.sun_path, at.c_str(), at.size() + 1);
            const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            bound = s >= 0 && ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            if (s >= 0) ::close(s);
        }
        ::close(folder);
        return bound;
    }

    bool folderIsEmpty() const {
        DIR* folder = ::opendir(real_.c_str());
        if (!folder) return false;
        int entries = 0;
        while (::readdir(folder)) ++entries;
        ::closedir(folder);
        return entries == 2;  // "." and ".."
    }

    std::string path_;
    OddTargetCase case_;
    std::unique_ptr<TempDir> holder_;  // for a link, the folder of what it leads to
    std::string real_, whyNot_;
    bool made_ = false;
    std::unique_ptr<FifoValve> fifo_;
};

}  // namespace vmtest
