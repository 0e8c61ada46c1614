// The modal dialog in which the user chooses the data entry columns: the
// schema record's metadata tree with a check box on every node. Each ticked
// node becomes one column on "Confirm selection"; "Cancel selection" and
// Escape leave the columns as they were.
#ifndef ORVANE_FRONTEND_DATAENTRY_SCHEMA_DETAILS_H
#define ORVANE_FRONTEND_DATAENTRY_SCHEMA_DETAILS_H

#include "dataentry/schema_selection.h"

#include <QDialog>

#include <optional>

class MetadataTreeModel;
class MetadataTreeView;
class ProviderContainer;
class QLabel;
class QPushButton;
class QStackedLayout;

class SchemaDetails : public QDialog
{
    Q_OBJECT

public:
    // The schema record's id.
    static constexpr int schemaId = 0;

    explicit SchemaDetails(ProviderContainer &container, QWidget *parent = nullptr);

    const SchemaSelection &selection() const { return m_selection; }
    bool isLoaded() const;
    // "loading..." or the error, while the tree is not shown.
    QLabel *stateLabel() const { return m_state; }
    MetadataTreeModel *schemaModel() const { return m_model; }
    MetadataTreeView *schemaView() const { return m_view; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }
    // The text a button closed the dialog with; none after Escape.
    const std::optional<QString> &resultText() const { return m_resultText; }

private:
    void refresh();
    QWidget *buildSchemaView();

    ProviderContainer &m_container;
    SchemaSelection m_selection;
    QStackedLayout *m_stack;
    QLabel *m_state;
    MetadataTreeModel *m_model;
    QWidget *m_schema = nullptr;
    MetadataTreeView *m_view = nullptr;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_cancel = nullptr;
    std::optional<QString> m_resultText;
};

#endif
