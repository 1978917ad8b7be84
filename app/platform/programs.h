#pragma once
#include <QString>
#include <QStringList>
#include <functional>

#include "service.h"

namespace vm::platform {

struct ProgramResult {
    bool started = false;  // false: the program could not be started at all
    bool crashed = false;
    int exitCode = -1;  // the 8-bit exit status
    QString output;     // what it wrote on standard output
};

// Starts a program and waits for it, letting window messages run meanwhile.
class Programs : public Replaceable<Programs> {
public:
    virtual ~Programs() = default;
    virtual ProgramResult runAndWait(const QString& program, const QStringList& arguments) = 0;
    static Programs& platformDefault();
};

class QtPrograms : public Programs {
public:
    ProgramResult runAndWait(const QString& program, const QStringList& arguments) override;
};

// Kills every program runAndWait is waiting for (the application is ending
// and will not wait for their results). Returns how many there were.
int stopRunningPrograms();
bool programsRunning();

// Opens a document or a web page with the program the desktop associates
// with it. The outcome is not reported.
class DesktopShell : public Replaceable<DesktopShell> {
public:
    virtual ~DesktopShell() = default;
    virtual void openDocument(const QString& path) = 0;
    virtual void openWebPage(const QString& url) = 0;
    static DesktopShell& platformDefault();
};

class QtDesktopShell : public DesktopShell {
public:
    void openDocument(const QString& path) override;
    void openWebPage(const QString& url) override;
};

}  // namespace vm::platform
