#pragma once
// The batch or the conversion window, open on a source folder (the
// conversion window listing RAW and TIFF files), driven alike: its trees,
// its chosen folders, its list, Start and its log.
#include <QListWidget>
#include <QString>
#include <QTreeView>

#include "batch/frmBatch.h"
#include "batch/frmConvert.h"

namespace batchtest {

struct EitherWindow {
    EitherWindow(const QString& kind, const QString& source) : batchWindow(kind == "batch") {
        if (batchWindow) {
            batch.show();
            batch.setSourcePath(source);
        } else {
            convert.show();
            convert.chkConvert2HDR->setChecked(true);
            convert.setSourcePath(source);
        }
    }
    QTreeView* tree(bool source) const {
        if (batchWindow) return source ? batch.dirSource : batch.dirDestination;
        return source ? convert.dirSource : convert.dirDestination;
    }
    QString path(bool source) const {
        if (batchWindow) return source ? batch.sourcePath() : batch.destinationPath();
        return source ? convert.sourcePath() : convert.destinationPath();
    }
    QListWidget* list() const { return batchWindow ? batch.ficListe : convert.ficListe; }
    void chooseSource(const QString& folder) {
        if (batchWindow)
            batch.setSourcePath(folder);
        else
            convert.setSourcePath(folder);
    }
    // Picks "Ordner wählen" and the folder; the destination tree.
    QTreeView* chooseDestination(const QString& folder) {
        (batchWindow ? batch.optSelect : convert.optSelect)->click();
        if (batchWindow)
            batch.setDestinationPath(folder);
        else
            convert.setDestinationPath(folder);
        return tree(false);
    }
    QString progressLog() const {
        return batchWindow ? batch.progressLog().text() : convert.progressLog().text();
    }
    // Start, the batch window averaging each set.
    void start() {
        if (batchWindow) {
            batch.chkAverage->setChecked(true);
            batch.btnOK_Click();
        } else {
            convert.btnOK_Click();
        }
    }

    bool batchWindow;
    frmBatch batch;
    frmConvert convert;
};

}  // namespace batchtest
