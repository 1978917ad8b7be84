#pragma once
// The application's persistent settings: named values in sections under the
// product key, kept in the per-user settings file (docs/settings-file.md).
// Every call reads (and a write rewrites) the file, except while a
// ReadingOnce lives. Failures show no box; reads then give the fixed
// answers below, and a write that is lost says so on standard error, once
// per file. A file that is not a regular file of at most 1 MB is never read
// (standard error says so): the answers are those of an unreadable file.
// One larger than 1 MB is set aside at the next write (kept beside it as
// settings.ini.too-large), and a fresh file with the product key's values
// of its head takes its place.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

namespace RegistrySetting {

// While one lives, the file is read once and that reading answers every
// read (start-up reads many values); a write in between is seen.
class ReadingOnce {
public:
    ReadingOnce();
    ~ReadingOnce();
    ReadingOnce(const ReadingOnce&) = delete;
    ReadingOnce& operator=(const ReadingOnce&) = delete;
};

// One line of the file as parsed. Lines are kept as read so a rewrite
// changes only the value it writes; everything else (comments, other
// kinds, the product key's own values) survives. A line that is none of
// these, or no UTF-8 text (a damaged file), is read past and left out of
// the rewrite, so a damaged file becomes a small valid one again.
struct SettingsLine {
    QString raw;
    bool understood = true;
    bool isSection = false;
    QString section;  // for a section header: its trimmed name
    bool isValue = false;
    QString name;
    QString kind;
    QString data;
};

// The file's text split into its lines.
QList<SettingsLine> parseSettingsText(const QByteArray& bytes);

// Stores a number (kind dword) or a text (kind sz), creating the file and
// the section when they are missing. A value that cannot be stored leaves
// the file as it was.
void WriteRegLong(const QString& section, const QString& name, int32_t value);
void WriteRegString(const QString& section, const QString& name, const QString& text);

// The stored number; -1000 when the section does not exist; 0 when the
// value is missing, is not a number or cannot be read.
int32_t ReadRegLong(const QString& section, const QString& name);
// The stored text; empty when the value is missing, is not a text or
// cannot be read.
QString ReadRegString(const QString& section, const QString& name);

// ${XDG_CONFIG_HOME:-$HOME/.config}/Quillmarsh/Velumetric/settings.ini
QString SettingsFilePath();

constexpr int32_t kMissingSection = -1000;

}  // namespace RegistrySetting
