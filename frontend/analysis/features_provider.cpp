/*
 * Fetches the prepared reports and reshapes them for drawing. Each provider's build sends one
 * request and hands the reply, or its error, to the async element under the ticket taken for that
 * fetch. The functions below work on a fetched report without changing it: positions in the
 * report's order decide the colours, and displayText decides every name shown, so charts and
 * segments agree with each other.
 */
#include "analysis/features_provider.h"

#include "client/orvane_service_client.h"
#include "state/provider_container.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <limits>

namespace v1 = orvane::v1;

namespace {

// The order matters, as a position in the report is the index here. The values carry no alpha;
// QColor ignores it when built from a QRgb and gives an opaque colour.
constexpr std::array<QRgb, 14> palette = {
    0xFF7F3E, 0x604CC3, 0x80C4E9, 0xF5004F, 0xFF76CE, 0xEAD196, 0x14C38E,
    0xBF3131, 0xDBFF3D, 0xC70A80, 0x39B5E0, 0xC9F658, 0x55968F, 0x8ACBBB,
};
constexpr QRgb outsidePalette = 0xDADADA;
constexpr int encodedAlpha = 95;
constexpr int leastDigestPrefix = 8;

} // namespace

const Provider<FeaturesAvailable> featuresAvailableProvider(
    QStringLiteral("featuresAvailableProvider"), Lifetime::AutoDispose, [] { return new FeaturesAvailable; });
const ProviderFamily<Features, v1::ReportType> featuresProvider(
    QStringLiteral("featuresProvider"), Lifetime::AutoDispose,
    [](v1::ReportType report) { return new Features(report); });

void FeaturesAvailable::build()
{
    // Duplicates as files, each once, by the algorithms that found them.
    v1::PreparedFeatureAvailableRequest request;
    request.set_duplicates_by_algorithm(true);
    // The ticket is taken before the request goes out and travels with the reply, so success and
    // failure are both reported for this fetch.
    const int ticket = beginFetch();
    container().client().preparedFeatureAvailable(
        request, this,
        [this, ticket](const Reply<v1::PreparedFeatureAvailableResponse> &reply) {
            if (reply.ok())
                resolve(ticket, reply.value());
            else
                fail(ticket, reply.error());
        });
}

void Features::build()
{
    v1::PreparedFeatureCountRequest request;
    request.set_report(m_report);
    // Identical files once per group, not once per algorithm that found them.
    if (m_report == v1::REPORT_TYPE_DUPLICATES)
        request.set_duplicate_groups(true);
    const int ticket = beginFetch();
    container().client().preparedFeatureCount(request, this,
                                              [this, ticket](const Reply<FeatureReport> &reply) {
                                                  if (reply.ok())
                                                      resolve(ticket, reply.value());
                                                  else
                                                      fail(ticket, reply.error());
                                              });
}

QString label(v1::ReportType report)
{
    switch (report) {
    case v1::REPORT_TYPE_EXTENSIONS:
        return QStringLiteral("extension");
    case v1::REPORT_TYPE_MODIFIED:
        return QStringLiteral("last modified");
    case v1::REPORT_TYPE_FILE_FORMAT:
        return QStringLiteral("file format");
    case v1::REPORT_TYPE_FORMAT_CLASS:
        return QStringLiteral("format class");
    case v1::REPORT_TYPE_MIME_TYPE:
        return QStringLiteral("mime");
    default:
        return QString();
    }
}

QString countKey()
{
    return QStringLiteral("count");
}

QString displayText(const FeatureReport::Feature &feature)
{
    return QString::fromStdString(feature.label().empty() ? feature.value() : feature.label());
}

QList<ChartDatum> asTuples(const QString &name, const FeatureReport &report)
{
    QList<ChartDatum> data;
    data.reserve(report.features_size());
    for (const auto &feature : report.features()) {
        ChartDatum datum;
        datum.insert(name, displayText(feature));
        // Inserted second, the count would replace the text if the name were also "count"; label
        // returns no such name.
        datum.insert(countKey(), feature.count());
        data.append(datum);
    }
    return data;
}

QColor getColor(int position)
{
    if (position < 0 || position >= int(palette.size()))
        return QColor(outsidePalette);
    return QColor(palette[position]);
}

// The counter belongs to the returned function, so each chart needs an encoder of its own to start
// at the first colour.
std::function<QColor()> tupleEncoder()
{
    // Starting at -1, the first call moves to position 0 and the fourteenth to 13. The fifteenth
    // reaches 14, which getColor answers with grey, and the counter stays there.
    return [counter = -1]() mutable {
        // Past the palette every datum is grey; the counter stops there
        // rather than ever wrapping round.
        if (counter < int(palette.size()))
            ++counter;
        QColor color = getColor(counter);
        color.setAlpha(encodedAlpha);
        return color;
    };
}

// Twenty features become fifteen: the first 14 unchanged and "other" with the counts of the last
// six.
FeatureReport limit(const FeatureReport &report)
{
    if (report.features_size() <= shownFeatures)
        return report;
    FeatureReport shortened;
    for (int i = 0; i < shownFeatures; ++i)
        *shortened.add_features() = report.features(i);
    // Summed in 64 bits, so that adding 32-bit counts cannot overflow before the clamp.
    qint64 rest = 0;
    for (int i = shownFeatures; i < report.features_size(); ++i)
        rest += report.features(i).count();
    // The contract's count is 32-bit; a sum past it shows as the largest count.
    rest = std::clamp<qint64>(rest, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    auto *other = shortened.add_features();
    // Only the value is set; with no label, displayText falls back to it and shows "other".
    other->set_value("other");
    other->set_count(qint32(rest));
    return shortened;
}

QStringList shortDigests(const QStringList &digests)
{
    qsizetype longest = 0;
    for (const QString &digest : digests)
        longest = std::max(longest, digest.size());
    // Repeated digests share every prefix, so the prefixes are compared with the number of
    // different digests, not with the size of the list.
    const qsizetype distinct = QSet<QString>(digests.begin(), digests.end()).size();
    // Two 64-digit digests that first differ in their tenth character give one prefix at lengths 8
    // and 9 and two at 10, so both are cut to 10. If no digest is longer than 8, the loop does not
    // run and all stay whole.
    qsizetype length = leastDigestPrefix;
    // Distinct digests are told apart at the latest by their whole length.
    for (; length < longest; ++length) {
        // The views point into the caller's strings, which outlive this set, so no prefix is
        // copied.
        QSet<QStringView> prefixes;
        for (const QString &digest : digests)
            prefixes.insert(QStringView(digest).left(length));
        if (prefixes.size() == distinct)
            break;
    }
    QStringList labels;
    labels.reserve(digests.size());
    for (const QString &digest : digests)
        labels.append(digest.size() > length ? digest.left(length) + QChar(0x2026) : digest);
    return labels;
}

QList<Segment> asSegments(const FeatureReport &report)
{
    QList<Segment> segments;
    segments.reserve(report.features_size());
    int position = -1;
    for (const auto &feature : report.features()) {
        ++position;
        // Unlike the bars of tupleEncoder, segments use the opaque colour.
        segments.append({feature.count(), getColor(position), displayText(feature)});
    }
    return segments;
}
