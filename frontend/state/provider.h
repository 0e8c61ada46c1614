// Provider definitions: a key that names one value in a ProviderContainer, the
// factory that makes the element holding it, and whether the element is
// discarded when its last observer goes. Families make one provider per
// argument.
#ifndef ORVANE_FRONTEND_STATE_PROVIDER_H
#define ORVANE_FRONTEND_STATE_PROVIDER_H

#include <QString>

#include <functional>
#include <utility>

class ProviderElement;

enum class Lifetime { Application, AutoDispose };

class ProviderBase
{
public:
    using Factory = std::function<ProviderElement *()>;

    ProviderBase(QString key, Lifetime lifetime, Factory factory)
        : m_key(std::move(key)), m_lifetime(lifetime), m_factory(std::move(factory)) {}

    const QString &key() const { return m_key; }
    Lifetime lifetime() const { return m_lifetime; }
    ProviderElement *create() const { return m_factory(); }

private:
    QString m_key;
    Lifetime m_lifetime;
    Factory m_factory;
};

// E: the element class, a ProviderElement subclass.
template <typename E>
class Provider : public ProviderBase
{
public:
    Provider(QString key, Lifetime lifetime, std::function<E *()> factory)
        : ProviderBase(std::move(key), lifetime,
                       [factory = std::move(factory)]() -> ProviderElement * { return factory(); }) {}
};

// One provider per argument; the argument's text (QString::number or the text
// itself) completes the key.
template <typename E, typename Arg>
class ProviderFamily
{
public:
    ProviderFamily(QString name, Lifetime lifetime, std::function<E *(Arg)> factory)
        : m_name(std::move(name)), m_lifetime(lifetime), m_factory(std::move(factory)) {}

    Provider<E> operator()(Arg arg) const
    {
        return Provider<E>(m_name + QLatin1Char('(') + argumentText(arg) + QLatin1Char(')'),
                           m_lifetime, [factory = m_factory, arg] { return factory(arg); });
    }

private:
    static QString argumentText(const QString &arg) { return arg; }
    template <typename N>
    static QString argumentText(N arg) { return QString::number(arg); }

    QString m_name;
    Lifetime m_lifetime;
    std::function<E *(Arg)> m_factory;
};

#endif
