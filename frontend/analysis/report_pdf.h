// The accession report as an A4 PDF: the server's XHTML laid out and
// paginated by Qt's rich text. Rich text draws no SVG, so each inline chart
// is drawn to an image first and stands in the text as that image.
// Reentrant: meant to run off the GUI thread.
#ifndef ORVANE_FRONTEND_ANALYSIS_REPORT_PDF_H
#define ORVANE_FRONTEND_ANALYSIS_REPORT_PDF_H

#include <QString>

#include <atomic>

class QTextDocument;

namespace ReportPdf {

// Fills `document` from the report's XHTML; false, with `error` saying why,
// when a chart cannot be drawn.
bool load(QTextDocument &document, const QString &xhtml, QString *error);

// Writes the PDF of the report at `xhtmlPath` to `pdfPath`, whole or not at
// all: under a temporary name beside it, renamed into place once complete,
// unless `cancelled` was set by then. Returns an empty text on success,
// otherwise why not, naming the file.
QString write(const QString &xhtmlPath, const QString &pdfPath, const std::atomic<bool> *cancelled = nullptr);

} // namespace ReportPdf

#endif
