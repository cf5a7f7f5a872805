#pragma once
// The managers' USB key as the login window uses it: its id and its block
// function. The program's own is libQuillet.so beside the program, loaded
// through the parts' loader (platform/toolkit/partloader.h) at the first
// use of either function, and kept until the program ends.

#include <QString>

#include <cstdint>

namespace nomi::drosk {

class IUsbKey {
public:
    virtual ~IUsbKey() = default;
    // False when the key (or the library) cannot be read.
    virtual bool KeyGetID(std::uint32_t* id) = 0;
    // The key's encipherment of the first 16 hex digits of `input` (the
    // rest is not read) as 16 upper-case hex digits; false on any failure.
    virtual bool TeaFunction(const QString& input, QString* output) = 0;
};

class QuilletKey final : public IUsbKey {
public:
    // `libraryPath`: the library file, normally libQuillet.so in the
    // program's folder.
    explicit QuilletKey(QString libraryPath);
    ~QuilletKey() override;
    QuilletKey(const QuilletKey&) = delete;
    QuilletKey& operator=(const QuilletKey&) = delete;

    bool KeyGetID(std::uint32_t* id) override;
    bool TeaFunction(const QString& input, QString* output) override;

private:
    void load();

    QString m_path;
    bool m_tried = false;
    int (*m_getId)(std::uint32_t*) = nullptr;
    int (*m_tea)(const char*, char*) = nullptr;
};

// The key id as the center and the settings file write it: signed decimal.
QString KeyIdText(std::uint32_t id);

} // namespace nomi::drosk
