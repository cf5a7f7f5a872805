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
// the parts' log and handed to the caller's report, once. A part may be
// set to be tried again when its file changes (a file replaced by an
// upgrade while the program runs): then a Load after a failure opens the
// library again when the file's inode, size or modification time differ
// from those of the failed try, and gives the failure again otherwise.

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

    // After a failure, the next Load tries again once the file changed
    // (set before the first Load).
    void SetRetryWhenFileChanges(bool retry) { m_retryWhenChanged = retry; }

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
    bool m_retryWhenChanged = false;

    // What the file was at the last try: whether it was there, and its
    // device, inode, size and modification time.
    struct FileStamp {
        bool exists = false;
        quint64 device = 0, inode = 0;
        qint64 size = 0, modifiedSeconds = 0, modifiedNanoseconds = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp StampOf(const QString& path);
    // The path the dynamic loader opens for the file now.
    QString PathToOpen() const;

    mutable std::mutex m_mutex;
    FileStamp m_triedStamp;
    bool m_tried = false;
    bool m_loaded = false;
    QString m_error;
    QByteArray m_missingFunction;
    std::vector<std::pair<QByteArray, void*>> m_addresses;
};

// The part that loads `file` for callers that each make an object of it
// (a scanner per scan, a camera per window): made at the first call for
// that file and `what` and kept, with its library, until the program ends,
// so that every later call gives the same part. It is tried again once its
// file changed after a failure (a library installed or replaced while the
// program runs). The functions are those of the first call.
PartLibrary& SharedPart(const QString& what, const QString& file, const QList<QByteArray>& required,
                        const QList<QByteArray>& optional = {});

// Where the parts' log lines go ("<what> <file> could not be loaded:
// <reason>"). A program sends them to its own log; without a sink they go
// to Qt's warning output. An empty sink restores that.
using PartLogSink = std::function<void(const QString& line)>;
void SetPartLogSink(PartLogSink sink);

} // namespace nomi::platform
