// frmConvert: the run started by "Start": the files it takes, the results
// folder, the conversion of each file to HDR or its tone mapping through the
// outside program (several files at once), Stop and the closing lines.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QThread>
#include <exception>

#include "Velumetric25Lib.h"
#include "batch_work.h"
#include "file_failures.h"
#include "frame/helpers.h"
#include "frame/notice_boxes.h"
#include "frame/settings_store.h"
#include "frmConvert.h"
#include "hdr/bracket_files.h"
#include "platform/background_jobs.h"
#include "platform/busy.h"
#include "tonemap/tone_settings_file.h"

using vm::batch::inFolder;
using vm::batch::kResultPrefix;

// A typed text that is no item would leave the run without an output type.
bool frmConvert::checkFormatTexts() {
    struct Text {
        QComboBox* box;
        const QStringList& items;
        bool used;
    };
    const bool toHdr = chkConvert2HDR->isChecked();
    const Text texts[] = {{cmbToHDR, vm::batch::kToHdrItems, toHdr},
                          {cmbFromHDR, vm::batch::kFromHdrItems, !toHdr},
                          {cmbToLDR, vm::batch::kToLdrItems, !toHdr}};
    for (const Text& t : texts) {
        if (!t.used || t.items.contains(t.box->currentText())) continue;
        informationBox(this, QStringLiteral("Ungültiges Format: \"") + t.box->currentText() +
                                 QStringLiteral("\". Bitte wählen Sie ein Format aus der Liste."));
        return false;
    }
    return true;
}

// Makes the first free "VelumetricConversions" folder under the source;
// empty (after its box) when it cannot be made.
QString frmConvert::makeResultsFolder(const QString& source) {
    const QString name = vm::batch::ResultFolderName(
        source,
        [](const QString& path) { return vm_checkfolder(vm::hdr::nativePath(path).constData()) == -1; },
        vm::batch::kConversionFolderBase);
    if (vm_makefolder(vm::hdr::nativePath(source).constData(), vm::hdr::nativePath(name).constData()) != 0) {
        errorBox(this,
                 QStringLiteral("Could not create subfolder ") + name +
                     QStringLiteral(" under the directory: ") + kCrLf + source,
                 QString());
        return QString();
    }
    return inFolder(source, name);
}

void frmConvert::btnOK_Click() {
    if (running_ || !checkFormatTexts() || !vm::batch::sourceFolderThere(this, sourceFolder_)) return;
    // A destination that has gone is named, never made anew: on an unmounted
    // volume's empty mount point the results would fill the system disk. One
    // that may not be written into is named too, before any work is done.
    if (optSelect->isChecked() && (!vm::batch::destinationFolderThere(this, destinationFolder_) ||
                                   !vm::batch::destinationWritable(this, destinationPath())))
        return;
    savedLastDE = false;
    savedLastTC = false;
    // A stop pressed after the last file of the previous run is forgotten.
    StopRequested = false;
    outputs_.clear();
    currentFile_.clear();

    vm::platform::BusyCursor busy;
    txtProgress->setVisible(true);
    SetRunningState(true);
    auto idle = [this] { SetRunningState(false); };
    try {
        const vm::batch::ConversionMode mode =
            vm::batch::conversionMode(chkConvert2HDR->isChecked(), cmbToHDR->currentText(),
                                      cmbFromHDR->currentText(), cmbToLDR->currentText());
        const QString source = sourcePath();
        fileList_->show(source);
        // The files are taken now: a later change of folder or list does not reach this run.
        QStringList entries;
        QList<int> selected;
        for (int i = 0; i < ficListe->count(); ++i) {
            entries << ficListe->item(i)->text();
            if (ficListe->item(i)->isSelected()) selected << i;
        }
        QStringList names;
        for (int row : vm::batch::acceptedRows(entries, selected, mode.extensionSet, source))
            names << entries[row];
        if (names.isEmpty()) {
            log_.start(
                QStringLiteral("Batch can not proceed - Did not find files with valid extension for "
                               "specified conversion"));
            vm::platform::pumpMessages();
            idle();
            return;
        }
        const QString results = optSame->isChecked() ? makeResultsFolder(source) : destinationPath();
        if (results.isEmpty()) {
            idle();
            return;
        }
        log_.clear();

        RunCounts counts;
        // The run is one job, which writes the log through the window's
        // thread (a tone-mapping run's programs start and end there too): a
        // dialog or a message the user opens meanwhile holds none of its files.
        vm::platform::runBesideUi([&] {
            if (mode.toHdr)
                convertToHdr(names, source, results, mode, counts);
            else
                toneMap(names, source, results, mode, counts);
        });

        if (StopRequested) {
            log_.appendClosing(QStringLiteral("Batch vom Benutzer angehalten."));
            StopRequested = false;
            idle();
            return;
        }
        RegistrySetting::WriteRegString(QStringLiteral("BatchConversion"), QStringLiteral("LastSourceDir"),
                                        source);
        log_.appendClosing(
            kResultPrefix + QStringLiteral("Batch wurde ausgeführt ") +
            vm::batch::counted(counts.done, QStringLiteral("Datei"), QStringLiteral("Dateien")) +
            QStringLiteral(" verarbeitet. ") + QString::number(counts.failed) + QStringLiteral(" Fehler") +
            kCrLf +
            // A folder is named only when the run put results into it.
            (counts.done > 0 ? QStringLiteral("Ergebnisse im Ordner: ") + results
                             : QStringLiteral("Keine Ergebnisse gespeichert")));
        vm::platform::pumpMessages();
        idle();
    } catch (const std::exception&) {
        idle();
        errorBox(this, QStringLiteral("Error found when processing file: ") + currentFile_, QString());
    }
}

