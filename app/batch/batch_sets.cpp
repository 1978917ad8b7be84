/*
 * Divides a file list into bracket sets and derives names and numbers for them. planSets fixes the
 * set size and count once, either from a selection of two or more rows or from the frames-per-set
 * value. rowsOfSet then turns that plan into the list rows of one set. inExtensionFamily checks
 * later files against the first file's type, and BatchNameStem builds a name from the base names.
 */
#include "batch_sets.h"

#include <algorithm>

#include "frame/helpers.h"

namespace vm::batch {

SetPlan planSets(int entryCount, int32_t framesPerSet, const QList<int>& selectedRows) {
    SetPlan plan;
    // A single selected row is ignored and the whole list is planned.
    if (selectedRows.size() >= 2) {
        plan.selectionMode = true;
        plan.selectedRows = selectedRows;
        // Sorted so the set follows list order, whatever order the rows were selected in.
        std::sort(plan.selectedRows.begin(), plan.selectedRows.end());
        plan.K = int32_t(plan.selectedRows.size());
        plan.setCount = 1;
        return plan;
    }
    // For example, 10 entries with 3 per set give K 3 and setCount 3, and the tenth entry stays
    // unused. Zero entries give K 1 and setCount 0.
    plan.K = framesPerSet == 0 ? entryCount : framesPerSet;
    if (plan.K <= 0) plan.K = 1;
    plan.setCount = entryCount / plan.K;
    return plan;
}

QList<int> rowsOfSet(const SetPlan& plan, int g) {
    if (plan.selectionMode) return plan.selectedRows;
    QList<int> rows;
    // g is 1-based: set 2 with K 3 gives rows 3, 4 and 5.
    const int start = (g - 1) * plan.K;
    for (int i = 0; i < plan.K; ++i) rows << start + i;
    return rows;
}

bool inExtensionFamily(int16_t firstType, const QString& path) {
    switch (firstType) {
        case Module2::kTiffAsRaw:
            return Module2::HasExtension(path, u"tif");
        case Module2::kNotRecognised:
        case Module2::kBmp:
        case Module2::kRadiance:
        case Module2::kOpenExr:
            return true;  // no set is made of these
        default:
            return Module2::ImageFileType(path) == firstType;
    }
}

QString BatchNameStem(const QStringList& baseNames) {
    if (baseNames.isEmpty()) return QString();
    const QString& first = baseNames.first();
    const qsizetype K = baseNames.size();
    QString prefix;
    qsizetype longest = first.size();
    for (qsizetype i = 1; i < K; ++i) {
        if (i == 1)
            prefix = Module2::CommonPrefix(first, baseNames[i], 2);
        else if (!prefix.isEmpty())
            prefix = Module2::CommonPrefix(prefix, baseNames[i], 2);
        longest = std::max(longest, baseNames[i].size());
    }
    QString stem;
    // Short distinct tails read well joined; long or many names get a count.
    constexpr qsizetype kMaxTail = 8;
    // Joined only when the prefix is non-empty and every name is less than 8 characters longer
    // than it.
    if (!prefix.isEmpty() && longest - prefix.size() < kMaxTail) {
        stem = first;
        for (qsizetype i = 1; i < K; ++i) stem += QStringLiteral("_") + baseNames[i].mid(prefix.size());
    }
    constexpr qsizetype kMaxJoined = 7;
    // For example, nine names starting with "A" give "AUnd8Mehr".
    if (stem.isEmpty() || K > kMaxJoined)
        stem = first + QStringLiteral("Und") + QString::number(K - 1) + QStringLiteral("Mehr");
    return stem;
}

std::optional<int32_t> wholeNumberText(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    // Trimmed text outside the 16-bit signed range is rejected, so "40000" gives nothing.
    if (!ok || v < -32768 || v > 32767) return std::nullopt;
    return v;
}

std::optional<int32_t> framesPerSetText(const QString& text) {
    if (text == QLatin1String("all")) return 0;
    return wholeNumberText(text);
}

}  // namespace vm::batch
