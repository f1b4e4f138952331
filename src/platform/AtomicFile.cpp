#include "platform/AtomicFile.h"

#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace larkfold::platform {

QString writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, FileAccess access)
{
    QSaveFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // On the temporary, before any content: the rename carries the mode over.
    if (access == FileAccess::ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    // QSaveFile syncs the data but not the folder entry of the rename.
    const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

namespace {

// Reads the rest of `fd` into `bytes`, failing with EFBIG past `maxBytes` (a file that grows while
// it is read is held to the bound too), and closes it. Returns 0 or the error number.
int readToEndAndClose(int fd, std::int64_t maxBytes, std::string& bytes)
{
    bytes.clear();
    char buffer[64 * 1024];
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || std::int64_t(bytes.size()) + n > maxBytes) {
            error = n < 0 ? errno : EFBIG;
            break;
        }
        if (n == 0)
            break;
        bytes.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return error;
}

} // namespace

bool readWholeFile(const std::filesystem::path& path, std::string& bytes, QString& error, int* errorNumber)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int code = fd < 0 ? errno : readToEndAndClose(fd, std::numeric_limits<std::int64_t>::max(), bytes);
    if (code == 0)
        return true;
    error = QString::fromLocal8Bit(std::strerror(code));
    if (errorNumber)
        *errorNumber = code;
    return false;
}

int readRegularFile(const std::filesystem::path& path, std::int64_t maxBytes, std::string& bytes, std::int64_t* size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st {};
    int error = ::fstat(fd, &st) != 0 ? errno : 0;
    if (!error && !S_ISREG(st.st_mode))
        error = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    if (!error && size)
        *size = st.st_size;
    if (!error && st.st_size > maxBytes)
        error = EFBIG;
    if (error) {
        ::close(fd);
        return error;
    }
    bytes.reserve(std::size_t(st.st_size));
    return readToEndAndClose(fd, maxBytes, bytes);
}

} // namespace larkfold::platform
