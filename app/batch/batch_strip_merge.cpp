// The strip-by-strip merge of a bracket set through the outside program
// VelumetricCL, for images too large to hold in memory as a whole.
#include <QLocale>

#include "batch_set.h"
#include "file_failures.h"
#include "frame/helpers.h"
#include "platform/programs.h"

namespace vm::batch {

namespace {

// The second line of a failed merge, for the codes that have one.
QString explanationOf(int32_t code) {
    // Each listed result code of the merge program has its own explanation line. Any other code,
    // kResultNotWritten included, gets an empty string, which the caller takes as "no second
    // line".
    switch (code) {
        case -8:
            return QStringLiteral(
                "Die Zieldatei ist schreibgeschützt und wurde nicht überschrieben. Bitte Schreibschutz "
                "aufheben oder einen anderen Zielordner wählen.");
        case -110:
            return QStringLiteral("Eines der Ausgangsbilder konnte nicht geöffnet werden.");
        case -111:
            return QStringLiteral(
                "Exif Daten nicht gefunden - Bitte Einstellungen öffnen und Belichtungsinterval "
                "(EV) manuell angeben. Danach Verarbeitung erneut starten.");
        case -113:
            return QStringLiteral("Eines der Ausgangsbilder konnte nicht geladen werden.");
        case -201:
            return QStringLiteral(
                "Ausgangsbilder weisen unterschiedliche Höhe und/oder Breite auf. Es können nur "
                "Bilder mit identischer Größe verarbeitet werden.");
        case -301:
            return QStringLiteral(
                "Komprimierte TIFF-Dateien können nicht streifenweise verarbeitet werden. Bitte "
                "verwenden Sie unkomprimierte TIFF-Dateien.");
        default:
            return QString();
    }
}

}  // namespace

// Runs the whole bracket set in one call of the outside program and logs the outcome. The set
// either counts as one done group with a written result, or as failed.
void StripMergeSet(SetContext& set) {
    BatchSetInfo& info = set.info;
    const BatchSettings& st = set.settings;
    const BatchChoices& ch = set.choices;
    // Only the type of the last path is checked. A set whose last file is not TIFF fails before
    // any program is started.
    if (batchFileType(info.paths.last()) != Module2::kTiff) {
        set.failed(
            kFehlerPrefix +
            QStringLiteral("Die streifenweise Verarbeitung kann nur mit TIFF Dateien ausgeführt werden."));
        return;
    }
    // The program appends ".hdr" to the name it is given.
    const QString wanted = StripMergeOutputPath(st.namingOption, set.names()) + QStringLiteral(".hdr");
    QString output = set.outputPath(wanted);
    // outputPath is given the name with ".hdr", so the path it settles on ends in ".hdr". Cutting
    // four characters hands the program the stem, and the program adds ".hdr" back. For example
    // "set_001.hdr" becomes "set_001".
    output.chop(4);

    // "-3" and "-m" always open the arguments. "-e" follows only for a spacing above 0, written in
    // the current locale with up to 7 significant digits, so 0.5 is "0,5" in a German locale.
    QStringList arguments{QStringLiteral("-3"), QStringLiteral("-m")};
    if (st.valEVSpacing > 0.0f)
        arguments << QStringLiteral("-e") << QLocale().toString(double(st.valEVSpacing), 'g', 7);
    arguments << QStringLiteral("-o") << output;
    // The source paths come last, in set order.
    arguments << info.paths;

    set.log().appendAndPump(kStepPrefix + QStringLiteral("Erzeuge HDR-Bild aus ") + info.pictures() +
                            QStringLiteral(", beginnend mit ") + info.entries[0]);
    const QString program = set.host.stripMergeProgram();
    const vm::platform::ProgramResult run = vm::platform::Programs::current().runAndWait(program, arguments);
    if (!run.started) {
        set.failed(kFehlerPrefix +
                   QStringLiteral("Das Programm zur streifenweisen Verarbeitung konnte nicht "
                                  "gestartet werden: ") +
                   program);
    } else {
        // The code is read from the program's output. A code of 1 or more counts as success.
        const int32_t code = programResultCode(run);
        if (code >= 1) {
            ++set.host.runState().GroupsDone;
            set.wrote();
        } else {
            // Any code of 0 or below fails the set and logs the number. A code known to
            // explanationOf adds its explanation, and kResultNotWritten adds the line naming the
            // .hdr file with the program's write error.
            set.failed(kFehlerPrefix + QStringLiteral("Fehler beim HDR Erzeugen. - Der Fehlercode lautet: ") +
                       QString::number(code));
            const QString second = explanationOf(code);
            if (!second.isEmpty()) set.log().appendAndPump(second);
            if (code == kResultNotWritten)
                set.log().appendAndPump(
                    notWrittenLine(output + QStringLiteral(".hdr"), programWriteError(run)));
        }
    }
    set.stopRequested();
    // The warning is logged after the outcome whenever a blend or a tone-mapping method is chosen,
    // because strip processing makes only the HDR file.
    if (ch.anyBlend() || ch.localDetail || ch.globalTone)
        set.log().appendAndPump(kWarnungPrefix +
                                QStringLiteral("Wenn die streifenweise Verarbeitung ausgewählt "
                                               "ist, erzeugt die Batch-Verarbeitung nur die HDR "
                                               "Datei. Alle anderen Verarbeitungsschritte "
                                               "entfallen."));
}

}  // namespace vm::batch
