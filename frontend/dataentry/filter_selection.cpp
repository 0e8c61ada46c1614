/*
 * Copies the three filter values out of their providers once, at construction, and lets the
 * widgets' change signals keep m_graph, m_choice and m_query in step with what is shown. Confirm
 * sets the providers from these members and accepts; Cancel leaves the providers alone and
 * rejects.
 */
#include "dataentry/filter_selection.h"

#include "dataentry/record_filter.h"
#include "details/record_details_dialog.h"
#include "state/provider_container.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace v1 = orvane::v1;

namespace {

void addField(QVBoxLayout *column, const QString &label, QWidget *control)
{
    // The controls are created without a parent. The column is already the dialog's layout when
    // this runs, so adding them makes the dialog their owner.
    column->addWidget(new QLabel(label));
    column->addWidget(control);
    column->addSpacing(8);
}

// The item whose data is `value`, else the first.
void showValue(QComboBox *box, int value)
{
    // findData gives -1 for a value no item holds, and the max turns that into index 0.
    box->setCurrentIndex(std::max(box->findData(value), 0));
}

} // namespace

FilterSelection::FilterSelection(ProviderContainer &container, QWidget *parent)
    : QDialog(parent),
      m_container(container),
      m_graph(container.read(graphTypProvider)->value()),
      m_choice(container.read(recordTypesProvider)->asInt()),
      m_query(container.read(queryStringProvider)->value()),
      m_graphBox(new QComboBox),
      m_typesBox(new QComboBox),
      m_queryBox(new QLineEdit),
      m_confirm(filledButton(tr("Confirm"))),
      m_cancel(filledButton(tr("Cancel")))
{
    setWindowTitle(tr("Filter list"));
    setMaximumSize(300, 350);

    m_graphBox->addItem(tr("Input Graph"), int(v1::GRAPH_TYPE_INPUT));
    m_graphBox->addItem(tr("Output Graph"), int(v1::GRAPH_TYPE_OUTPUT));
    showValue(m_graphBox, m_graph);
    // Connected only after the box is filled: the first item added to an empty box already changes
    // the current index, and this handler would then replace m_graph before showValue used it.
    connect(m_graphBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        bool known = false;
        const int graph = m_graphBox->itemData(index).toInt(&known);
        // Item data that is no number, or no valid GraphType, falls back to the input graph.
        m_graph = known && v1::GraphType_IsValid(graph) ? v1::GraphType(graph) : v1::GRAPH_TYPE_INPUT;
    });

    m_typesBox->addItem(tr("Files and folders"), 0);
    m_typesBox->addItem(tr("Files only"), 1);
    m_typesBox->addItem(tr("Folders only"), 2);
    showValue(m_typesBox, m_choice);
    connect(m_typesBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_choice = m_typesBox->itemData(index).toInt(); });

    m_queryBox->setText(m_query.value_or(QString()));
    m_queryBox->setPlaceholderText(tr("E.g. Extension=jpg"));
    connect(m_queryBox, &QLineEdit::textChanged, this, [this](const QString &text) {
        // An emptied box means no query at all, not a query for the empty string.
        m_query = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    });

    auto *column = new QVBoxLayout(this);
    addField(column, tr("Graph"), m_graphBox);
    addField(column, tr("Record Types"), m_typesBox);
    addField(column, tr("Query"), m_queryBox);
    column->addStretch();
    auto *actions = new QHBoxLayout;
    actions->addWidget(m_confirm);
    actions->addWidget(m_cancel);
    column->addLayout(actions);

    connect(m_confirm, &QPushButton::clicked, this, &FilterSelection::confirm);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Set before reject(), so that whoever is told of the closing can already read it.
        m_resultText = QStringLiteral("Cancelled");
        reject();
    });
}

void FilterSelection::confirm()
{
    m_container.read(graphTypProvider)->set(m_graph);
    m_container.read(recordTypesProvider)->set(m_choice);
    m_container.read(queryStringProvider)->set(m_query);
    m_resultText = QStringLiteral("Confirmed");
    accept();
}
