// A provider whose value arrives from the server. Each computation takes a
// ticket; answers that come back under an older ticket, or after the element
// was let go, are dropped, so an invalidation always ends in a fresh fetch.
#ifndef ORVANE_FRONTEND_STATE_ASYNC_ELEMENT_H
#define ORVANE_FRONTEND_STATE_ASYNC_ELEMENT_H

#include "state/async_value.h"
#include "state/provider_element.h"

#include <utility>

template <typename T>
class AsyncElement : public ProviderElement
{
public:
    const AsyncValue<T> &value() const { return m_value; }

protected:
    int beginFetch()
    {
        m_value.setLoading();
        return ++m_ticket;
    }

    void resolve(int ticket, T data)
    {
        if (!isAlive() || ticket != m_ticket)
            return;
        m_value.setData(std::move(data));
        emit changed();
    }

    void fail(int ticket, QString error)
    {
        if (!isAlive() || ticket != m_ticket)
            return;
        m_value.setError(std::move(error));
        emit changed();
    }

private:
    AsyncValue<T> m_value;
    int m_ticket = 0;
};

#endif
