#include "state/provider_container.h"

#include <QPointer>
#include <QTimer>

// Ties one observer to one element: the element stays alive while this lives,
// and this dies with the observer.
class ProviderObservation : public QObject
{
public:
    ProviderObservation(ProviderContainer *container, ProviderElement *element, QObject *observer)
        : QObject(observer), m_container(container), m_element(element)
    {
        container->addObserver(element);
    }

    ~ProviderObservation() override
    {
        if (m_container && m_element)
            m_container->removeObserver(m_element);
    }

private:
    QPointer<ProviderContainer> m_container;
    QPointer<ProviderElement> m_element;
};

ProviderContainer::ProviderContainer(OrvaneServiceClient *client, QObject *parent)
    : QObject(parent), m_client(client)
{
}

ProviderContainer::~ProviderContainer()
{
    const auto elements = std::exchange(m_elements, {});
    for (ProviderElement *element : elements) {
        element->m_alive = false;
        element->m_dependencyConnections.clear();
        element->m_dependencies.clear();
    }
    qDeleteAll(elements);
}

void ProviderContainer::invalidate(const ProviderBase &provider)
{
    if (ProviderElement *element = m_elements.value(provider.key()))
        element->invalidate();
}

ProviderElement *ProviderContainer::element(const ProviderBase &provider)
{
    if (ProviderElement *existing = m_elements.value(provider.key()))
        return existing;
    ProviderElement *created = provider.create();
    created->m_container = this;
    created->m_key = provider.key();
    created->m_lifetime = provider.lifetime();
    m_elements.insert(provider.key(), created);
    created->build();
    return created;
}

ProviderElement *ProviderContainer::readElement(const ProviderBase &provider)
{
    ProviderElement *found = element(provider);
    if (found->lifetime() == Lifetime::AutoDispose && found->observerCount() == 0) {
        QTimer::singleShot(0, this, [this, key = found->key()] { disposeIfUnobserved(key); });
    }
    return found;
}

ProviderElement *ProviderContainer::watchElement(const ProviderBase &provider, QObject *observer,
                                                 std::function<void()> onChange)
{
    ProviderElement *found = element(provider);
    auto *observation = new ProviderObservation(this, found, observer);
    connect(found, &ProviderElement::changed, observation, std::move(onChange));
    return found;
}

void ProviderContainer::addObserver(ProviderElement *element)
{
    ++element->m_observers;
}

void ProviderContainer::removeObserver(ProviderElement *element)
{
    --element->m_observers;
    disposeIfUnobserved(element->key());
}

void ProviderContainer::disposeIfUnobserved(const QString &key)
{
    ProviderElement *element = m_elements.value(key);
    if (!element || element->lifetime() != Lifetime::AutoDispose || element->observerCount() > 0)
        return;
    m_elements.remove(key);
    element->m_alive = false;
    element->releaseDependencies();
    // The element may be in the middle of announcing a change.
    element->deleteLater();
}
