// The output root's "Bag metadata": the ("bagit", LABEL) fields that "bagit"
// writes into bag-info.txt, and the BagIt Profile that checks them. With a
// profile set, the server's reading of it gives the fields the profile
// requires or recommends, their allowed values as choices, and which
// required ones are still missing, before the user packages.
#ifndef ORVANE_FRONTEND_WORKSPACE_BAG_METADATA_FORM_H
#define ORVANE_FRONTEND_WORKSPACE_BAG_METADATA_FORM_H

#include "orvane/v1/orvane.pb.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class ProviderContainer;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

using BagRules = QList<orvane::v1::GetBagProfileRulesResponse::Field>;

// The labels a profile requires that `values` leaves empty; those "bagit"
// fills in itself (Bagging-Date, Payload-Oxum, ...) are never missing.
QStringList missingRequired(const BagRules &rules, const QMap<QString, QString> &values);

class BagMetadataForm : public QDialog
{
    Q_OBJECT

public:
    explicit BagMetadataForm(ProviderContainer &container, QWidget *parent = nullptr);

    bool isLoaded() const { return m_loaded; }
    QLineEdit *profileEdit() const { return m_profile; }
    // The editor of `label` (a QLineEdit, or a QComboBox of allowed values).
    QWidget *editorFor(const QString &label) const { return m_editors.value(label); }
    QStringList labels() const { return m_order; }
    QLabel *labelFor(const QString &label) const { return m_labels.value(label); }
    QLabel *problemLabel() const { return m_problem; }
    QPushButton *saveButton() const { return m_save; }
    // The values as the editors hold them now.
    QMap<QString, QString> typedValues() const;
    // The required fields still empty, under the profile read last.
    QStringList missing() const { return missingRequired(m_rules, typedValues()); }

signals:
    void loaded();
    // The fields are on the server (or a write failed).
    void saved(bool succeeded);

private:
    void load();
    void askRules(const QString &profile);
    void rebuild();
    void markMissing();
    void save();

    ProviderContainer &m_container;
    QLineEdit *m_profile;
    QFormLayout *m_fields;
    QLabel *m_problem;
    QPushButton *m_save;
    QMap<QString, QString> m_stored;  // the root's bagit fields as the server holds them
    QString m_storedProfile;
    BagRules m_rules;
    QString m_profileError;
    QStringList m_order;
    QMap<QString, QWidget *> m_editors;
    QMap<QString, QLabel *> m_labels;
    bool m_loaded = false;
};

#endif
