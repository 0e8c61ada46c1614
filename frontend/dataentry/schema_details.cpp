/*
 * Shows the schema record as a checkable tree and turns its ticks into columns. The dialog starts
 * from its own copy of the chosen columns, which the model's signal changes with each toggled box.
 * A change of the record runs refresh(), which switches between a text page and the tree page.
 * Only the confirm button writes the copy back to the provider.
 */
#include "dataentry/schema_details.h"

#include "dataentry/fieldpaths.h"
#include "details/metadata_tree_model.h"
#include "details/metadata_tree_view.h"
#include "details/record_details_dialog.h"
#include "details/record_details_provider.h"
#include "state/provider_container.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace v1 = orvane::v1;

SchemaDetails::SchemaDetails(ProviderContainer &container, QWidget *parent)
    : QDialog(parent),
      m_container(container),
      m_selection(container.read(fieldpathsProvider)->asSelection()),
      m_stack(new QStackedLayout(this)),
      m_state(new QLabel),
      m_model(new MetadataTreeModel(this))
{
    setMinimumWidth(10);
    resize(560, 640);
    m_state->setObjectName(QStringLiteral("schemaState"));
    m_stack->addWidget(m_state);
    m_model->setCheckable(true);
    connect(m_model, &MetadataTreeModel::tickToggled, this,
            [this](Qt::CheckState state, const NodePath &path) { m_selection.selectionChanged(state, path); });
    container.watch(recordDetailsProvider(schemaId), this, [this] { refresh(); });
    // Shows the present state at once, without waiting for the record to change.
    refresh();
}

bool SchemaDetails::isLoaded() const
{
    // The page stays built when a later load or error brings the text back, so its existence alone
    // does not mean the tree is showing.
    return m_schema && m_stack->currentWidget() == m_schema;
}

void SchemaDetails::refresh()
{
    const auto &value = m_container.find(recordDetailsProvider(schemaId))->value();
    if (!value.hasData()) {
        setWindowTitle(QString());
        m_state->setText(value.hasError() ? tr("error: ") + value.error() : tr("loading..."));
        m_stack->setCurrentWidget(m_state);
        return;
    }
    // Built on the first data and reused afterwards; this must come before showItems(), as it also
    // creates m_view.
    if (!m_schema) {
        m_schema = buildSchemaView();
        m_stack->addWidget(m_schema);
    }
    // Ticks come from m_selection, so those not yet confirmed survive new metadata. setMetadata()
    // sets them without tickToggled, so no path is appended again.
    m_model->setMetadata(value.data()->metadata(),
                         [this](const NodePath &path) { return m_selection.isSelected(path); });
    m_view->showItems();
    setWindowTitle(tr("Schema"));
    m_stack->setCurrentWidget(m_schema);
}

QWidget *SchemaDetails::buildSchemaView()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    m_view = new MetadataTreeView(m_model);
    m_view->setObjectName(QStringLiteral("schemaTree"));
    column->addWidget(m_view, 1);

    m_confirm = filledButton(tr("Confirm selection"));
    m_cancel = filledButton(tr("Cancel selection"));
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        // Written before accept(), so that the new columns are in place when the dialog reports
        // its end.
        m_container.read(fieldpathsProvider)->confirmSelection(m_selection.paths());
        m_resultText = QStringLiteral("User canceled dialog");
        accept();
    });
    // Both buttons close with the same text, which the opener ignores.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_resultText = QStringLiteral("User canceled dialog");
        reject();
    });
    auto *actions = new QHBoxLayout;
    actions->addWidget(m_confirm);
    actions->addStretch();
    actions->addWidget(m_cancel);
    column->addLayout(actions);
    return page;
}
