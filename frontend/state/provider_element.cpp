#include "state/provider_element.h"

#include "state/provider_container.h"

ProviderElement::~ProviderElement() = default;

void ProviderElement::invalidate()
{
    releaseDependencies();
    build();
    emit changed();
}

ProviderElement *ProviderElement::watchElement(const ProviderBase &provider)
{
    ProviderElement *dependency = m_container->element(provider);
    m_container->addObserver(dependency);
    m_dependencies.append(dependency);
    m_dependencyConnections.append(
        connect(dependency, &ProviderElement::changed, this, &ProviderElement::invalidate));
    return dependency;
}

void ProviderElement::releaseDependencies()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_dependencyConnections))
        disconnect(connection);
    m_dependencyConnections.clear();
    const QList<ProviderElement *> dependencies = std::exchange(m_dependencies, {});
    for (ProviderElement *dependency : dependencies)
        m_container->removeObserver(dependency);
}
