#include "state/provider_element.h"

#include "state/provider_container.h"

ProviderElement::~ProviderElement() = default;

void ProviderElement::invalidate()
{
    // The old dependencies are let go only after the new computation has taken
    // its own: one it takes again must not be disposed in between.
    for (const QMetaObject::Connection &connection : std::as_const(m_dependencyConnections))
        disconnect(connection);
    m_dependencyConnections.clear();
    const QList<ProviderElement *> previous = std::exchange(m_dependencies, {});
    build();
    for (ProviderElement *dependency : previous)
        m_container->removeObserver(dependency);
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
