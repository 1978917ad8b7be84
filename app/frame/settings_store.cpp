#include "settings_store.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringList>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "vm_regular_file.h"

namespace RegistrySetting {

namespace {

const QString kDword = QStringLiteral("dword");
const QString kText = QStringLiteral("sz");

using Line = SettingsLine;

struct SettingsFile {
    bool exists = false;
    QList<Line> lines;
};

// A value's kind is a word: letters, digits and underscores.
bool isKindWord(const QString& kind) {
    if (kind.isEmpty()) return false;
    for (QChar c : kind)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_') return false;
    return true;
}

Line parseLine(const QString& text) {
    Line line;
    line.raw = text;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u';')) return line;
    if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
        line.isSection = true;
        line.section = trimmed.mid(1, trimmed.size() - 2).trimmed();
        return line;
    }
    line.understood = false;
    const qsizetype eq = text.indexOf(u'=');
    if (eq <= 0) return line;
    const qsizetype colon = text.indexOf(u':', eq + 1);
    if (colon < 0) return line;
    line.isValue = true;
    line.name = text.left(eq).trimmed();
    line.kind = text.mid(eq + 1, colon - eq - 1).trimmed().toLower();
    line.data = text.mid(colon + 1);
    line.understood = !line.name.isEmpty() && isKindWord(line.kind);
    return line;
}

// A settings file is a few kilobytes; anything larger, or anything that is
// not a regular file (a FIFO would block the start forever, a device never
// ends), is not read: the defaults hold and standard error says why, once.
constexpr qint64 kLargestSettingsFile = 1 << 20;

void refuse(const QString& path, const char* why) {
    static QString told;
    if (told == path) return;
    told = path;
    std::fprintf(stderr, "Velumetric: settings file %s %s; the defaults are used\n", qPrintable(path), why);
}

// Why no file was read: one that could not be, or one too large to be a
// settings file.
enum class Unread { CannotRead, TooLarge };

std::optional<SettingsFile> readFromDisk(Unread* why = nullptr) {
    SettingsFile file;
    const QString path = SettingsFilePath();
    const QByteArray native = QFile::encodeName(path);
    auto unread = [why](Unread reason) {
        if (why) *why = reason;
        return std::nullopt;
    };
    const int fd = vm::openRegular(native.constData());
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return file;  // not written yet
        if (errno == vm::kNotARegularFile) refuse(path, "is not a regular file");
        return unread(Unread::CannotRead);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return unread(Unread::CannotRead);
    }
    if (st.st_size > kLargestSettingsFile) {
        ::close(fd);
        refuse(path, "is larger than 1 MB");
        return unread(Unread::TooLarge);
    }
    QByteArray bytes;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return unread(Unread::CannotRead);
        }
        if (n == 0) break;
        bytes.append(chunk, n);
        if (bytes.size() > kLargestSettingsFile) {  // grew while read
            ::close(fd);
            refuse(path, "is larger than 1 MB");
            return unread(Unread::TooLarge);
        }
    }
    ::close(fd);
    file.exists = true;
    file.lines = parseSettingsText(bytes);
    return file;
}

// While a ReadingOnce lives on this thread, the file read first serves
// every read of the thread.
thread_local int readingOnceDepth = 0;
thread_local std::optional<std::optional<SettingsFile>> heldFile;

