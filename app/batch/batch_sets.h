#pragma once
// How a folder's file list is divided into bracket sets, which file endings
// a set accepts, the name stem of the first-file naming scheme, and the
// reading of the window's numeric combo texts.
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace vm::batch {

struct SetPlan {
    int32_t K = 1;         // images per set
    int32_t setCount = 0;  // entries left over at the end are not processed
    bool selectionMode = false;
    QList<int> selectedRows;  // in list order, selection mode only
};

// framesPerSet 0 means "all". Two or more selected rows form the only set.
SetPlan planSets(int entryCount, int32_t framesPerSet, const QList<int>& selectedRows);
// The list rows of set g (1-based).
QList<int> rowsOfSet(const SetPlan& plan, int g);

// Whether a later file of a set has an ending the first file's type accepts.
bool inExtensionFamily(int16_t firstType, const QString& path);

// The stem of naming scheme 3 from the set's base names, in set order.
QString BatchNameStem(const QStringList& baseNames);

// "all" is 0; otherwise a whole number; nothing for any other text.
std::optional<int32_t> framesPerSetText(const QString& text);
std::optional<int32_t> wholeNumberText(const QString& text);

}  // namespace vm::batch
