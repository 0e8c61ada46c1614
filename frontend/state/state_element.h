// A provider whose value is set from outside: starts at an initial value,
// returns to it on invalidation, and announces every write that changes it.
#ifndef ORVANE_FRONTEND_STATE_STATE_ELEMENT_H
#define ORVANE_FRONTEND_STATE_STATE_ELEMENT_H

#include "state/provider_element.h"

#include <utility>

template <typename T>
class StateElement : public ProviderElement
{
public:
    explicit StateElement(T initial = T()) : m_initial(initial), m_value(std::move(initial)) {}

    const T &value() const { return m_value; }

    void set(T value)
    {
        if (value == m_value)
            return;
        m_value = std::move(value);
        emit changed();
    }

protected:
    void build() override { m_value = m_initial; }

private:
    T m_initial;
    T m_value;
};

#endif
