// frmBatch: the run started by "Start" over the source folder or its
// subfolders, the results folder, Stop, and the run's closing lines.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "Velumetric25Lib.h"
#include "batch_sets.h"
#include "file_failures.h"
#include "frame/notice_boxes.h"
#include "frame/settings_store.h"
#include "frmBatch.h"
#include "platform/background_jobs.h"
#include "platform/busy.h"
#include "platform/message_box.h"

using vm::batch::BatchChoices;
using vm::platform::MsgAnswer;
using vm::platform::MsgButtons;
using vm::platform::MsgIcon;

// Read on the window's thread, also for the run's job.
BatchChoices frmBatch::choices() {
    // Runs controlChoices on the window's thread and copies the result out, so it can be called
    // from the run's job as well as from the window.
    BatchChoices c;
    vm::platform::onUiThread([&] { c = controlChoices(); });
    return c;
}

vm::batch::BatchSettings frmBatch::settings() {
    vm::batch::BatchSettings s;
    vm::platform::onUiThread([&] { s = settingsValues; });
    return s;
}

// Starts from the last accepted choices, so a combo text that does not parse keeps its previous
// value instead of failing.
BatchChoices frmBatch::controlChoices() {
    BatchChoices c = lastChoices_;
    if (const auto k = vm::batch::framesPerSetText(cmbKmax->currentText())) c.framesPerSet = *k;
    if (const auto p = vm::batch::wholeNumberText(cmbPrecision->currentText())) c.precision = *p;
    if (const auto r = vm::batch::wholeNumberText(cmbRadius->currentText())) c.radius = *r;
    if (const auto q = vm::batch::wholeNumberText(cmbJpegQ->currentText()))
        c.jpegQuality = std::clamp(*q, 0, 100);
    c.tiffOutput = cmbFormat->currentText() == QLatin1String("TIFF");
    c.openExr = cmbFormatHDRI->currentText() == QLatin1String("OpenEXR");
    c.subFolders = chkSubFolder->isChecked();
    c.generateHdr = chkGenerateHDR->isChecked();
    c.localDetail = chkTM1->isChecked();
    c.globalTone = chkTM2->isChecked();
    c.average = chkAverage->isChecked();
    c.autoBlend = chkAuto->isChecked();
    c.adjust = chkAdjust->isChecked();
    c.light = chkLight->isChecked();
    c.enhanced = chkEnhanced->isChecked();
    c.align = chkAlign->isChecked();
    c.uncrop = chkUncrop->isChecked();
    c.outputAlign = chkOutputAlign->isChecked();
    c.removeHdr = chkNoSaveHDRI->isChecked();
    // Stored as the fallback for the next call.
    lastChoices_ = c;
    return c;
}

void frmBatch::SetRunningState(bool on) {
    running_ = on;
    vm::batch::showRunButtons(btnOK, btnCancel, btnStop, on);
}

void frmBatch::btnStop_Click() {
    // Only raises a flag; runFolders checks it before each subfolder, and the run's job writes the
    // closing line when it is set.
    runValues.StopRequested = true;
}

// The numeric combo texts, refused before anything starts.
bool frmBatch::checkTexts() {
    struct Text {
        QComboBox* box;
        bool ok;
        const char* what;
    };
    // Texts are checked in this order and the first invalid one is named in a box; nothing starts
    // after a refusal.
    const Text texts[] = {
        {cmbKmax, vm::batch::framesPerSetText(cmbKmax->currentText()).has_value(), "Anzahl der Bilder"},
        {cmbRadius, vm::batch::wholeNumberText(cmbRadius->currentText()).has_value(), "Radius"},
        {cmbPrecision, vm::batch::wholeNumberText(cmbPrecision->currentText()).has_value(), "Präzision"},
        {cmbJpegQ, vm::batch::wholeNumberText(cmbJpegQ->currentText()).has_value(), "JPEG Qualität"},
    };
    for (const Text& t : texts) {
        if (t.ok) continue;
        informationBox(this, QStringLiteral("Ungültige Eingabe für ") + QString::fromUtf8(t.what) +
                                 QStringLiteral(": \"") + t.box->currentText() +
                                 QStringLiteral("\". Bitte wählen Sie einen Wert aus der Liste."));
        return false;
    }
    return true;
}

