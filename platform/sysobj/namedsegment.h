#pragma once
// A named shared-memory segment of the current user that lives as long as
// one process has it open: a file in the user's runtime folder (0700, the
// user's own; platform/sysobj/objectname.h), mapped by every process that
// opens it, so that no other local account can make its name first.
//
// Every process that has the segment open holds a shared flock on it; the
// one that closes it last (the only one that can turn its lock exclusive)
// removes the name. A process that dies drops its lock with it, so a segment
// whose users all died is found unused by the next opener and made afresh
// (zeroed and initialised again), never handed out half-made. Opening and
// closing are serialised per name by an exclusive flock on a lock file in the
// user's runtime folder. The segment has mode 0600 and must belong to this
// user.

#include <QString>

#include <cstddef>
#include <functional>
#include <string>

namespace nomi::platform {

class NamedSegment {
public:
    enum class Mode { CreateOrOpen, OpenExisting };

    NamedSegment() = default;
    NamedSegment(const NamedSegment&) = delete;
    NamedSegment& operator=(const NamedSegment&) = delete;
    ~NamedSegment();

    // `kind` keeps the kinds of object apart ("mutex", "shm" ...). `size` 0
    // with OpenExisting maps the whole existing segment. `init` runs on a
    // freshly made (zeroed) segment before anyone else can see it.
    bool open(const char* kind, const QString& name, std::size_t size, Mode mode,
              const std::function<bool(void*)>& init = {});
    void close();

    bool isOpen() const { return m_data != nullptr; }
    void* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    // True when the segment was already in use by a live process.
    bool existed() const { return m_existed; }
    const QString& errorString() const { return m_error; }

private:
    bool fail(const QString& message);

    std::string m_shmName;
    std::string m_lockPath;
    int m_fd = -1;
    void* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_existed = false;
    QString m_error;
};

} // namespace nomi::platform
