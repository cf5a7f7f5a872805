#include "vekpcp/pcplog.h"

#include "platform/text/codepage.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cstdarg>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nomi::vekpcp {

namespace {

// The level texts in GBK: "提示", "警告", "错误", "严重".
QByteArray levelText(int level)
{
    static const char16_t* const kTexts[] = {u"提示", u"警告", u"错误", u"严重"};
    return nomi::platform::toAnsi(QString::fromUtf16(kTexts[level]));
}

} // namespace

CPcpLog::CPcpLog() : m_clock([] { return QDateTime::currentDateTime(); }) {}

CPcpLog::~CPcpLog()
{
    CloseFile();
}

CPcpLog& CPcpLog::GetInstance()
{
    static CPcpLog log;
    return log;
}

void CPcpLog::SetFolder(const QString& path)
{
    std::lock_guard lock(m_mutex);
    m_folder = path.left(511);
    m_folderSet = true;
}

QString CPcpLog::GetFolder() const
{
    std::lock_guard lock(m_mutex);
    return m_folder;
}

void CPcpLog::SetClock(Clock clock)
{
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

void CPcpLog::CloseFile()
{
    std::lock_guard lock(m_mutex);
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

QByteArray CPcpLog::MaskSecrets(const QByteArray& message)
{
    static const QRegularExpression kSigned(QStringLiteral("(\\b(?:check|LTCode|Hash)=)[^&\\s\"']*"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString text = nomi::platform::fromAnsi(message);
    if (!text.contains(kSigned))
        return message;
    text.replace(kSigned, QStringLiteral("\\1***"));
    return nomi::platform::toAnsi(text);
}

void CPcpLog::WriteLine(int level, const QByteArray& message)
{
    std::lock_guard lock(m_mutex);
    if (!m_folderSet || m_folder.isEmpty())
        return;
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    const QDateTime now = m_clock();
    const QDate date = now.date();
    const QString path = m_folder + QString::asprintf("%04d%02d%02d.log", date.year(), date.month(), date.day());
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    m_file = ::fdopen(fd, "r+b");
    if (!m_file) {
        ::close(fd);
        return;
    }
    if (level < 0 || level > 3 || message.isEmpty())
        return;
    const QTime time = now.time();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "! [ %d-%d-%d %d:%02d:%02d  ]: ", date.year(), date.month(), date.day(),
                  time.hour(), time.minute(), time.second());
    const QByteArray line = levelText(level) + stamp + MaskSecrets(message) + "\r\n";
    std::fseek(m_file, 0, SEEK_END);
    std::fwrite(line.constData(), 1, size_t(line.size()), m_file);
    std::fflush(m_file);
}

} // namespace nomi::vekpcp

void PcpLog(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    nomi::vekpcp::CPcpLog::GetInstance().WriteLine(0, QByteArray(buffer));
}
