/*
 * Turns a report's features into checkable rows and the ticked rows into a query. A click on a
 * check box runs from the list's itemChanged signal through selectionChanged into m_selection, and
 * redrawTicks writes that selection back to the rows. The selection, not the rows, is what asQuery
 * reads. The button posts the resulting query to the container's providers, to be written after
 * the click has ended.
 */
#include "analysis/feature_list.h"

#include "base/report_names.h"
#include "home/pane_selection.h"
#include "state/provider_container.h"
#include "text.h"
#include "theme.h"
#include "workspace/workspace_providers.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace v1 = orvane::v1;

namespace {

constexpr int valueRole = Qt::UserRole;

} // namespace

QString queryKey(v1::ReportType report)
{
    switch (report) {
    case v1::REPORT_TYPE_SIZES:
        return toQString(orvane::report::kSizesQuery);
    case v1::REPORT_TYPE_EXTENSIONS:
        return toQString(orvane::report::kExtensionQuery);
    case v1::REPORT_TYPE_MODIFIED:
        return toQString(orvane::report::kModifiedQuery);
    case v1::REPORT_TYPE_FILE_FORMAT:
        return toQString(orvane::report::kFormatQuery);
    case v1::REPORT_TYPE_FORMAT_CLASS:
        return toQString(orvane::report::kClassQuery);
    case v1::REPORT_TYPE_MIME_TYPE:
        return toQString(orvane::report::kMimeQuery);
    case v1::REPORT_TYPE_DUPLICATES:
        return toQString(orvane::report::kDuplicatesQuery);
    case v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION:
        return toQString(orvane::report::kMultipleIdQuery);
    default:
        return QString();
    }
}

FeatureList::FeatureList(ProviderContainer &container, v1::ReportType report, QWidget *parent)
    : ReportView(container, report, parent)
{
    // Started here and not in the base constructor, during which a call to makeContent could not
    // reach this class's override.
    watchReport();
}

void FeatureList::selectionChanged(bool ticked, const QString &value)
{
    if (ticked)
        m_selection.append(value);
    else
        m_selection.removeOne(value);
    // Redrawing every row keeps rows that share a value in step, and shows a change that did not
    // come from a click.
    redrawTicks();
}

std::optional<QString> FeatureList::asQuery() const
{
    if (m_selection.isEmpty())
        return std::nullopt;
    return queryKey(reportType()) + QLatin1Char('=') + m_selection.join(QLatin1Char(','));
}

QWidget *FeatureList::makeContent(const FeatureReport &report)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_list = new QListWidget;
    m_list->setFixedSize(300, 250);
    m_list->setFont(captionFont());
    // The check boxes carry the selection; row highlighting would be a second, unrelated one.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    for (const auto &feature : report.features()) {
        const QString value = QString::fromStdString(feature.value());
        auto *item = new QListWidgetItem(displayText(feature) + QStringLiteral(" (")
                                         + QString::number(feature.count()) + QLatin1Char(')'));
        // The row may show a label instead of the value, so the value that goes into the query is
        // kept beside the text.
        item->setData(valueRole, value);
        // A long value, a digest or a format's name, is cut at the list's edge.
        item->setToolTip(displayText(feature));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        m_list->addItem(item);
    }
    // Puts back the ticks made before this answer arrived. An item has no check box until its
    // check state is set, so this call also makes the boxes appear.
    redrawTicks();
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        selectionChanged(item->checkState() == Qt::Checked, item->data(valueRole).toString());
    });
    column->addWidget(m_list, 0, Qt::AlignHCenter);

    auto *buttonBox = new QWidget;
    buttonBox->setFixedSize(200, 50);
    auto *buttonRow = new QVBoxLayout(buttonBox);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    m_queryButton = new QPushButton(tr("Query selection"));
    buttonRow->addWidget(m_queryButton, 0, Qt::AlignBottom | Qt::AlignLeft);
    connect(m_queryButton, &QPushButton::clicked, this, &FeatureList::querySelection);
    column->addWidget(buttonBox, 0, Qt::AlignLeft);
    return content;
}

void FeatureList::redrawTicks()
{
    // Without a list the selection is still kept, and makeContent applies it when it builds the
    // rows.
    if (!m_list)
        return;
    // Setting a check state emits itemChanged, which would call selectionChanged, append the value
    // a second time and come back here.
    const QSignalBlocker quiet(m_list);
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        item->setCheckState(isSelected(item->data(valueRole).toString()) ? Qt::Checked : Qt::Unchecked);
    }
}

void FeatureList::querySelection()
{
    ProviderContainer *target = &container();
    // The queued call captures the container and the query but not this page, which may be gone
    // when it runs.
    const std::optional<QString> query = asQuery();
    // Showing the workspace deletes this page, and with it the button whose
    // click is running; the writes wait until the click is over. They go
    // together so that the workspace takes the query up before it could be
    // let go unobserved.
    QMetaObject::invokeMethod(
        target,
        [target, query] {
            target->read(queryRecordsProvider)->set(query);
            target->read(paneSelectionProvider)->set(0);
        },
        Qt::QueuedConnection);
}
