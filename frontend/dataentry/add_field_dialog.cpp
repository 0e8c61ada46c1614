#include "dataentry/add_field_dialog.h"

#include "dataentry/add_field.h"
#include "dataentry/metadata_templates.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QSet>

namespace {

const QString dublinCore = QStringLiteral("dc");

// The top-level fields of the user's templates, by namespace.
QMap<QString, QStringList> ownFields()
{
    QMap<QString, QStringList> fields;
    for (const QString &name : MetadataTemplates::names()) {
        for (const NodePath &path : MetadataTemplates::load(name).value_or(QList<NodePath>{})) {
            QStringList &names = fields[path.first().nameSpace];
            if (!names.contains(path.first().name))
                names.append(path.first().name);
        }
    }
    return fields;
}

} // namespace

AddFieldDialog::AddFieldDialog(QWidget *parent)
    : QDialog(parent), m_namespace(new QComboBox), m_name(new QComboBox), m_add(nullptr)
{
    setWindowTitle(tr("Add field"));
    m_namespace->setEditable(true);
    m_name->setEditable(true);
    QStringList namespaces{dublinCore};
    for (const QString &own : ownFields().keys()) {
        if (!namespaces.contains(own) && !own.isEmpty())
            namespaces.append(own);
    }
    m_namespace->addItems(namespaces);
    auto *form = new QFormLayout(this);
    form->addRow(tr("Namespace"), m_namespace);
    form->addRow(tr("Field"), m_name);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    m_add = buttons->addButton(tr("Add to the listed records"), QDialogButtonBox::AcceptRole);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_namespace, &QComboBox::currentTextChanged, this, &AddFieldDialog::offerNames);
    connect(m_name, &QComboBox::currentTextChanged, this,
            [this] { m_add->setEnabled(!name().isEmpty()); });
    offerNames();
}

void AddFieldDialog::offerNames()
{
    const QString typed = m_name->currentText();
    m_name->clear();
    QStringList names = ownFields().value(nameSpace());
    if (nameSpace() == dublinCore) {
        QStringList elements = Describing::dublinCoreElements();
        for (const QString &own : names) {
            if (!elements.contains(own))
                elements.append(own);
        }
        names = elements;
    }
    m_name->addItems(names);
    if (!typed.isEmpty() && !names.contains(typed))
        m_name->setEditText(typed);
    m_add->setEnabled(!name().isEmpty());
}

QString AddFieldDialog::nameSpace() const
{
    return m_namespace->currentText().trimmed();
}

QString AddFieldDialog::name() const
{
    return m_name->currentText().trimmed();
}
