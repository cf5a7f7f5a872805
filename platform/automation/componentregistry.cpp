/*
 * Turns a ProgID into a live object in three steps: the key store yields a library path and a
 * class name, the path yields a loaded library with its entry points, and the library's create
 * function yields the object. Loaded libraries are kept in one process-wide table behind a mutex,
 * while the registration is read from the store again at every creation. The two functions at the
 * end serve the libraries themselves: one finds its own path from an address inside it and writes
 * its entries, the other removes them.
 */
#include "platform/automation/componentregistry.h"

#include "platform/toolkit/partloader.h"

#include <QFileInfo>

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <sys/stat.h>

namespace nomi::platform::automation {

namespace {

const QString kLibraryValue = QStringLiteral("Library");
const QString kClassValue = QStringLiteral("Class");

void setError(QString* error, const QString& message)
{
    if (error)
        *error = message;
}

// The component library at that path, loaded on first use, and after a
// failure again once the file changed; its functions are all optional (a
// missing one leaves its pointer null).
PartLibrary& componentPart(const QString& path)
{
    static std::mutex mutex;
    static std::map<QString, std::unique_ptr<PartLibrary>> parts;
    std::lock_guard lock(mutex);
    // operator[] inserts an empty slot for a new path, so a null pointer here means first use. The
    // key is the path text as given: two spellings of one file get two entries. The object lives
    // on the heap and is not erased, so the returned reference stays valid after the lock is gone.
    std::unique_ptr<PartLibrary>& part = parts[path];
    if (!part) {
        part = std::make_unique<PartLibrary>(
            QStringLiteral("the component library"), path, QList<QByteArray>{},
            QList<QByteArray>{kRegisterServerSymbol, kUnregisterServerSymbol, kCreateObjectSymbol});
        // An upgrade may replace a library that failed while the program
        // runs: the shift report then works without a restart.
        part->SetRetryWhenFileChanges(true);
    }
    return *part;
}

} // namespace

std::optional<ComponentLibrary> ComponentLibrary::load(const QString& path, QString* error)
{
    // Must come before stat, which would resolve a relative path against the current working
    // directory.
    if (path.isEmpty() || !QFileInfo(path).isAbsolute()) {
        setError(error, QStringLiteral("The library path \"%1\" is not absolute").arg(path));
        return std::nullopt;
    }
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    // stat follows symbolic links: a link to a regular file passes, while a directory, a pipe or a
    // dangling link is refused before the loader sees it.
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        setError(error, QStringLiteral("The library \"%1\" is not an existing file").arg(path));
        return std::nullopt;
    }
    // An absolute path: the dynamic loader takes it as it is and searches
    // nothing. Each library is loaded once per process; every object of it
    // is created from that one load.
    PartLibrary& part = componentPart(path);
    QString reason;
    if (!part.Load(&reason)) {
        setError(error, QStringLiteral("The library \"%1\" cannot be loaded: %2").arg(path, reason));
        return std::nullopt;
    }
    // Holds just the path and plain function pointers, so copying it is cheap and dropping it
    // unloads nothing; the table in componentPart owns the library.
    ComponentLibrary lib;
    lib.path = path;
    lib.registerServer = part.Resolve<RegisterServerFn>(kRegisterServerSymbol);
    lib.unregisterServer = part.Resolve<UnregisterServerFn>(kUnregisterServerSymbol);
    lib.createObject = part.Resolve<CreateObjectFn>(kCreateObjectSymbol);
    return lib;
}

QString ComponentRegistry::classKey(const QString& progId)
{
    // A backslash separates key levels, so "A\B" would address a subkey B of A. The trimming
    // serves the test alone: "   " is refused, but " X " keeps its blanks in the key.
    if (progId.trimmed().isEmpty() || progId.contains(u'\\'))
        return {};
    return QStringLiteral("Software\\Classes\\") + progId;
}

