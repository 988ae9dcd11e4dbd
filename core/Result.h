#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

// How an operation outside rendering and loading reports that it failed: it returns a Status,
// ok or failed with the reason in words ("No space left on device"), or a Result<T>, a value or
// such a reason. (Rendering and loading throw instead: their messages name the file and what is
// wrong with it.) A failure that its caller can work round carries that as a field of a Status
// made for the operation (RenameStatus, LockStatus), so that a caller who only asks ok() still
// takes it for a failure.
class [[nodiscard]] Status {
public:
    Status() = default; // ok

    // A failure always has a reason: an empty one becomes kUnknownReason.
    static Status failure(QString reason)
    {
        Status status;
        status.m_reason = reason.isEmpty() ? QString::fromLatin1(kUnknownReason) : std::move(reason);
        return status;
    }

    bool ok() const { return m_reason.isEmpty(); }
    explicit operator bool() const { return ok(); }
    // Why it failed; empty when ok.
    const QString &reason() const { return m_reason; }

    static constexpr char kUnknownReason[] = "Unknown error";

private:
    QString m_reason;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value)
        : m_value(std::move(value))
    {
    }
    // A failed status (an ok one would leave no value to give).
    Result(Status failed)
        : m_status(failed.ok() ? Status::failure(QString()) : std::move(failed))
    {
    }
    static Result failure(QString reason) { return Result(Status::failure(std::move(reason))); }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const QString &reason() const { return m_status.reason(); }
    // The failure without the value, to hand on.
    const Status &status() const { return m_status; }

    // Only when ok().
    const T &value() const &
    {
        Q_ASSERT(ok());
        return *m_value;
    }
    T &value() &
    {
        Q_ASSERT(ok());
        return *m_value;
    }
    T &&value() &&
    {
        Q_ASSERT(ok());
        return std::move(*m_value);
    }

private:
    std::optional<T> m_value;
    Status m_status;
};