bool frmBatch::confirmRun() {
    auto ask = [this](const QString& text) {
        return vm::platform::messageBox(text, QString(), MsgIcon::Question, MsgButtons::YesNo, this) ==
               MsgAnswer::Yes;
    };
    // When both are checked the Enhanced text and its longer time are used.
    if (chkEnhanced->isChecked() || chkLight->isChecked()) {
        const bool enhanced = chkEnhanced->isChecked();
        const QString n = enhanced ? QStringLiteral("Intensive/Enhanced") : QStringLiteral("Intensive/Light");
        const QString m = enhanced ? QStringLiteral("10") : QStringLiteral("5");
        const QString text =
            QStringLiteral("Sie haben L&S ") + n +
            QStringLiteral(
                " ausgewählt. Achtung: Diese Berechnung läuft "
                "recht langsam ab.") +
            kCrLf + QStringLiteral("Es wird zum Beispiel ungefähr ") + m +
            QStringLiteral(" Minuten dauern, um 3 x 4 MegaPixel Bilder auf einem") + kCrLf +
            QStringLiteral(
                "Computer mit 1.5 GB RAM zu berechnen.  Es kann sogar noch länger dauern wenn Ihre "
                "Bilder größer sind ") +
            kCrLf + QStringLiteral("oder wenn Ihr Computer über weniger Hauptspeicher verfügt.") + kCrLf +
            kCrLf + QStringLiteral("Sind Sie sicher, dass Sie die Batchverarbeitung ausführen wollen mit ") +
            n + QStringLiteral("?");
        if (!ask(text)) return false;
    }
    // The three remaining questions are asked only for strip-wise processing; any No cancels the
    // run.
    if (!settingsValues.spareMem) return true;
    const QString proceed = kCrLf + kCrLf + QStringLiteral("Wollen Sie fortfahren?");
    if (chkAlign->isChecked() &&
        !ask(QStringLiteral(
                 "Sie haben Bilder Ausrichten und Streifenweise Verarbeitung gleichzeitig ausgewählt.") +
             kCrLf + kCrLf +
             QStringLiteral(
                 "Die automatische Ausrichtung kann nicht zusammen mit der streifenweisen Verarbeitung "
                 "ausgeführt werden.") +
             kCrLf + QStringLiteral("Die Ausrichtung wird daher nicht ausgeführt.") + proceed))
        return false;
    if (settingsValues.needGhostRemoval &&
        !ask(
            QStringLiteral("Sie haben die Optionen Geisterbilder unterdrücken und Streifenweise Verarbeitung "
                           "gleichzeitig ausgewählt.") +
            kCrLf + kCrLf +
            QStringLiteral("Bitte beachten Sie, dass die Option Geisterbilder unterdrücken ignoriert wird.") +
            proceed))
        return false;
    if (cmbFormatHDRI->currentText() == QLatin1String("OpenEXR") &&
        !ask(QStringLiteral("Sie haben die streifenweise Verarbeitung gewählt.") + kCrLf + kCrLf +
             QStringLiteral(
                 "Bitte beachten Sie, dass das HDR-Bild mit dieser Einstellung nur als Radiance RGB "
                 "(.hdr) gesichert werden kann.") +
             proceed))
        return false;
    return true;
}

// Makes the first free results folder under the source; empty (after its
// box) when it cannot be made.
QString frmBatch::makeResultFolder(const QString& source) {
    // ResultFolderName treats a name as free when vm_checkfolder returns -1 for its path.
    const QString name = vm::batch::ResultFolderName(
        source, [](const QString& path) { return vm_checkfolder(path.toLocal8Bit().constData()) == -1; });
    // A non-zero result is a failure; the box names the folder and the source, and the caller then
    // runs nothing.
    if (vm_makefolder(source.toLocal8Bit().constData(), name.toLocal8Bit().constData()) != 0) {
        errorBox(this,
                 QStringLiteral("Could not create subfolder ") + name +
                     QStringLiteral(" under the directory: ") + kCrLf + source,
                 QString());
        return QString();
    }
    return vm::batch::inFolder(source, name);
}

