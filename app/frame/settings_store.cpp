#include "settings_store.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <optional>

namespace RegistrySetting {

namespace {

const QString kDword = QStringLiteral("dword");
const QString kText = QStringLiteral("sz");

// One parsed line of the file. Lines are kept as read so a rewrite changes
// only the value it writes; everything else (comments, other kinds, the
// product key's own values) survives.
struct Line {
    QString raw;
    bool isSection = false;
    QString section;  // for a section header: its trimmed name
    bool isValue = false;
    QString name;
    QString kind;
    QString data;
};

struct SettingsFile {
    bool exists = false;
    QList<Line> lines;
};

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
    const qsizetype eq = text.indexOf(u'=');
    if (eq <= 0) return line;
    const qsizetype colon = text.indexOf(u':', eq + 1);
    if (colon < 0) return line;
    line.isValue = true;
    line.name = text.left(eq).trimmed();
    line.kind = text.mid(eq + 1, colon - eq - 1).trimmed().toLower();
    line.data = text.mid(colon + 1);
    return line;
}

std::optional<SettingsFile> load() {
    SettingsFile file;
    QFile f(SettingsFilePath());
    if (!f.exists()) return file;
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    file.exists = true;
    const QString all = QString::fromUtf8(f.readAll());
    QStringList texts = all.split(u'\n');
    if (!texts.isEmpty() && texts.last().isEmpty()) texts.removeLast();  // the final line feed
    for (QString& t : texts) {
        if (t.endsWith(u'\r')) t.chop(1);  // tolerate a file edited with CR LF line ends
        file.lines.append(parseLine(t));
    }
    return file;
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

bool save(const SettingsFile& file) {
    const QString path = SettingsFilePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    QByteArray bytes;
    for (const Line& line : file.lines) {
        bytes += line.raw.toUtf8();
        bytes += '\n';
    }
    if (out.write(bytes) != bytes.size()) return false;
    return out.commit();
}

void write(const QString& sectionIn, const QString& name, const QString& kind, const QString& data) {
    const QString section = sectionIn.trimmed();
    if (!storableName(name) || !storableSection(section)) return;
    std::optional<SettingsFile> loaded = load();
    if (!loaded) return;  // unreadable: rewriting it would lose what it holds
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