std::optional<SettingsFile> load() {
    if (readingOnceDepth == 0) return readFromDisk();
    if (!heldFile) heldFile = readFromDisk();
    return *heldFile;
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool sectionExists(const SettingsFile& file, const QString& section) {
    if (section.isEmpty()) return file.exists;
    for (const Line& line : file.lines)
        if (line.isSection && sameName(line.section, section)) return true;
    return false;
}

// Index of the first line holding the value, or -1.
qsizetype findValue(const SettingsFile& file, const QString& section, const QString& name) {
    bool inside = section.isEmpty();
    for (qsizetype i = 0; i < file.lines.size(); ++i) {
        const Line& line = file.lines[i];
        if (line.isSection)
            inside = !section.isEmpty() && sameName(line.section, section);
        else if (inside && line.isValue && sameName(line.name, name))
            return i;
    }
    return -1;
}

// Where a new value of an existing section goes: after the last value of
// the section's first block (the product key's block is the lines before
// the first header), so comments and blank lines that follow stay behind it.
qsizetype insertionPoint(const SettingsFile& file, const QString& section) {
    qsizetype begin = 0;
    if (!section.isEmpty()) {
        while (!(file.lines[begin].isSection && sameName(file.lines[begin].section, section))) ++begin;
        ++begin;
    }
    qsizetype at = begin;
    for (qsizetype i = begin; i < file.lines.size() && !file.lines[i].isSection; ++i)
        if (file.lines[i].isValue) at = i + 1;
    return at;
}

QString escape(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else
            out += c;
    }
    return out;
}

