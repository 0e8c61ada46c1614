#include "dataentry/active_filter_bar.h"

#include "dataentry/record_filter.h"
#include "state/provider_container.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

ActiveFilterBar::ActiveFilterBar(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container), m_text(new QLabel), m_clear(new QPushButton(tr("Clear filter")))
{
    setObjectName(QStringLiteral("activeFilter"));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setWordWrap(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 0);
    row->addWidget(m_text, 1);
    row->addWidget(m_clear);
    ProviderContainer *target = &container;
    connect(m_clear, &QPushButton::clicked, target, [target] {
        target->read(queryStringProvider)->set(std::nullopt);
        target->read(recordTypesProvider)->set(0);
    });
    container.watch(queryStringProvider, this, [this] { refresh(); });
    container.watch(recordTypesProvider, this, [this] { refresh(); });
    refresh();
}

void ActiveFilterBar::refresh()
{
    const std::optional<QString> &query = m_container.read(queryStringProvider)->value();
    const int types = m_container.read(recordTypesProvider)->asInt();
    QStringList parts;
    if (query)
        parts.append(tr("query \u201C%1\u201D").arg(*query));
    if (types == 1)
        parts.append(tr("files only"));
    else if (types == 2)
        parts.append(tr("folders only"));
    m_text->setText(tr("Filtered: %1").arg(parts.join(QStringLiteral(", "))));
    setVisible(!parts.isEmpty());
}