bool ComponentRegistry::registerClass(const ClassRegistration& registration, QString* error)
{
    const QString key = classKey(registration.progId);
    if (key.isEmpty()) {
        setError(error, QStringLiteral("Invalid ProgID \"%1\"").arg(registration.progId));
        return false;
    }
    if (!QFileInfo(registration.library).isAbsolute()) {
        setError(error, QStringLiteral("The library path \"%1\" is not absolute").arg(registration.library));
        return false;
    }
    // The class is written only after the library was. lookup needs both values, so a new key that
    // got no further than its Library value still reads as not registered.
    return store_.writeString(RegistryRoot::LocalMachine, key, kLibraryValue, registration.library, error)
           && store_.writeString(RegistryRoot::LocalMachine, key, kClassValue, registration.className, error);
}

bool ComponentRegistry::unregisterClass(const QString& progId, QString* error)
{
    const QString key = classKey(progId);
    if (key.isEmpty()) {
        setError(error, QStringLiteral("Invalid ProgID \"%1\"").arg(progId));
        return false;
    }
    return store_.deleteKey(RegistryRoot::LocalMachine, key, error);
}

std::optional<ClassRegistration> ComponentRegistry::lookup(const QString& progId) const
{
    const QString key = classKey(progId);
    if (key.isEmpty())
        return std::nullopt;
    const auto library = store_.readString(RegistryRoot::LocalMachine, key, kLibraryValue);
    const auto className = store_.readString(RegistryRoot::LocalMachine, key, kClassValue);
    if (!library || !className)
        return std::nullopt;
    return ClassRegistration{progId, *library, *className};
}

std::unique_ptr<IDispatchObject> ComponentRegistry::create(const QString& progId, QString* error) const
{
    const auto reg = lookup(progId);
    if (!reg) {
        setError(error, QStringLiteral("The ProgID \"%1\" is not registered").arg(progId));
        return nullptr;
    }
    // load fills in the message itself, so the null return below adds none.
    const auto lib = ComponentLibrary::load(reg->library, error);
    if (!lib)
        return nullptr;
    // A library without this export still loads, with the pointer left null, so it has to be
    // tested before the call.
    if (!lib->createObject) {
        setError(error, QStringLiteral("The library \"%1\" does not export %2")
                            .arg(reg->library, QLatin1String(kCreateObjectSymbol)));
        return nullptr;
    }
    // utf16() points into reg's own string, zero-terminated. The library may read it during the
    // call and has to copy what it wants to keep.
    void* object = lib->createObject(reinterpret_cast<const char16_t*>(reg->className.utf16()));
    if (!object) {
        setError(error, QStringLiteral("The library \"%1\" cannot create the class \"%2\"")
                            .arg(reg->library, reg->className));
        return nullptr;
    }
    // The void pointer must have been made from an IDispatchObject*: with another base class's
    // address the cast would be wrong, as nothing adjusts it here. The caller owns the object from
    // now on.
    return std::unique_ptr<IDispatchObject>(static_cast<IDispatchObject*>(object));
}

QString modulePathOf(const void* address)
{
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || !info.dli_fname)
        return {};
    // The loader may report a relative name, for the main program for instance. It is resolved
    // against the current directory, because registerClass refuses relative paths; symbolic links
    // are kept.
    return QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath();
}

int registerComponentClasses(const void* anchor, const ComponentClass* classes, int count)
{
    const QString path = modulePathOf(anchor);
    if (path.isEmpty())
        return 1;
    ComponentRegistry registry;
    for (int i = 0; i < count; ++i) {
        // Stops at the first failure without undoing the earlier ones: if the second of three
        // fails, the first stays registered and the third is not tried.
        if (!registry.registerClass({QString::fromUtf8(classes[i].progId), path, QString::fromUtf8(classes[i].className)}))
            return 1;
    }
    return 0;
}

int unregisterComponentClasses(const ComponentClass* classes, int count)
{
    ComponentRegistry registry;
    int status = 0;
    for (int i = 0; i < count; ++i)
        if (!registry.unregisterClass(QString::fromUtf8(classes[i].progId)))
            status = 1;
    return status;
}

} // namespace nomi::platform::automation
