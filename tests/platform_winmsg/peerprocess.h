#pragma once
// Starts the peer program of the cross-process tests and reads its lines.

#include <QProcess>
#include <QStringList>

#include <string>

#ifndef NOMI_PEER_PATH
#error "NOMI_PEER_PATH must name the peer program"
#endif

class PeerProcess {
public:
    explicit PeerProcess(const QStringList& args)
    {
        m_process.setProgram(QStringLiteral(NOMI_PEER_PATH));
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        m_process.waitForStarted(10000);
    }
    ~PeerProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // The next line of output without its end, or "" when none came in time.
    std::string readLine(int timeoutMs = 10000)
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(timeoutMs))
                return {};
        }
        return m_process.readLine().trimmed().toStdString();
    }
    void writeLine(const char* line)
    {
        m_process.write(line);
        m_process.write("\n");
        m_process.waitForBytesWritten(10000);
    }
    void closeInput() { m_process.closeWriteChannel(); }
    // The exit code, or -1 when it did not end normally in time.
    int waitForExit(int timeoutMs = 10000)
    {
        if (!m_process.waitForFinished(timeoutMs) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }
    void killHard()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};
