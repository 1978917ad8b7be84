// Product-key values of the per-user settings file.
#include "settings_file.h"

#include <ext/stdio_filebuf.h>

#include <cctype>
#include <cstdlib>
#include <istream>

#include "vm_regular_file.h"

namespace vm {
namespace {

// Removes only leading and trailing spaces and tabs. A line of nothing but blanks gives an empty
// string, so the caller skips it as an empty line.
std::string trimBlanks(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Compares byte by byte with tolower. The cast to unsigned char keeps bytes above 127 out of
// tolower's undefined negative range. Strings of different lengths differ at once.
bool equalsIgnoreCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Only two escapes are decoded: a doubled backslash and backslash-n. Any other backslash,
// including one at the very end, is copied as it stands, so the text a\nb becomes a, a newline and
// b.
std::string unescape(const std::string& data) {
    std::string out;
    out.reserve(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\\' && i + 1 < data.size()) {
            if (data[i + 1] == '\\') { out += '\\'; ++i; continue; }
            if (data[i + 1] == 'n') { out += '\n'; ++i; continue; }
        }
        out += data[i];
    }
    return out;
}

}  // namespace

// A set, non-empty XDG_CONFIG_HOME wins. Otherwise HOME plus /.config is used. An empty result
// tells productKeyText to give nullopt.
std::string settingsFilePath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return {};
        base = std::string(home) + "/.config";
    }
    return base + "/Quillmarsh/Velumetric/settings.ini";
}

std::optional<std::string> productKeyTextIn(std::istream& in, const std::string& name) {
    std::string line;
    while (std::getline(in, line)) {
        // Drops the carriage return of CRLF files before trimming and matching.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string item = trimBlanks(line);
        if (item.empty() || item[0] == ';') continue;
        // Comment lines starting with ';' were skipped above, so only key lines before the first
        // section are searched.
        if (item[0] == '[') break;  // the first section ends the product key
        size_t eq = item.find('=');
        if (eq == std::string::npos || !equalsIgnoreCase(trimBlanks(item.substr(0, eq)), name)) continue;
        std::string value = item.substr(eq + 1);
        size_t colon = value.find(':');
        // The first line whose name matches decides. If its value has no kind before a colon, or
        // the kind is not sz, the result is nullopt and later lines are not tried.
        if (colon == std::string::npos || !equalsIgnoreCase(trimBlanks(value.substr(0, colon)), "sz"))
            return std::nullopt;
        // Keep the text as written after the kind; only the line's outer blanks were trimmed.
        size_t start = line.find('=');
        // Works from the untrimmed line, so blanks after the kind's colon stay in the text;
        // "Key=sz: abc" gives " abc".
        std::string raw = line.substr(start + 1);
        raw = raw.substr(raw.find(':') + 1);
        return unescape(raw);
    }
    return std::nullopt;
}

std::optional<std::string> productKeyText(const std::string& name) {
    std::string path = settingsFilePath();
    if (path.empty()) return std::nullopt;
    const int fd = openRegular(path.c_str());
    if (fd < 0) return std::nullopt;
    // The buffer takes over fd and closes it when it goes out of scope, on every return.
    __gnu_cxx::stdio_filebuf<char> buffer(fd, std::ios::in | std::ios::binary);  // closes fd
    std::istream file(&buffer);
    return productKeyTextIn(file, name);
}

}  // namespace vm
