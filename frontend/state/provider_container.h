// The one home of every provider's value. Elements are created on first use,
// shared by all who read or watch them, and, when auto-disposed, deleted as
// soon as the last observer has gone. Use from the GUI thread only.
#ifndef ORVANE_FRONTEND_STATE_PROVIDER_CONTAINER_H
#define ORVANE_FRONTEND_STATE_PROVIDER_CONTAINER_H

#include "state/provider.h"
#include "state/provider_element.h"

#include <QHash>
#include <QObject>

#include <functional>

class OrvaneServiceClient;

class ProviderContainer : public QObject
{
    Q_OBJECT

public:
    // `client` serves every element that talks to the server; not owned.
    explicit ProviderContainer(OrvaneServiceClient *client, QObject *parent = nullptr);
    ~ProviderContainer() override;

    OrvaneServiceClient &client() const { return *m_client; }

    // The element, created if needed, without observing it. An auto-disposed
    // element that nobody observes is let go at the next turn of the event loop.
    template <typename E>
    E *read(const Provider<E> &provider) { return static_cast<E *>(readElement(provider)); }

    // The element, observed by `observer` until `observer` is destroyed;
    // `onChange` runs on every change while it lives.
    template <typename E>
    E *watch(const Provider<E> &provider, QObject *observer, std::function<void()> onChange)
    {
        return static_cast<E *>(watchElement(provider, observer, std::move(onChange)));
    }

    // The element if it is alive, otherwise null; never creates one.
    template <typename E>
    E *find(const Provider<E> &provider) const
    {
        return static_cast<E *>(m_elements.value(provider.key()));
    }

    bool contains(const ProviderBase &provider) const { return m_elements.contains(provider.key()); }

    // Recomputes the element if it is alive; otherwise nothing happens, since
    // the next use computes it afresh anyway.
    void invalidate(const ProviderBase &provider);

private:
    friend class ProviderElement;
    friend class ProviderObservation;

    ProviderElement *element(const ProviderBase &provider);
    ProviderElement *readElement(const ProviderBase &provider);
    ProviderElement *watchElement(const ProviderBase &provider, QObject *observer,
                                  std::function<void()> onChange);
    void addObserver(ProviderElement *element);
    void removeObserver(ProviderElement *element);
    void disposeIfUnobserved(const QString &key);

    OrvaneServiceClient *m_client;
    QHash<QString, ProviderElement *> m_elements;
};

#endif
