#pragma once
// The events an inotify watch on a folder has for the test, waited for a
// short while, so that a caller polling a child also sees it end when no
// event comes.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>

namespace vmtest {

// Hands each event now waiting (or arriving within 100 ms) to take(mask,
// name) until it returns false.
template <class Take>
void takeFolderEvents(int watch, Take take) {
    pollfd ready{watch, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) return;
    alignas(inotify_event) char events[4096];
    const ssize_t n = ::read(watch, events, sizeof events);
    for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        at += ssize_t(sizeof(inotify_event) + e->len);
        if (!take(e->mask, std::string(e->len > 0 ? e->name : ""))) return;
    }
}

}  // namespace vmtest
