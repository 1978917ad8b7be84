#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "service.h"

namespace vm::platform {

struct ProgramResult {
    bool started = false;  // false: the program could not be started at all
    bool crashed = false;
    int exitCode = -1;  // the 8-bit exit status
    QString output;     // what it wrote on standard output
};

// One program of a group run together; environment holds "NAME=value"
// entries added to the inherited environment.
struct ProgramJob {
    QString program;
    QStringList arguments;
    QStringList environment;
};

// Text a running program writes, handed on as it arrives.
using ProgramOutput = std::function<void(const QString& text)>;

// Starts a program and waits for it, letting window messages run meanwhile.
// The callbacks (output, mayStart, ended) run on the window's thread, from
// whatever event loop it is in, so programs go on under a dialog the user
// opens; callable from the window's thread or a job's worker.
class Programs : public Replaceable<Programs> {
public:
    virtual ~Programs() = default;
    virtual ProgramResult runAndWait(const QString& program, const QStringList& arguments) = 0;
    // As runAndWait, and everything the program writes (standard output and
    // standard error) goes to output while it runs; the result holds the
    // standard output as runAndWait's does. This default hands on the
    // output once the program has ended.
    virtual ProgramResult runAndWatch(const QString& program, const QStringList& arguments,
                                      const ProgramOutput& output);
    // Runs the jobs in list order, at most atOnce of them at the same time,
    // and waits for all while window messages run. mayStart(i) is asked
    // before job i starts: false starts no further job. ended(i, result) is
    // called for each job as it ends, in the order they end. This default
    // runs them one after the other through runAndWait.
    virtual void runSeveralAndWait(const QList<ProgramJob>& jobs, int atOnce,
                                   const std::function<bool(int)>& mayStart,
                                   const std::function<void(int, const ProgramResult&)>& ended);
    static Programs& platformDefault();
};

class QtPrograms : public Programs {
public:
    ProgramResult runAndWait(const QString& program, const QStringList& arguments) override;
    ProgramResult runAndWatch(const QString& program, const QStringList& arguments,
                              const ProgramOutput& output) override;
    void runSeveralAndWait(const QList<ProgramJob>& jobs, int atOnce,
                           const std::function<bool(int)>& mayStart,
                           const std::function<void(int, const ProgramResult&)>& ended) override;
};

// The full result code of one of the outside programs: its last "result N"
// line (the exit status holds only its low byte). A program that ended
// without one (it crashed, or never started) gives missing.
int32_t programResultCode(const ProgramResult& run, int32_t missing = -1);
// The error number an outside program gave for a result it could not write
// (its "error N" line, before its result line); 0 when it gave none.
int programWriteError(const ProgramResult& run);

// Ends every program runAndWait is waiting for (the application is ending
// and will not wait for their results): each is asked to end (SIGTERM),
// and killed when it has not within two seconds. Returns how many there
// were.
int stopRunningPrograms();
bool programsRunning();

// Opens a document or a web page with the program the desktop associates
// with it, and returns at once. failed is called later, once, on the
// window's thread, when the launcher could not be started or ended saying
// it could not open the document; after a success nothing is called.
class DesktopShell : public Replaceable<DesktopShell> {
public:
    using LaunchFailed = std::function<void()>;
    virtual ~DesktopShell() = default;
    virtual void openDocument(const QString& path, LaunchFailed failed) = 0;
    virtual void openWebPage(const QString& url, LaunchFailed failed) = 0;
    static DesktopShell& platformDefault();
};

// Hands the document to the desktop's launcher, xdg-open, and reads its
// exit status when it ends, without waiting for it.
class QtDesktopShell : public DesktopShell {
public:
    void openDocument(const QString& path, LaunchFailed failed) override;
    void openWebPage(const QString& url, LaunchFailed failed) override;
};

}  // namespace vm::platform
