#pragma once
// Every desktop service the forms use is reached through Replaceable<I>:
// the Qt implementation answers by default, a test installs a double for
// its own scope with Installed<I>.

namespace vm::platform {

template <class I>
class Replaceable {
public:
    static I& current() { return installed_ ? *installed_ : I::platformDefault(); }
    // Returns the service that was installed before (nullptr: the default).
    static I* install(I* service) {
        I* previous = installed_;
        installed_ = service;
        return previous;
    }

private:
    static inline I* installed_ = nullptr;
};

template <class I>
class Installed {
public:
    explicit Installed(I& service) : previous_(I::install(&service)) {}
    ~Installed() { I::install(previous_); }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

private:
    I* previous_;
};

}  // namespace vm::platform
