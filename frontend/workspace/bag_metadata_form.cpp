#include "workspace/bag_metadata_form.h"

#include "client/orvane_service_client.h"
#include "state/provider_container.h"
#include "text.h"
#include "workspace/workspace_providers.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace v1 = orvane::v1;

namespace {

constexpr int outputRootId = 2;
const QString bagitSpace = QStringLiteral("bagit");
const QString profileField = QStringLiteral("profile");

// The fields RFC 8493 names for people to fill in, offered without a profile.
const QStringList &commonLabels()
{
    static const QStringList labels{
        QStringLiteral("Source-Organization"),  QStringLiteral("Organization-Address"),
        QStringLiteral("Contact-Name"),         QStringLiteral("Contact-Phone"),
        QStringLiteral("Contact-Email"),        QStringLiteral("External-Description"),
        QStringLiteral("External-Identifier"),  QStringLiteral("Bag-Group-Identifier"),
        QStringLiteral("Internal-Sender-Identifier"), QStringLiteral("Internal-Sender-Description"),
    };
    return labels;
}

// What "bagit" writes itself; a profile that requires them is met.
bool filledByBagit(const QString &label)
{
    return label == QLatin1String("Bagging-Date") || label == QLatin1String("Payload-Oxum")
           || label == QLatin1String("Bag-Software-Agent") || label == QLatin1String("BagIt-Profile-Identifier");
}

QString editorText(const QWidget *editor)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(editor))
        return line->text();
    if (const auto *box = qobject_cast<const QComboBox *>(editor))
        return box->currentText();
    return {};
}

} // namespace

QStringList missingRequired(const BagRules &rules, const QMap<QString, QString> &values)
{
    QStringList missing;
    for (const auto &rule : rules) {
        const QString label = readableText(rule.label());
        if (rule.required() && !filledByBagit(label) && values.value(label).trimmed().isEmpty())
            missing.append(label);
    }
    return missing;
}

BagMetadataForm::BagMetadataForm(ProviderContainer &container, QWidget *parent)
    : QDialog(parent),
      m_container(container),
      m_profile(new QLineEdit),
      m_fields(new QFormLayout),
      m_problem(new QLabel),
      m_save(nullptr)
{
    setWindowTitle(tr("Bag metadata"));
    setModal(true);
    auto *column = new QVBoxLayout(this);
    auto *intro = new QLabel(tr("\u201CBagit\u201D writes these fields into bag-info.txt. A BagIt Profile says which "
                                "fields the receiving archive requires."));
    intro->setWordWrap(true);
    column->addWidget(intro);
    auto *profileRow = new QHBoxLayout;
    m_profile->setPlaceholderText(tr("No BagIt Profile"));
    auto *choose = new QPushButton(tr("Choose..."));
    profileRow->addWidget(new QLabel(tr("BagIt Profile")));
    profileRow->addWidget(m_profile, 1);
    profileRow->addWidget(choose);
    column->addLayout(profileRow);
    column->addLayout(m_fields);
    m_problem->setWordWrap(true);
    m_problem->setObjectName(QStringLiteral("bagMetadataProblem"));
    m_problem->setStyleSheet(QStringLiteral("color: #B10E1C;"));
    m_problem->hide();
    column->addWidget(m_problem);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    m_save = buttons->addButton(tr("Save"), QDialogButtonBox::AcceptRole);
    m_save->setEnabled(false);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &BagMetadataForm::save);
    connect(choose, &QPushButton::clicked, this, [this] {
        auto *picker = new QFileDialog(this, tr("Choose a BagIt Profile"), m_profile->text(),
                                       tr("BagIt Profiles (*.json);;All files (*)"));
        picker->setAttribute(Qt::WA_DeleteOnClose);
        picker->setFileMode(QFileDialog::ExistingFile);
        connect(picker, &QFileDialog::fileSelected, this, [this](const QString &path) {
            m_profile->setText(path);
            askRules(path);
        });
        picker->open();
    });
    connect(m_profile, &QLineEdit::editingFinished, this, [this] { askRules(m_profile->text().trimmed()); });
    load();
}

void BagMetadataForm::load()
{
    v1::GetRecordRequest request;
    request.set_id(outputRootId);
    m_container.client().getRecord(request, this, [this](const Reply<v1::GetRecordResponse> &reply) {
        if (reply.ok()) {
            for (const v1::Metadata &node : reply.value().metadata()) {
                if (node.field().namespace_() != bagitSpace.toStdString())
                    continue;
                const QString label = readableText(node.field().name());
                const QString value = readableText(node.field().value());
                if (label == profileField)
                    m_storedProfile = value;
                else if (!m_stored.contains(label))
                    m_stored.insert(label, value);
            }
        } else {
            m_profileError = reply.error();
        }
        m_profile->setText(m_storedProfile);
        askRules(m_storedProfile);
    });
}

void BagMetadataForm::askRules(const QString &profile)
{
    const auto settle = [this] {
        rebuild();
        if (!m_loaded) {
            m_loaded = true;
            m_save->setEnabled(true);
            emit loaded();
        }
    };
    m_rules.clear();
    m_profileError.clear();
    if (profile.isEmpty())
        return settle();
    v1::GetBagProfileRulesRequest request;
    request.set_path(wireText(profile));
    m_container.client().getBagProfileRules(
        request, this, [this, settle](const Reply<v1::GetBagProfileRulesResponse> &reply) {
            if (!reply.ok())
                m_profileError = reply.error();
            else if (!reply.value().error().empty())
                m_profileError = readableMessage(reply.value().error());
            else
                m_rules = BagRules(reply.value().fields().begin(), reply.value().fields().end());
            settle();
        });
}

