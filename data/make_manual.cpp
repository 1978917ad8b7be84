// Build-time tool: typesets the user manual into a PDF, with the pictures
// of the windows that window_pictures took.
//   make_manual <output.pdf> <picture folder> <page.html>...
// A picture the text names but the folder lacks stops the build.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>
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

// Gives the document every picture the text names, and the text a width for
// each picture wider than the page, so it is shown whole at full resolution.
// False (with a message) when a picture is missing or unreadable.
bool addPictures(QTextDocument& document, QString& html, const QDir& folder) {
    static const QRegularExpression image(QStringLiteral("<img src=\"([^\"]+)\">"),
                                          QRegularExpression::CaseInsensitiveOption);
    constexpr int kTextWidth = 600;  // of an A4 page between the 2 cm margins of print(), in layout pixels
    bool complete = true;
    QString out;
    qsizetype from = 0;
    for (auto it = image.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        const QImage picture(folder.filePath(name));
        if (picture.isNull()) {
            std::fprintf(stderr, "make_manual: picture %s missing in %s\n", qPrintable(name),
                         qPrintable(folder.path()));
            complete = false;
            continue;
        }
        document.addResource(QTextDocument::ImageResource, QUrl(name), picture);
        out += html.mid(from, m.capturedStart() - from);
        out += QStringLiteral("<img src=\"%1\" width=\"%2\">")
                   .arg(name)
                   .arg(std::min(picture.width(), kTextWidth));
        from = m.capturedEnd();
    }
    html = out + html.mid(from);
    if (html.count(QStringLiteral("<img"), Qt::CaseInsensitive) !=
        html.count(QStringLiteral("<img src=\""))) {
        std::fprintf(stderr, "make_manual: write every picture as <img src=\"name.png\">\n");
        complete = false;
    }
    return complete;
}

}  // namespace

int main(int argc, char** argv) {
    // Typesetting needs fonts but no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: make_manual <output.pdf> <picture folder> <page.html>...\n");
        return 2;
    }

    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>");
    for (int i = 3; i < args.size(); ++i) {
        QFile page(args[i]);
        if (!page.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "make_manual: cannot read %s\n", qPrintable(args[i]));
            return 1;
        }
        const QString body = bodyOf(QString::fromUtf8(page.readAll()));
        html += i == 3 ? body
                       : QStringLiteral("<div style=\"page-break-before: always\">") + body +
                             QStringLiteral("</div>");
    }
    html += QStringLiteral("</body></html>");

    QTextDocument document;
    QFont font = document.defaultFont();
    font.setPointSize(11);
    document.setDefaultFont(font);
    if (!addPictures(document, html, QDir(args[2]))) return 1;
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
        // QTextDocument::print() keeps margins of 2 cm of its own.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(),
                                         QPageLayout::Millimeter));
        document.print(&writer);
    }
    if (!out.commit()) {
        std::fprintf(stderr, "make_manual: cannot write %s\n", qPrintable(args[1]));
        return 1;
    }
    return 0;
}
