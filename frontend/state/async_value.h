// The value of a provider that fetches from the server: nothing yet, the data,
// or the error of the last fetch. A fetch that refreshes keeps the previous data
// visible until its answer arrives.
#ifndef ORVANE_FRONTEND_STATE_ASYNC_VALUE_H
#define ORVANE_FRONTEND_STATE_ASYNC_VALUE_H

#include <QString>

#include <optional>
#include <utility>

template <typename T>
class AsyncValue
{
public:
    bool isLoading() const { return m_loading; }
    bool hasData() const { return m_data.has_value(); }
    bool hasError() const { return m_error.has_value(); }
    // Only when hasData().
    const T &data() const { return *m_data; }
    QString error() const { return m_error.value_or(QString()); }

    void setLoading() { m_loading = true; }
    void setData(T data)
    {
        m_loading = false;
        m_error.reset();
        m_data = std::move(data);
    }
    void setError(QString error)
    {
        m_loading = false;
        m_data.reset();
        m_error = std::move(error);
    }

private:
    bool m_loading = true;
    std::optional<T> m_data;
    std::optional<QString> m_error;
};

#endif
