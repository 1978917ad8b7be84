// Build-time tool: typesets the help pages into the user manual PDF, so the
// manual says exactly what the pages say.
//   make_manual <output.pdf> <page.html>...
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextDocument>
#include <cstdio>

namespace {

// What lies between <body> and </body>, or the whole text.
QString bodyOf(const QString& html) {
    static const QRegularExpression body(
        QStringLiteral("<body[^>]*>(.*)</body>"),
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = body.match(html);
    return m.hasMatch() ? m.captured(1) : html;
}

}  // namespace

int main(int argc, char** argv) {
    // Typesetting needs fonts but no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: make_manual <output.pdf> <page.html>...\n");
        return 2;
    }

    QString html = QStringLiteral(
        "<html><head><meta charset=\"utf-8\"></head><body>"
        "<h1 style=\"font-size: 28pt\">Velumetric Pro</h1><h2>Benutzerhandbuch</h2>");
    for (int i = 2; i < args.size(); ++i) {
        QFile page(args[i]);
        if (!page.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "make_manual: cannot read %s\n", qPrintable(args[i]));
            return 1;
        }
        html += QStringLiteral("<div style=\"page-break-before: always\">") +
                bodyOf(QString::fromUtf8(page.readAll())) + QStringLiteral("</div>");
    }
    html += QStringLiteral("</body></html>");

    QTextDocument document;
    QFont font = document.defaultFont();
    font.setPointSize(11);
    document.setDefaultFont(font);
    document.setHtml(html);

    QSaveFile out(args[1]);
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "make_manual: cannot write %s\n", qPrintable(args[1]));
        return 1;
    }
    {
        QPdfWriter writer(&out);
        writer.setTitle(QStringLiteral("Velumetric Pro Benutzerhandbuch"));
        writer.setCreator(QStringLiteral("Velumetric Pro"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter));
        document.print(&writer);
    }
    if (!out.commit()) {
        std::fprintf(stderr, "make_manual: cannot write %s\n", qPrintable(args[1]));
        return 1;
    }
    return 0;
}