void frmBatch::btnOK_Click() {
    // A second click during a run is ignored, as are invalid combo texts and a missing source
    // folder.
    if (running_ || !checkTexts() || !vm::batch::sourceFolderThere(this, sourceFolder_)) return;
    // A destination that has gone is named, never made anew: on an unmounted
    // volume's empty mount point the results would fill the system disk. One
    // that may not be written into is named too, before any work is done.
    if (optSelect->isChecked() && (!vm::batch::destinationFolderThere(this, destinationFolder_) ||
                                   !vm::batch::destinationWritable(this, destinationPath())))
        return;
    // Run counters and the output list are cleared before the questions, so a cancelled
    // confirmation also leaves them empty.
    runValues = vm::batch::BatchRunState{};
    outputs_.clear();
    if (!confirmRun()) return;

    // The busy cursor lasts until this method returns.
    vm::platform::BusyCursor busy;
    SetRunningState(true);
    const QString source = sourcePath();
    // The source is stored before the results folder is known, so it is kept even when that folder
    // cannot be made.
    RegistrySetting::WriteRegString(QStringLiteral("Batch"), QStringLiteral("LastSourceDir"), source);
    fileList_->show(source);
    // "Same folder" makes a new results folder under the source on every run; otherwise the chosen
    // destination is used as it is.
    const QString results = optSame->isChecked() ? makeResultFolder(source) : destinationPath();
    // An empty results path skips the run, but the running state is still reset below.
    if (!results.isEmpty()) {
        txtProgress->setVisible(true);
        // The whole run is one job, which reads the controls and writes the
        // log through the window's thread: a dialog or a message the user
        // opens meanwhile holds none of its sets.
        vm::platform::runBesideUi([&] {
            runFolders(source, results);
            if (runValues.StopRequested) log_.appendClosing(QStringLiteral("Batch vom Benutzer angehalten."));
        });
    }
    // Cleared so the next run does not start already stopped.
    runValues.StopRequested = false;
    SetRunningState(false);
}

void frmBatch::runFolders(const QString& source, const QString& results) {
    using vm::platform::onUiThread;
    // The folder's list as the window shows it (in the subfolders run, once
    // it points at the folder).
    auto folderJob = [&](const QString& folder) {
        vm::batch::FolderJob job{folder, results, {}, {}};
        onUiThread([&] {
            for (int i = 0; i < ficListe->count(); ++i) {
                job.entries << ficListe->item(i)->text();
                if (ficListe->item(i)->isSelected()) job.selectedRows << i;
            }
        });
        return job;
    };
    bool subFolders = false;
    onUiThread([&] { subFolders = chkSubFolder->isChecked(); });
    // Without subfolders, the source folder is processed as one job under its own log heading.
    if (!subFolders) {
        log_.start(vm::batch::kFolderPrefix + source);
        vm::batch::ProcessFolder(*this, folderJob(source));
    } else {
        // Only direct subfolders are taken, sorted by name without regard to case.
        const QFileInfoList subfolders =
            QDir(source).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
        int processed = 0;
        for (const QFileInfo& sub : subfolders) {
            // A stop skips the remaining folders and the closing line.
            if (runValues.StopRequested) return;
            // Folders whose names begin with the results base name, made by earlier runs, are
            // skipped and not counted.
            if (sub.fileName().startsWith(vm::batch::kResultFolderBase)) continue;
            onUiThread([&] { fileList_->show(sub.filePath()); });
            log_.append(vm::batch::kFolderPrefix + sub.filePath());
            ++processed;
            vm::batch::ProcessFolder(*this, folderJob(sub.filePath()));
        }
        // Folder errors are kept only when every subfolder had one: 2 errors among 5 subfolders
        // reset the count to 0, 5 of 5 keep it; skipped results folders count toward the total.
        if (runValues.FoldersWithError < subfolders.size()) runValues.FoldersWithError = 0;
        // A run that processed no subfolder counts as one folder error, which also suppresses the
        // closing line below.
        if (processed == 0) {
            log_.appendAndPump(
                QStringLiteral("##Fehler: Es konnten keine Unterordner zur Verarbeitung gefunden "
                               "werden."));
            ++runValues.FoldersWithError;
        }
    }
    // The destination is stored even when folders failed.
    onUiThread([&] {
        RegistrySetting::WriteRegString(QStringLiteral("Batch"), QStringLiteral("LastDestDir"), results);
    });
    // The closing result line is written only when no folder error remains.
    if (runValues.FoldersWithError == 0) {
        // A folder is named only when the run put results into it.
        const QString where = runValues.resultsWritten > 0
                                  ? QStringLiteral(" - Ergebnisse im Ordner: ") + results
                                  : QStringLiteral(" - keine Ergebnisse gespeichert");
        // No finished group reports that the batch could not run; otherwise failures are counted
        // with singular or plural wording, and the results folder is named only when something was
        // written.
        if (runValues.GroupsDone <= 0)
            log_.appendClosing(vm::batch::kResultPrefix +
                               QStringLiteral("Batch konnte nicht ausgeführt werden"));
        else if (runValues.Failures > 0)
            log_.appendClosing(
                vm::batch::kResultPrefix + QStringLiteral("Batch wurde mit ") +
                vm::batch::counted(runValues.Failures, QStringLiteral("Fehler"), QStringLiteral("Fehlern")) +
                QStringLiteral(" ausgeführt") + where);
        else
            log_.appendClosing(vm::batch::kResultPrefix + QStringLiteral("Batch wurde ausgeführt") + where);
    }
}