// ----------------------------------------------------------- to HDR

void frmConvert::convertToHdr(const QStringList& names, const QString& source, const QString& results,
                              const vm::batch::ConversionMode& mode, RunCounts& counts) {
    for (const QString& name : names) {
        currentFile_ = name;
        const QString wanted =
            inFolder(results, Module2::StripExtension(name) + QStringLiteral(".") + mode.outputExtension);
        bool renamed = false;
        const QString output = outputs_.claim(wanted, &renamed);
        if (renamed) log_.append(vm::batch::renamedLine(wanted, output));
        log_.append(vm::batch::kStepPrefix + QStringLiteral("Konvertiere ") + name + QStringLiteral(" zu ") +
                    Module2::FileNameOf(output));
        const QString path = inFolder(source, name);
        int32_t wb = 0;  // the settings dialog may change it between two files
        vm::platform::onUiThread([&] { wb = whiteBalance; });
        const vm::batch::HdrConversion c = vm::batch::awaitPumping(
            [&] { return vm::batch::ConvertFileToHdr(path, output, mode.exr(), wb); });
        const QStringList failure = vm::batch::hdrFailureLines(c, path, name, output);
        if (failure.isEmpty()) {
            ++counts.done;
        } else {
            ++counts.failed;
            for (const QString& line : failure) log_.append(line);
        }
        if (StopRequested) return;
    }
}

// ----------------------------------------------------------- tone mapping

namespace {

// One file of a tone-mapping run and the programs it needs, one per method.
struct ToneFile {
    vm::batch::ToneSource source;
    QString refusal;  // the probe's line when it cannot be tone-mapped
    QList<int> jobs;  // indices into the run's job list, Local Detail first
    int logged = 0;   // jobs whose lines are in the log
    bool headerShown = false;
};

struct ToneJob {
    int file = 0;
    int method = 1;
    QString output;
    QString warning;  // a renamed result's line
    bool ended = false;
    vm::platform::ProgramResult result;
};

QString methodWords(int method) {
    return method == 1 ? QStringLiteral(" mit Local Detail ") : QStringLiteral(" mit Global Tone ");
}

}  // namespace

void frmConvert::toneMapSucceeded(int method, bool localDetailToo, const QString& results,
                                  RunCounts& counts) {
    ++counts.done;
    if (!(method == 1 ? savedLastDE : savedLastTC)) SaveLastSettings(method);
    if (!ConversionToneSettings.saveSettings) return;
    // The user asked for the settings beside the results: a failure says so.
    const vm::batch::ResultKind kind =
        method == 1 ? vm::batch::ResultKind::LocalDetail : vm::batch::ResultKind::GlobalTone;
    const QString path = vm::batch::SettingsFileName(results, kind);
    const auto record = vm::batch::conversionToneSettings(ConversionToneSettings, method, localDetailToo);
    const vm::Written w =
        vm::keepWriteError([&] { return vm::tonemap::writeToneSettings(path, method, record); });
    if (w.code <= 0) log_.append(vm::batch::notWrittenLine(path, w.error));
}

