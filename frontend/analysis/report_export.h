// The accession report written where the user chose, as a task in the
// running work: the server's self-contained XHTML as it is for a name ending
// in anything but ".pdf", and for one ending in ".pdf", that XHTML written to
// a temporary folder first and drawn to an A4 PDF off the GUI thread, the
// task ending only once the PDF is in place.
#ifndef ORVANE_FRONTEND_ANALYSIS_REPORT_EXPORT_H
#define ORVANE_FRONTEND_ANALYSIS_REPORT_EXPORT_H

#include <QString>

#include <functional>

class ProviderContainer;

namespace ReportExport {

bool isPdf(const QString &path);

// `started` gets an empty text once the server has taken the report on, or
// the transport's error (or why no temporary folder could be made).
void exportReport(ProviderContainer &container, const QString &path,
                  std::function<void(const QString &error)> started);

} // namespace ReportExport

#endif
