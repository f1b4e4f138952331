/*
 * Builds and reads the copy engines' error records. A record's cause is a variant: an error from
 * the program's own checks, an errno error, or another record held by shared pointer. The free
 * functions dispatch on that variant with std::visit and recurse into a nested record, so domain,
 * code and description come from the innermost cause while url and operation stay the outer
 * record's. The isLarkfold and isPosix tests compare against that innermost cause.
 */
#include "copy/FileOperationError.h"

#include "store/Overloaded.h"

#include <system_error>

namespace larkfold {

PosixError PosixError::fromErrno(int errorNumber)
{
    // std::generic_category is thread-safe where strerror is not.
    return {errorNumber, QString::fromStdString(std::generic_category().message(errorNumber))};
}

QString errorDomain(const UnderlyingError& error)
{
    return std::visit(Overloaded{
                          [](const LarkfoldError&) { return QString::fromLatin1(kLarkfoldErrorDomain); },
                          [](const PosixError&) { return QString::fromLatin1(kPosixErrorDomain); },
                          [](const std::shared_ptr<const FileOperationError>& inner) { return inner->domain(); },
                      },
                      error);
}

int errorCode(const UnderlyingError& error)
{
    return std::visit(Overloaded{
                          [](const LarkfoldError& own) { return own.code; },
                          [](const PosixError& posix) { return posix.code; },
                          [](const std::shared_ptr<const FileOperationError>& inner) { return inner->code(); },
                      },
                      error);
}

QString errorDescription(const UnderlyingError& error)
{
    return std::visit(Overloaded{
                          [](const LarkfoldError& own) { return own.message; },
                          [](const PosixError& posix) { return posix.message; },
                          [](const std::shared_ptr<const FileOperationError>& inner) { return inner->description(); },
                      },
                      error);
}

FileOperationError::FileOperationError(std::filesystem::path url, Operation operation, UnderlyingError underlying)
    : m_url(std::move(url)), m_operation(operation), m_underlying(std::move(underlying))
{
}

FileOperationError FileOperationError::larkfold(int code, QString message, std::filesystem::path url,
                                                Operation operation)
{
    return {std::move(url), operation, LarkfoldError{code, std::move(message)}};
}

FileOperationError FileOperationError::posix(int errorNumber, std::filesystem::path url, Operation operation)
{
    return {std::move(url), operation, PosixError::fromErrno(errorNumber)};
}

FileOperationError FileOperationError::wrapping(FileOperationError inner, std::filesystem::path url,
                                                Operation operation)
{
    // The inner record is moved into a shared const object, so copies of the outer record share
    // one chain instead of duplicating it.
    return {std::move(url), operation, std::make_shared<const FileOperationError>(std::move(inner))};
}

bool FileOperationError::isLarkfold(int wanted) const
{
    // Both parts must match, since code 2 as a Larkfold error and errno 2 are different errors; a
    // wrapping record matches by its innermost cause.
    return domain() == QLatin1String(kLarkfoldErrorDomain) && code() == wanted;
}

bool FileOperationError::isPosix(int errorNumber) const
{
    return domain() == QLatin1String(kPosixErrorDomain) && code() == errorNumber;
}

const FileOperationError* FileOperationError::inner() const
{
    // Only the direct cause is returned, not the innermost; null for Larkfold and POSIX causes.
    const auto* nested = std::get_if<std::shared_ptr<const FileOperationError>>(&m_underlying);
    return nested ? nested->get() : nullptr;
}

} // namespace larkfold
