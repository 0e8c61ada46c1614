// The outcome of one call to the server: the response, or the transport's
// error text. Responses are shared, not copied: a whole listing can hold
// hundreds of thousands of nodes.
#ifndef ORVANE_FRONTEND_CLIENT_REPLY_H
#define ORVANE_FRONTEND_CLIENT_REPLY_H

#include <QString>

#include <memory>
#include <utility>

template <typename T>
class Reply
{
public:
    static Reply success(std::shared_ptr<const T> value) { return Reply(std::move(value), {}); }
    static Reply failure(QString error) { return Reply(nullptr, std::move(error)); }

    bool ok() const { return m_value != nullptr; }
    // Only when ok().
    const T &value() const { return *m_value; }
    const std::shared_ptr<const T> &shared() const { return m_value; }
    // Only when not ok().
    const QString &error() const { return m_error; }

private:
    Reply(std::shared_ptr<const T> value, QString error)
        : m_value(std::move(value)), m_error(std::move(error)) {}

    std::shared_ptr<const T> m_value;
    QString m_error;
};

#endif
