// The modal dialog that shows one record whole: type, path, size and its
// metadata tree. It shows "loading" until the record arrives, and stays so when
// fetching it failed.
#ifndef ORVANE_FRONTEND_DETAILS_RECORD_DETAILS_DIALOG_H
#define ORVANE_FRONTEND_DETAILS_RECORD_DETAILS_DIALOG_H

#include "details/metadata_tree_view.h"

#include <QDialog>

class MetadataTreeModel;
class ProviderContainer;
class QPushButton;
class QStackedLayout;

class RecordDetailsDialog : public QDialog
{
    Q_OBJECT

public:
    RecordDetailsDialog(ProviderContainer &container, int id, QWidget *parent = nullptr);

    bool isLoaded() const;
    MetadataTreeView *metadataView() const { return m_metadataView; }
    MetadataTreeModel *metadataModel() const { return m_metadataModel; }

private:
    void refresh();
    QWidget *buildRecordView();

    ProviderContainer &m_container;
    int m_id;
    QStackedLayout *m_stack;
    QWidget *m_loading;
    QWidget *m_record = nullptr;
    MetadataTreeModel *m_metadataModel;
    MetadataTreeView *m_metadataView = nullptr;
};

// The content of one metadata item: its label and, when it has a value, a
// read-only box holding it, to select and copy.
QWidget *metadataInput(const QString &name, const QString &nameSpace, const QString &value,
                       const QString &distinction = {});

// An action button of the dialogs, filled in the accent colour.
QPushButton *filledButton(const QString &text);

// Opens the dialog for record `id`, window-modal over `parent`.
void openRecordDetails(ProviderContainer &container, int id, QWidget *parent);

#endif
