#pragma once
// ProcessFolder: one folder of a batch run. Divides the folder's file list
// into bracket sets, checks each set, and either hands it to the strip merge
// program or loads, aligns and blends it, merges it to HDR and tone-maps it,
// writing every step into the log and every result into the destination.
#include <QList>
#include <QString>
#include <QStringList>

#include "batch_settings.h"

class QWidget;

namespace vm::batch {

class BatchLog;
class RunOutputs;

// What ProcessFolder needs of the window that runs it. ProcessFolder runs
// inside the run's job: the window answers each call from there, reading its
// controls and showing its log on its own thread; boxes go to owner() there.
class BatchHost {
public:
    virtual ~BatchHost() = default;
    // The processing controls as they stand now (read at each set, so a
    // change during the run takes effect at the next set).
    virtual BatchChoices choices() = 0;
    // A copy: the settings dialogs may change them while the run goes on.
    virtual BatchSettings settings() = 0;
    virtual BatchRunState& runState() = 0;
    virtual BatchLog& log() = 0;
    virtual RunOutputs& outputs() = 0;
    virtual QWidget* owner() = 0;
    // The strip merge program's path.
    virtual QString stripMergeProgram() = 0;
};

struct FolderJob {
    QString folder;
    QString destination;
    QStringList entries;      // file names, in list order
    QList<int> selectedRows;  // the list's selection
};

void ProcessFolder(BatchHost& host, const FolderJob& job);

}  // namespace vm::batch
