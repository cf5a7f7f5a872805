#pragma once
// A part of a program that is loaded on first use rather than linked: a
// shared library of ours or an outside one, opened with the dynamic loader
// and never unloaded (its objects, threads and windows may live until the
// program ends).
//
// A PartLibrary names the file (an absolute path, or a bare name that is
// looked up where the program's own dynamic loader looks: its run path,
// LD_LIBRARY_PATH, the system folders and the loader's cache) and the
// functions the caller needs. The first Load, on any
// thread, opens the library and resolves those functions under the part's
// lock; a thread that comes meanwhile waits for it, and every later call
// gives the first result. When the library cannot be opened, or lacks one
// of the required functions, the part is not loaded: the loader's reason
// (the dynamic loader's own text, or the missing function) is written to
// the parts' log and handed to the caller's report, once.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <mutex>
#include <vector>

namespace nomi::platform {

class PartLibrary {
public:
    // Told once, on the thread of the first Load, outside the part's lock,
    // when the part cannot be loaded.
    using Report = std::function<void(const QString& reason)>;

    // `what` says what the part is, for the log ("the speech library").
    // `required`: the functions without which the part is useless;
    // `optional`: resolved when the library has them.
    PartLibrary(QString what, QString file, QList<QByteArray> required, QList<QByteArray> optional = {},
                Report report = {});
    ~PartLibrary();
    PartLibrary(const PartLibrary&) = delete;
    PartLibrary& operator=(const PartLibrary&) = delete;

    // Loads the part on the first call; true when it is loaded. `error`
    // gets the reason when it is not.
    bool Load(QString* error = nullptr);
    // Whether the part is loaded (loads nothing).
    bool IsLoaded() const;
    // Whether Load has run (loads nothing).
    bool WasTried() const;
    // Why the part is not loaded; empty while it is loaded or not tried.
    QString Error() const;
    // The required function the library lacks, when that is why it is not
    // loaded.
    QByteArray MissingFunction() const;

    const QString& File() const { return m_file; }
    const QString& What() const { return m_what; }

    // The address of a required or optional function once the part is
    // loaded; null before, and for an optional one the library lacks.
    void* Address(const char* name) const;
    template <class Function>
    Function Resolve(const char* name) const
    {
        return reinterpret_cast<Function>(Address(name));
    }

private:
    QString m_what;
    QString m_file;
    QList<QByteArray> m_required;
    QList<QByteArray> m_optional;
    Report m_report;

    mutable std::mutex m_mutex;
    bool m_tried = false;
    bool m_loaded = false;
    QString m_error;
    QByteArray m_missingFunction;
    std::vector<std::pair<QByteArray, void*>> m_addresses;
};

// Where the parts' log lines go ("<what> <file> could not be loaded:
// <reason>"). A program sends them to its own log; without a sink they go
// to Qt's warning output. An empty sink restores that.
using PartLogSink = std::function<void(const QString& line)>;
void SetPartLogSink(PartLogSink sink);

} // namespace nomi::platform
