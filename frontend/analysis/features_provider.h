// The data behind the analysis page: which prepared reports the server holds,
// the content of each, and what the charts make of a report: chart data,
// colours by position, a shortened report and the segments of a segmented bar.
#ifndef ORVANE_FRONTEND_ANALYSIS_FEATURES_PROVIDER_H
#define ORVANE_FRONTEND_ANALYSIS_FEATURES_PROVIDER_H

#include "orvane/v1/orvane.pb.h"
#include "state/async_element.h"
#include "state/provider.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

using FeatureReport = orvane::v1::PreparedFeatureCountResponse;

// The digest and the reports that hold data, in the server's order.
class FeaturesAvailable : public AsyncElement<orvane::v1::PreparedFeatureAvailableResponse>
{
    Q_OBJECT

protected:
    void build() override;
};

// One report's value/count list, shared by the chart and the list of its
// section so that both come from one call.
class Features : public AsyncElement<FeatureReport>
{
    Q_OBJECT

public:
    explicit Features(orvane::v1::ReportType report) : m_report(report) {}
    orvane::v1::ReportType report() const { return m_report; }

protected:
    void build() override;

private:
    orvane::v1::ReportType m_report;
};

// Both are let go with the analysis page, so every showing fetches anew.
extern const Provider<FeaturesAvailable> featuresAvailableProvider;
extern const ProviderFamily<Features, orvane::v1::ReportType> featuresProvider;

// A chart's datum: the category name mapped to the feature's value text, and
// "count" mapped to its count.
using ChartDatum = QVariantMap;

// The key of a datum's count: "count".
QString countKey();

struct Segment
{
    qint64 value = 0;
    QColor color;
    QString label;
};

// The key of a report's categories in chart data; empty for the reports
// whose values name themselves (sizes, duplicates, multiple identification).
QString label(orvane::v1::ReportType report);

// What a feature shows: its label where the server gave one (the file-format
// report's "fmt/18 Acrobat PDF 1.4 - Portable Document Format"), else its
// value. Queries use the value.
QString displayText(const FeatureReport::Feature &feature);

// One datum per feature, in the report's order, named by displayText.
QList<ChartDatum> asTuples(const QString &name, const FeatureReport &report);

// The palette colour of a position; grey outside 0 to 13.
QColor getColor(int position);

// A colour rule for the bars of a chart: each call gives the next datum's
// colour, palette by position from 0, at alpha 95.
std::function<QColor()> tupleEncoder();

// How many features a shortened report keeps before its "other".
constexpr int shownFeatures = 14;

// The report itself when it has fewer than 15 features; otherwise its first
// 14 and a last "other" with the summed counts of the rest.
FeatureReport limit(const FeatureReport &report);

// Digests cut to one length, the least from 8 characters up at which they
// are still told apart, each cut one ending in "…"; a digest no longer than
// that stays whole. A 64-digit hash makes a poor name for a bar.
QStringList shortDigests(const QStringList &digests);

// One segment per feature, in order, coloured by position.
QList<Segment> asSegments(const FeatureReport &report);

#endif
