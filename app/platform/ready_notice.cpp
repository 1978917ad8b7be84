/*
 * Keeps the notify socket's name from takeReadyNoticeSocket until announceReady sends its one
 * datagram there.
 */
#include "ready_notice.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vm::platform {

namespace {

std::string& socketName() {
    static std::string name;
    return name;
}

}  // namespace

void takeReadyNoticeSocket() {
    if (const char* name = std::getenv("NOTIFY_SOCKET")) {
        socketName() = name;
        ::unsetenv("NOTIFY_SOCKET");
    }
}

void announceReady() {
    std::string name;
    // Swapped out, so a second call finds an empty name and sends nothing.
    name.swap(socketName());
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The name needs '/' or '@' plus at least one more character, and must fit sun_path.
    if (name.size() < 2 || name.size() >= sizeof address.sun_path) return;
    if (name[0] != '/' && name[0] != '@') return;
    std::memcpy(address.sun_path, name.data(), name.size());
    if (name[0] == '@') address.sun_path[0] = '\0';  // an abstract name
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    static const char kReady[] = "READY=1";
    // The length counts only the name's bytes, with no terminating zero, as an abstract name
    // requires.
    [[maybe_unused]] const ssize_t sent =
        ::sendto(fd, kReady, sizeof kReady - 1, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                 socklen_t(offsetof(sockaddr_un, sun_path) + name.size()));
    ::close(fd);
}

}  // namespace vm::platform