void frmConvert::toneMap(const QStringList& names, const QString& source, const QString& results,
                         const vm::batch::ConversionMode& mode, RunCounts& counts) {
    bool localDetail = false, globalTone = false;
    vm::batch::BatchSettings settings;
    vm::platform::onUiThread([&] {
        localDetail = chkTM1->isChecked();
        globalTone = chkTM2->isChecked();
        settings = ConversionToneSettings;
    });
    const QString firstExtension = mode.extensionSet.value(0);

    // Every file is checked and named first; the programs then run several at once.
    QList<ToneFile> files;
    QList<ToneJob> jobs;
    QList<vm::platform::ProgramJob> programs;
    for (const QString& name : names) {
        const QString path = inFolder(source, name);
        ToneFile file{{path, name, firstExtension}, {}, {}, 0, false};
        file.refusal = vm::batch::checkToneSource(file.source);
        if (file.refusal.isEmpty()) {
            for (int method : {1, 2}) {
                if ((method == 1 && !localDetail) || (method == 2 && !globalTone)) continue;
                const QString wanted = inFolder(results, Module2::StripExtension(name) +
                                                             (method == 1 ? QStringLiteral("_LocalDetail")
                                                                          : QStringLiteral("_GlobalTone")) +
                                                             QStringLiteral(".") + mode.outputExtension);
                bool renamed = false;
                const QString output = outputs_.claim(wanted, &renamed);
                file.jobs << int(jobs.size());
                jobs.push_back({int(files.size()),
                                method,
                                output,
                                renamed ? vm::batch::renamedLine(wanted, output) : QString(),
                                false,
                                {}});
                programs.push_back({tonemapProgramPath,
                                    vm::batch::conversionTonemapArguments(path, output, settings, method,
                                                                          mode.outputBits, localDetail),
                                    {}});
            }
        }
        files.push_back(file);
    }

    int atOnce = vm::batch::programsAtOnce(int(programs.size()));
    if (programsAtOnceLimit > 0) atOnce = std::min(atOnce, programsAtOnceLimit);
    const QString threads =
        QStringLiteral("VM3_THREADS=") + QString::number(std::max(1, QThread::idealThreadCount() / atOnce));
    for (vm::platform::ProgramJob& p : programs) p.environment << threads;

    int lastStartedFile = -1;
    int nextFile = 0;
    // Writes the lines of the files that are complete, in file order; the
    // step under way shows its line. Files after the last one started wait,
    // and are dropped when a stop ends the run.
    auto flush = [&](bool final) {
        while (nextFile < files.size()) {
            ToneFile& f = files[nextFile];
            if (nextFile > lastStartedFile && (!final || StopRequested)) return;
            currentFile_ = f.source.name;
            if (!f.refusal.isEmpty()) {
                log_.append(f.refusal);
                ++counts.failed;
            }
            while (f.logged < f.jobs.size()) {
                ToneJob& job = jobs[f.jobs[f.logged]];
                if (!f.headerShown) {
                    if (!job.warning.isEmpty()) log_.append(job.warning);
                    log_.append(vm::batch::kStepPrefix + QStringLiteral("Tone mapping ") + f.source.name +
                                methodWords(job.method) + QStringLiteral("..."));
                    f.headerShown = true;
                }
                if (!job.ended) return;
                const QStringList failure = vm::batch::tonemapFailureLines(job.result, f.source, job.output);
                if (failure.isEmpty()) {
                    toneMapSucceeded(job.method, localDetail, results, counts);
                } else {
                    for (const QString& line : failure) log_.append(line);
                    ++counts.failed;
                }
                ++f.logged;
                f.headerShown = false;
            }
            ++nextFile;
        }
    };

    vm::platform::Programs::current().runSeveralAndWait(
        programs, atOnce,
        [&](int i) {
            const ToneJob& job = jobs[i];
            // Stop is honoured between files: a file's second method still runs.
            if (StopRequested && job.file > lastStartedFile) return false;
            lastStartedFile = std::max(lastStartedFile, job.file);
            // Files without a program before this one can now be logged.
            flush(false);
            return true;
        },
        [&](int i, const vm::platform::ProgramResult& result) {
            jobs[i].result = result;
            jobs[i].ended = true;
            flush(false);
        });
    // The programs' callbacks ran on the window's thread; so do the last lines.
    vm::platform::onUiThread([&] {
        if (!StopRequested) lastStartedFile = int(files.size()) - 1;
        flush(true);
    });
}
