#include "platform/toolkit/partloader.h"

#include "platform/toolkit/sharedlibrary.h"

#include <QFile>
#include <QtGlobal>

#include <dlfcn.h>

#include <map>
#include <memory>
#include <sys/stat.h>

namespace nomi::platform {

namespace {

std::mutex& sinkMutex()
{
    static std::mutex m;
    return m;
}

PartLogSink& sink()
{
    static PartLogSink s;
    return s;
}

void writeLog(const QString& line)
{
    PartLogSink to;
    {
        std::lock_guard lock(sinkMutex());
        to = sink();
    }
    if (to)
        to(line);
    else
        qWarning("%s", qUtf8Printable(line));
}

// The dynamic loader's text for the last failure on this thread.
QString loaderReason()
{
    const char* reason = ::dlerror();
    return reason ? QString::fromLocal8Bit(reason) : QStringLiteral("unknown reason");
}

} // namespace

PartLibrary::PartLibrary(QString what, QString file, QList<QByteArray> required, QList<QByteArray> optional,
                         Report report)
    : m_what(std::move(what)),
      m_file(std::move(file)),
      m_required(std::move(required)),
      m_optional(std::move(optional)),
      m_report(std::move(report))
{
}

PartLibrary::~PartLibrary() = default;

bool PartLibrary::Load(QString* error)
{
    QString failure;
    {
        std::lock_guard lock(m_mutex);
        QString path;
        if (m_tried) {
            if (!m_loaded && m_retryWhenChanged) {
                path = PathToOpen();
                if (!(StampOf(path) == m_triedStamp)) {
                    m_tried = false;
                    m_error.clear();
                    m_missingFunction.clear();
                }
            }
        } else {
            path = PathToOpen();
        }
        if (m_tried) {
            if (!m_loaded && error)
                *error = m_error;
            return m_loaded;
        }
        m_tried = true;
        m_triedStamp = StampOf(path);
        // Never closed once loaded: the handle stays for the life of the
        // process.
        void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            m_error = loaderReason();
        } else {
            std::vector<std::pair<QByteArray, void*>> addresses;
            for (const QByteArray& name : std::as_const(m_required)) {
                void* address = ::dlsym(handle, name.constData());
                if (!address) {
                    m_missingFunction = name;
                    m_error = QStringLiteral("%1 lacks the function %2").arg(m_file, QString::fromLatin1(name));
                    break;
                }
                addresses.emplace_back(name, address);
            }
            if (m_error.isEmpty()) {
                for (const QByteArray& name : std::as_const(m_optional))
                    addresses.emplace_back(name, ::dlsym(handle, name.constData()));
                m_addresses = std::move(addresses);
                m_loaded = true;
            } else if (m_retryWhenChanged) {
                // Nothing of it was handed out. Closed, so that the next try
                // opens the file anew rather than finding this one by its
                // name.
                ::dlclose(handle);
            }
        }
        if (m_loaded)
            return true;
        failure = m_error;
    }
    // Outside the lock: a report may show a window, or ask about this part.
    writeLog(QStringLiteral("%1 %2 could not be loaded: %3").arg(m_what, m_file, failure));
    if (m_report)
        m_report(failure);
    if (error)
        *error = failure;
    return false;
}

QString PartLibrary::PathToOpen() const
{
    // A bare name is looked up where the program's own loader looks: opened
    // from here, the dynamic loader would search this library's run path,
    // not the program's. Not found there, the name goes to the loader as it
    // is, for its reason.
    const QString found = FindSharedLibrary(m_file);
    return found.isEmpty() ? m_file : found;
}

PartLibrary::FileStamp PartLibrary::StampOf(const QString& path)
{
    FileStamp stamp;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    stamp.size = qint64(st.st_size);
    stamp.modifiedSeconds = qint64(st.st_mtim.tv_sec);
    stamp.modifiedNanoseconds = qint64(st.st_mtim.tv_nsec);
    return stamp;
}

bool PartLibrary::IsLoaded() const
{
    std::lock_guard lock(m_mutex);
    return m_loaded;
}

bool PartLibrary::WasTried() const
{
    std::lock_guard lock(m_mutex);
    return m_tried;
}

QString PartLibrary::Error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

QByteArray PartLibrary::MissingFunction() const
{
    std::lock_guard lock(m_mutex);
    return m_missingFunction;
}

void* PartLibrary::Address(const char* name) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& [function, address] : m_addresses)
        if (function == name)
            return address;
    return nullptr;
}

PartLibrary& SharedPart(const QString& what, const QString& file, const QList<QByteArray>& required,
                        const QList<QByteArray>& optional)
{
    static std::mutex mutex;
    static std::map<std::pair<QString, QString>, std::unique_ptr<PartLibrary>> parts;
    std::lock_guard lock(mutex);
    std::unique_ptr<PartLibrary>& part = parts[{what, file}];
    if (!part) {
        part = std::make_unique<PartLibrary>(what, file, required, optional);
        part->SetRetryWhenFileChanges(true);
    }
    return *part;
}

void SetPartLogSink(PartLogSink to)
{
    std::lock_guard lock(sinkMutex());
    sink() = std::move(to);
}

} // namespace nomi::platform
