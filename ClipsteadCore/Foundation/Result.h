#pragma once

#include "ClipsteadCore/Foundation/ClipsteadError.h"

#include <QString>

#include <exception>
#include <utility>
#include <variant>

// The outcome of work that either gives a value or fails with an error. The error is kept as thrown, so
// a receiver can rethrow it and catch the type it cares about.
template<typename T>
class Result
{
public:
    static Result success(T value) { return Result(std::move(value)); }
    static Result failure(std::exception_ptr error) { return Result(std::move(error)); }

    bool isSuccess() const { return std::holds_alternative<T>(m_outcome); }
    // Only for a success.
    const T &value() const { return std::get<T>(m_outcome); }
    // Only for a failure.
    const std::exception_ptr &error() const { return std::get<std::exception_ptr>(m_outcome); }

    // The user-facing text of a failure's error.
    QString errorDescription() const { return describe(error()); }

    static QString describe(const std::exception_ptr &error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const ClipsteadError &clipsteadError) {
            return clipsteadError.description();
        } catch (const std::exception &otherError) {
            return QString::fromLocal8Bit(otherError.what());
        } catch (...) {
            return QStringLiteral("Unknown error");
        }
    }

private:
    explicit Result(T value) : m_outcome(std::move(value)) {}
    explicit Result(std::exception_ptr error) : m_outcome(std::move(error)) {}

    std::variant<T, std::exception_ptr> m_outcome;
};
