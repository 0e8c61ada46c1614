// A live provider: holds one value inside a ProviderContainer, computes it on
// creation and again on invalidation, and announces every change.
#ifndef ORVANE_FRONTEND_STATE_PROVIDER_ELEMENT_H
#define ORVANE_FRONTEND_STATE_PROVIDER_ELEMENT_H

#include "state/provider.h"

#include <QList>
#include <QObject>

class ProviderContainer;

class ProviderElement : public QObject
{
    Q_OBJECT

public:
    ~ProviderElement() override;

    const QString &key() const { return m_key; }
    Lifetime lifetime() const { return m_lifetime; }
    int observerCount() const { return m_observers; }
    // False once the container has let go of the element; late results of
    // work it started are then dropped.
    bool isAlive() const { return m_alive; }

    // Forgets the dependencies, computes the value anew and announces it.
    void invalidate();

signals:
    void changed();

protected:
    ProviderElement() = default;

    // Computes the value; dependencies are taken with watch() in here.
    virtual void build() = 0;

    ProviderContainer &container() const { return *m_container; }

    // The element of `provider`, observed by this one: a change there runs
    // invalidate() here, and keeps it alive as long as this one lives.
    template <typename E>
    E *watch(const Provider<E> &provider) { return static_cast<E *>(watchElement(provider)); }

private:
    friend class ProviderContainer;

    ProviderElement *watchElement(const ProviderBase &provider);
    void releaseDependencies();

    ProviderContainer *m_container = nullptr;
    QString m_key;
    Lifetime m_lifetime = Lifetime::Application;
    bool m_alive = true;
    int m_observers = 0;
    QList<ProviderElement *> m_dependencies;
    QList<QMetaObject::Connection> m_dependencyConnections;
};

#endif
