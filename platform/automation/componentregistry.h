#pragma once
// Creating automation objects by ProgID.
//
// A component is a shared library of ours. Its registration lives in the
// key store under the local machine, key "Software\\Classes\\<ProgID>",
// with the string values "Library" (the absolute path of the library) and
// "Class" (the class the library creates for that ProgID). Creating an
// object reads the key, loads the library by that path and asks it for
// the class. Only an absolute path to an existing regular file is loaded;
// a bare name is never searched on the library path. A loaded library stays
// loaded for the life of the process (its objects may outlive any caller).
// A library that failed to load is tried again once its file changed (an
// upgrade replaced it), not at every call.
//
// A component library exports, with C linkage:
//     int   NomiRegisterServer(void);    // 0 = its ProgIDs were registered
//     int   NomiUnregisterServer(void);  // 0 = its ProgIDs were removed
//     void* NomiCreateObject(const char16_t* className); // an IDispatchObject*, or null
//     const char* NomiComponentVersion(void);  // its file version, "1.0.0.1"
// registerComponentClasses() and unregisterComponentClasses() below do the
// work of the first two: they write only the library's own ProgIDs, with
// the path of the library itself.

#include "platform/automation/automation.h"
#include "platform/registry/keystore.h"

#include <QString>

#include <memory>
#include <optional>

namespace nomi::platform::automation {

inline constexpr const char* kRegisterServerSymbol = "NomiRegisterServer";
inline constexpr const char* kUnregisterServerSymbol = "NomiUnregisterServer";
inline constexpr const char* kCreateObjectSymbol = "NomiCreateObject";

using RegisterServerFn = int (*)();
using UnregisterServerFn = int (*)();
using CreateObjectFn = void* (*)(const char16_t*);

struct ClassRegistration {
    QString progId;
    QString library;
    QString className;
};

// The functions of one loaded component library.
struct ComponentLibrary {
    QString path;
    RegisterServerFn registerServer = nullptr;
    UnregisterServerFn unregisterServer = nullptr;
    CreateObjectFn createObject = nullptr;

    // Loads the library at `path`, which must be absolute and name an
    // existing regular file. A missing export leaves its pointer null.
    static std::optional<ComponentLibrary> load(const QString& path, QString* error = nullptr);
};

class ComponentRegistry {
public:
    explicit ComponentRegistry(const KeyStore& store = KeyStore()) : store_(store) {}

    // "Software\\Classes\\<progId>"; empty for a ProgID that cannot name a
    // key (empty, or holding a backslash).
    static QString classKey(const QString& progId);

    bool registerClass(const ClassRegistration& registration, QString* error = nullptr);
    bool unregisterClass(const QString& progId, QString* error = nullptr);
    std::optional<ClassRegistration> lookup(const QString& progId) const;

    // A new object of the registered class, or null with a message.
    std::unique_ptr<IDispatchObject> create(const QString& progId, QString* error = nullptr) const;

private:
    KeyStore store_;
};

// The absolute path of the shared library (or program) that holds `address`.
QString modulePathOf(const void* address);

// For a component's NomiRegisterServer / NomiUnregisterServer: registers or
// removes the given ProgID -> class pairs of the library that holds
// `anchor` (any function of that library), in the default key store.
struct ComponentClass {
    const char* progId;
    const char* className;
};
int registerComponentClasses(const void* anchor, const ComponentClass* classes, int count);
int unregisterComponentClasses(const ComponentClass* classes, int count);

} // namespace nomi::platform::automation
