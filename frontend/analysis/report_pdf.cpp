/*
 * Turns the report's XHTML file into a paginated PDF in two stages. The first copies the markup
 * piece by piece, swapping each inline SVG for an image that the document holds as a resource; the
 * second prints that document into a save file. Errors travel as texts, an empty one meaning
 * success. The cancel flag is read once, after printing, so setting it does not shorten the
 * drawing.
 */
#include "analysis/report_pdf.h"

#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QUrl>

namespace {

// The widest a chart may stand, in the document's pixels (96 to the inch):
// A4's width less the margins that QTextDocument::print leaves.
constexpr int widestChart = 620;
// Charts are drawn at twice their size, to stay sharp when printed.
constexpr int chartScale = 2;

QString cannotWrite(const QString &path, const QString &reason)
{
    return QStringLiteral("write %1: %2").arg(path, reason);
}

} // namespace

bool ReportPdf::load(QTextDocument &document, const QString &xhtml, QString *error)
{
    // Rich text knows HTML, not XML: the declaration and doctype would show as text.
    static const QRegularExpression prologue(QStringLiteral("^\\s*<\\?xml[^>]*\\?>\\s*(<!DOCTYPE[^>]*>)?"));
    // Non-greedy, so a match ends at the nearest closing tag; a greedy one would swallow the text
    // between two charts.
    static const QRegularExpression chart(QStringLiteral("<svg\\b.*?</svg>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    QString html;
    html.reserve(xhtml.size());
    qsizetype from = 0;
    const QRegularExpressionMatch head = prologue.match(xhtml);
    if (head.hasMatch())
        from = head.capturedEnd();
    int charts = 0;
    QRegularExpressionMatchIterator found = chart.globalMatch(xhtml, from);
    while (found.hasNext()) {
        // `from` marks how far the source has been used up: the text up to the chart is copied as
        // it is, the chart itself skipped.
        const QRegularExpressionMatch svg = found.next();
        html += QStringView(xhtml).mid(from, svg.capturedStart() - from);
        from = svg.capturedEnd();
        QSvgRenderer renderer(svg.captured().toUtf8());
        // An empty size would give an image that cannot be painted on. Failing here leaves before
        // setHtml(), so the document's text is not replaced.
        if (!renderer.isValid() || renderer.defaultSize().isEmpty()) {
            *error = QStringLiteral("chart %1 of the report cannot be drawn").arg(charts + 1);
            return false;
        }
        QSizeF shown = renderer.defaultSize();
        // Both sides shrink alike: a chart of 1240 by 400 is shown at 620 by 200 and drawn on 1240
        // by 400 pixels.
        if (shown.width() > widestChart)
            shown = shown * (widestChart / shown.width());
        QImage image((shown * chartScale).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        const QUrl name(QStringLiteral("chart:%1").arg(++charts));
        document.addResource(QTextDocument::ImageResource, name, image);
        html += QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%3\"/>")
                    .arg(name.toString())
                    .arg(qRound(shown.width()))
                    .arg(qRound(shown.height()));
    }
    html += QStringView(xhtml).mid(from);
    document.setHtml(html);
    return true;
}

QString ReportPdf::write(const QString &xhtmlPath, const QString &pdfPath, const std::atomic<bool> *cancelled)
{
    QFile source(xhtmlPath);
    if (!source.open(QIODevice::ReadOnly))
        return QStringLiteral("read %1: %2").arg(xhtmlPath, source.errorString());
    QTextDocument document;
    QString error;
    if (!load(document, QString::fromUtf8(source.readAll()), &error))
        return error;

    QSaveFile file(pdfPath);
    if (!file.open(QIODevice::WriteOnly))
        return cannotWrite(pdfPath, file.errorString());
    {
        // The block ends the writer's life before the file under it is committed or cancelled.
        QPdfWriter writer(&file);
        writer.setTitle(document.metaInformation(QTextDocument::DocumentTitle));
        writer.setCreator(QStringLiteral("Orvane"));
        // print() keeps margins of its own.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        writer.setResolution(300);
        document.print(&writer);
    }
    // After cancelWriting(), commit() discards the temporary file and leaves whatever stood at
    // `pdfPath`.
    if (cancelled && *cancelled) {
        file.cancelWriting();
        file.commit();
        return QStringLiteral("cancelled");
    }
    // A write that failed during printing surfaces here too, since commit() then refuses.
    if (!file.commit())
        return cannotWrite(pdfPath, file.errorString());
    return {};
}
