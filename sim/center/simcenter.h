#pragma once
// The simulated billing center: an HTTP server on 127.0.0.1 that answers
// "/servlet/CommonRequest?command=...&version=2&param=..." like the real
// center, with state seeded from a fixture file (cashiers, duty and shifts,
// member classes, members with balances, cards, passwords and bundle time,
// consumption, goods and stores, rooms). The simulated terminal server
// tells it of the members its terminals log in and out
// (simcenter_terminal.cpp), as a café's terminal clients do.
//
// Fault switches, settable before start and while running (also through
// the control port: GET /control?down=1&slow=500&status=IDCredit:15&
// badmac=1&body=empty|short|html|garbage|normal&http=500&reset=1):
// down (the service port refuses connections), slow (a delay before each
// answer), a chosen status for a command (for every request, or with
// status=IDCredit:15:2 for the next two only), a wrong answer MAC, a body
// that is empty, short or no record at all, an HTTP error status.

#include "sim/center/simrecords.h"

#include <QJsonObject>
#include <QString>
#include <QList>
#include <QPair>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace nomi::sim {

class SimCenter {
public:
    enum class Body { Normal, Empty, Short, Html, Garbage };

    // State from a fixture (JSON text or file).
    static std::unique_ptr<SimCenter> fromFile(const QString& path, QString* error = nullptr);
    explicit SimCenter(const QJsonObject& fixture);
    ~SimCenter();

    // Listens on 127.0.0.1: the service port (0 = a free one) and a control
    // port (0 = a free one). False when a port cannot be bound.
    bool start(quint16 port = 0, quint16 controlPort = 0);
    void stop();
    quint16 port() const { return port_; }
    quint16 controlPort() const { return controlPort_; }

    // Switches.
    void setDown(bool down);
    void setSlow(int milliseconds) { slowMs_ = milliseconds; }
    // The command answers `status` to every request, or with a count to
    // that many requests only, after which it works again.
    void setStatus(const QString& wireName, int status, int count = -1);
    void clearStatuses();
    void setBadMac(bool bad) { badMac_ = bad; }
    void setBody(Body body) { body_ = body; }
    void setHttpStatus(int status) { httpStatus_ = status; }
    void resetSwitches();
    // BundleTimeAction answers with netBarId 0, so that the desk does not
    // take the package as confirmed (control key "bundlenobar").
    void setBundleActionNoBar(bool on);
    // Applies "down=1&slow=..." as the control port does.
    void applyControl(const QString& query);

    // The center's work on one request (wire name, record as decoded from
    // the URL): the answer record, signed. Used by the server and the tests.
    QString handle(const QString& wireName, const QString& record);

    // Requests seen (all, or of one command).
    int requestCount(const QString& wireName = {}) const;
    // Requests of a command answered with Status 0 for one subject (the
    // serialNum of LocalConsume, the memberId of the others).
    int acceptedCount(const QString& wireName, const QString& subject) const;

    // Called on the server's thread for each request to the service, with
    // the command and the number of requests so far (this one included):
    // before the center works on it (handled false) and after, before the
    // answer goes out (handled true). Returning true drops the request
    // there: the connection closes without an answer, as when the line or
    // the desk goes down at that moment.
    using RequestHook = std::function<bool(const QString& wireName, int number, bool handled)>;
    void setRequestHook(RequestHook hook);
    // A value of the state for tests: "member:1001:cash", "duty:open:alice",
    // "offduty:alice:deposit" (a figure of the last hand-over) ...
    qint64 stateValue(const QString& what) const;
    QString serverTime() const;

    // Member photos of the photo pages (fixture "photos": {memberNo: base64}).
    // Switches (also photohttp=, photocut=, photonolength= on the control
    // port): the HTTP status of both pages, a download body cut to N bytes
    // under the full Content-Length, a download without Content-Length.
    void setPhoto(const QString& memberNo, const QByteArray& bytes);
    QByteArray photo(const QString& memberNo) const;
    int photoUploads() const;
    void setPhotoHttpStatus(int status) { photoHttp_ = status; }
    void setPhotoCut(int bytes) { photoCut_ = bytes; }
    void setPhotoNoLength(bool on) { photoNoLength_ = on; }

    // Point-card pages (simcenter_pointcard.cpp): the verify requests seen
    // (body, headers, whether accepted); pointcard.jsp answering 200 in
    // place of its redirect; every signature refused. Control port:
    // pcpplain=1, pcpbadsig=1.
    struct VerifyRequest {
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool accepted = false;
    };
    QList<VerifyRequest> verifyRequests() const;
    void setPointCardPlain(bool plain);
    void setPointCardBadSignature(bool bad);

private:
    struct PointCard;
    std::shared_ptr<PointCard> pointCard_;
    static std::shared_ptr<PointCard> makePointCard(const QJsonObject& fixture);
    bool servePointCard(int fd, const QByteArray& method, const QByteArray& target, QByteArray request);
    struct Impl;
    struct Call; // one request at work (simcenter_internal.h)
    void serve();
    void serveConnection(int fd, bool control);
    void servePhoto(int fd, const QByteArray& method, const QByteArray& target, QByteArray request);
    void serveAnnouncement(int fd, const QByteArray& target);
    void servePortal(int fd, const QByteArray& target);
    // A terminal's login or logout of a member (simcenter_terminal.cpp);
    // false for another page.
    bool serveTerminalPage(int fd, const QByteArray& target);
    bool bindService();

    std::unique_ptr<Impl> d_;
    std::atomic<bool> running_{false};
    std::atomic<bool> down_{false};
    std::atomic<bool> serviceOpen_{false};
    std::atomic<int> slowMs_{0};
    std::atomic<bool> badMac_{false};
    std::atomic<Body> body_{Body::Normal};
    std::atomic<int> httpStatus_{200};
    mutable std::mutex switchMutex_;
    struct StatusSwitch {
        int status = 0;
        int remaining = -1; // requests still to fail; -1 = all
    };
    std::map<QString, StatusSwitch> statuses_;
    RequestHook hook_;
    mutable std::mutex photoMutex_;
    std::map<QString, QByteArray> photos_;
    int photoUploads_ = 0;
    std::atomic<int> photoHttp_{200};
    std::atomic<int> photoCut_{0};
    std::atomic<bool> photoNoLength_{false};
    int serviceFd_ = -1;
    int controlFd_ = -1;
    int wakeFd_[2] = {-1, -1};
    quint16 port_ = 0;
    quint16 controlPort_ = 0;
    std::thread acceptThread_;
    std::mutex threadsMutex_;
    std::vector<std::thread> connectionThreads_;
    std::mutex stopMutex_;
    std::condition_variable stopCv_;
};

} // namespace nomi::sim