QString unescape(const QString& data) {
    QString out;
    out.reserve(data.size());
    for (qsizetype i = 0; i < data.size(); ++i) {
        const QChar c = data[i];
        if (c == u'\\' && i + 1 < data.size()) {
            const QChar next = data[i + 1];
            if (next == u'\\' || next == u'n') {
                out += next == u'n' ? QChar(u'\n') : QChar(u'\\');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// A name must survive the trip through one line of the file.
bool storableName(const QString& name) {
    return !name.isEmpty() && !name.contains(u'=') && !name.contains(u'\n') && !name.contains(u'\r') &&
           !name.trimmed().startsWith(u'[') && !name.trimmed().startsWith(u';') && name.trimmed() == name;
}

bool storableSection(const QString& section) {
    return !section.contains(u']') && !section.contains(u'\n') && !section.contains(u'\r');
}

// Says once per file that lines were left out of a rewrite.
void noteLeftOut(const QString& path, qsizetype lines) {
    static QString told;
    if (told == path) return;
    told = path;
    std::fprintf(stderr, "Velumetric: settings file %s held %lld unreadable lines; they were left out\n",
                 qPrintable(path), static_cast<long long>(lines));
}

// Says once per file that changes to it are lost, and why.
void noteUnsaved(const QString& path, const QString& why) {
    static QString told;
    if (told == path) return;
    told = path;
    std::fprintf(stderr, "Velumetric: settings file %s cannot be written (%s); changes are not saved\n",
                 qPrintable(path), qPrintable(why));
}

// An oversized file is never read, so it would hold every change back for
// good: it is kept under a name of its own (never over an earlier one), and
// a fresh file takes its place. That file starts with the product key's
// values from the kept file's head (where the install recorded the
// program's folder, which the imaging library reads there). Nothing when
// the file could not be moved.
std::optional<SettingsFile> setAside(const QString& path) {
    constexpr int kMostKept = 100;
    for (int n = 1; n <= kMostKept; ++n) {
        const QString aside =
            path + QStringLiteral(".too-large") + (n > 1 ? u'-' + QString::number(n) : QString());
        if (QFileInfo::exists(aside)) continue;
        if (!QFile::rename(path, aside)) break;
        std::fprintf(stderr,
                     "Velumetric: settings file %s was larger than 1 MB; it is kept as %s and a new one "
                     "is started\n",
                     qPrintable(path), qPrintable(aside));
        SettingsFile fresh;
        QFile kept(aside);
        if (kept.open(QIODevice::ReadOnly)) {
            for (const Line& line : parseSettingsText(kept.read(kLargestSettingsFile))) {
                if (line.isSection) break;
                if (line.isValue && line.understood) fresh.lines.append(line);
            }
        }
        return fresh;
    }
    noteUnsaved(path, QStringLiteral("it is larger than 1 MB and could not be set aside"));
    return std::nullopt;
}

void save(const SettingsFile& file) {
    const QString path = SettingsFilePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        noteUnsaved(path, QStringLiteral("its folder cannot be made"));
        return;
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        noteUnsaved(path, out.errorString());
        return;
    }
    QByteArray bytes;
    qsizetype leftOut = 0;
    bool inLeftOutSection = false;  // its values would otherwise join the section before
    for (const Line& line : file.lines) {
        if (line.isSection) inLeftOutSection = !line.understood;
        if (!line.understood || inLeftOutSection) {
            ++leftOut;
            continue;
        }
        bytes += line.raw.toUtf8();
        bytes += '\n';
    }
    if (leftOut > 0) noteLeftOut(path, leftOut);
    heldFile.reset();  // the next read sees what was written
    // Flushed before the commit: Qt's commit puts the file in the old one's
    // place even when the bytes it still held could not be written (a full
    // disk), which would leave an empty settings file and no note.
    if (out.write(bytes) != bytes.size() || !out.flush() || !out.commit())
        noteUnsaved(path, out.errorString());
}

void write(const QString& sectionIn, const QString& name, const QString& kind, const QString& data) {
    const QString section = sectionIn.trimmed();
    if (!storableName(name) || !storableSection(section)) return;
    // Always from the disk: a change made meanwhile is kept.
    Unread why = Unread::CannotRead;
    std::optional<SettingsFile> loaded = readFromDisk(&why);
    if (!loaded && why == Unread::TooLarge) loaded = setAside(SettingsFilePath());
    if (!loaded) {
        // Rewriting what could not be read would lose what it holds.
        if (why == Unread::CannotRead) noteUnsaved(SettingsFilePath(), QStringLiteral("it cannot be read"));
        return;
    }
    SettingsFile& file = *loaded;
    Line value = parseLine(name + u'=' + kind + u':' + data);

    const qsizetype at = findValue(file, section, name);
    if (at >= 0) {
        value = parseLine(file.lines[at].name + u'=' + kind + u':' + data);  // keep the first spelling
        file.lines[at] = value;
    } else if (section.isEmpty() || sectionExists(file, section)) {
        file.lines.insert(insertionPoint(file, section), value);
    } else {
        file.lines.append(parseLine(u'[' + section + u']'));
        file.lines.append(value);
    }
    save(file);
}

}  // namespace

QList<SettingsLine> parseSettingsText(const QByteArray& bytes) {
    QList<SettingsLine> lines;
    qsizetype begin = 0;
    while (begin < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', begin);
        if (end < 0) end = bytes.size();
        // Each line decoded alone: bytes that are no UTF-8 mark their own
        // line, not the whole file.
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString t = utf8(QByteArrayView(bytes).sliced(begin, end - begin));
        if (t.endsWith(u'\r')) t.chop(1);  // tolerate a file edited with CR LF line ends
        Line line = parseLine(t);
        if (utf8.hasError()) line.understood = false;
        lines.append(line);
        begin = end + 1;
    }
    return lines;
}

ReadingOnce::ReadingOnce() {
    ++readingOnceDepth;
}

ReadingOnce::~ReadingOnce() {
    if (--readingOnceDepth == 0) heldFile.reset();
}

QString SettingsFilePath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Quillmarsh/Velumetric/settings.ini");
}

void WriteRegLong(const QString& section, const QString& name, int32_t value) {
    write(section, name, kDword, QString::number(value));
}

void WriteRegString(const QString& section, const QString& name, const QString& text) {
    write(section, name, kText, escape(text));
}

int32_t ReadRegLong(const QString& sectionIn, const QString& name) {
    const QString section = sectionIn.trimmed();
    const std::optional<SettingsFile> file = load();
    if (!file) return 0;
    if (!sectionExists(*file, section)) return kMissingSection;
    const qsizetype at = findValue(*file, section, name);
    if (at < 0 || file->lines[at].kind != kDword) return 0;
    bool ok = false;
    const int value = file->lines[at].data.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

QString ReadRegString(const QString& sectionIn, const QString& name) {
    const QString section = sectionIn.trimmed();
    const std::optional<SettingsFile> file = load();
    if (!file) return {};
    const qsizetype at = findValue(*file, section, name);
    if (at < 0 || file->lines[at].kind != kText) return {};
    return unescape(file->lines[at].data);
}

}  // namespace RegistrySetting