void BagMetadataForm::rebuild()
{
    const QMap<QString, QString> typed = typedValues();
    while (m_fields->rowCount() > 0)
        m_fields->removeRow(0);
    m_editors.clear();
    m_labels.clear();
    m_order.clear();
    // The profile's fields first, required ones before recommended ones,
    // then the common ones and whatever else the root holds.
    QMap<QString, const v1::GetBagProfileRulesResponse::Field *> ruleOf;
    for (int pass = 0; pass < 3; ++pass) {
        for (const auto &rule : m_rules) {
            const QString label = readableText(rule.label());
            const int rank = rule.required() ? 0 : rule.recommended() ? 1 : 2;
            if (rank != pass || filledByBagit(label) || m_order.contains(label))
                continue;
            m_order.append(label);
            ruleOf.insert(label, &rule);
        }
    }
    for (const QString &label : commonLabels() + m_stored.keys()) {
        if (!m_order.contains(label) && !filledByBagit(label))
            m_order.append(label);
    }
    for (const QString &label : m_order) {
        const QString value = typed.value(label, m_stored.value(label));
        const auto *rule = ruleOf.value(label);
        QWidget *editor;
        if (rule && rule->values_size() > 0) {
            auto *box = new QComboBox;
            box->addItem(QString());
            for (const std::string &allowed : rule->values())
                box->addItem(readableText(allowed));
            if (box->findText(value) < 0)
                box->addItem(value);
            box->setCurrentText(value);
            connect(box, &QComboBox::currentTextChanged, this, &BagMetadataForm::markMissing);
            editor = box;
        } else {
            auto *line = new QLineEdit(value);
            connect(line, &QLineEdit::textChanged, this, &BagMetadataForm::markMissing);
            editor = line;
        }
        QString text = label;
        if (rule && rule->required())
            text += tr(" (required)");
        else if (rule && rule->recommended())
            text += tr(" (recommended)");
        auto *name = new QLabel(text);
        if (rule && !rule->description().empty())
            name->setToolTip(readableText(rule->description()));
        m_fields->addRow(name, editor);
        m_editors.insert(label, editor);
        m_labels.insert(label, name);
    }
    markMissing();
}

QMap<QString, QString> BagMetadataForm::typedValues() const
{
    QMap<QString, QString> values;
    for (auto it = m_editors.begin(); it != m_editors.end(); ++it)
        values.insert(it.key(), editorText(it.value()));
    return values;
}

void BagMetadataForm::markMissing()
{
    const QStringList missing = missingRequired(m_rules, typedValues());
    for (auto it = m_labels.begin(); it != m_labels.end(); ++it)
        it.value()->setStyleSheet(missing.contains(it.key()) ? QStringLiteral("color: #B10E1C; font-weight: bold;")
                                                             : QString());
    QStringList problems;
    if (!m_profileError.isEmpty())
        problems.append(m_profileError);
    if (!missing.isEmpty())
        problems.append(tr("Missing before packaging: %1").arg(missing.join(QStringLiteral(", "))));
    m_problem->setText(problems.join(QLatin1Char('\n')));
    m_problem->setVisible(!problems.isEmpty());
}

void BagMetadataForm::save()
{
    struct Write
    {
        QString label;
        QString value;
    };
    QList<Write> writes;
    const QString profile = m_profile->text().trimmed();
    if (profile != m_storedProfile)
        writes.append({profileField, profile});
    const QMap<QString, QString> typed = typedValues();
    for (auto it = typed.begin(); it != typed.end(); ++it) {
        // An empty field would go into bag-info.txt as an empty line.
        if (it.value() != m_stored.value(it.key()) && (m_stored.contains(it.key()) || !it.value().isEmpty()))
            writes.append({it.key(), it.value()});
    }
    if (writes.isEmpty()) {
        emit saved(true);
        accept();
        return;
    }
    auto pending = std::make_shared<int>(int(writes.size()));
    auto failed = std::make_shared<bool>(false);
    m_save->setEnabled(false);
    for (const Write &write : writes) {
        v1::UpdateFieldRequest request;
        request.set_id(outputRootId);
        v1::FieldPath::Entry *entry = request.mutable_path()->add_entries();
        entry->set_namespace_(wireText(bagitSpace));
        entry->set_name(wireText(write.label));
        entry->set_index(0);
        request.set_overwrite(true);
        request.mutable_field()->set_namespace_(wireText(bagitSpace));
        request.mutable_field()->set_name(wireText(write.label));
        request.mutable_field()->set_value(wireText(write.value));
        m_container.client().updateField(
            request, this, [this, pending, failed, write](const Reply<v1::UpdateFieldResponse> &reply) {
                if (reply.ok()) {
                    if (write.label == profileField)
                        m_storedProfile = write.value;
                    else
                        m_stored.insert(write.label, write.value);
                } else {
                    *failed = true;
                }
                if (--*pending > 0)
                    return;
                m_container.invalidate(outputRecordsProvider);
                m_save->setEnabled(true);
                emit saved(!*failed);
                if (!*failed)
                    accept();
            });
    }
}
