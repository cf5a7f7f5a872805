// The terminals' side of the simulated center: a terminal that logs a
// member in or out tells the center, as a café's terminal client does, so
// that the center's answers about the member (online, at which terminal,
// the balance) agree with what the terminal server shows.
//
//   GET /netbar/terminal/login.jsp?memberId=N&termId=T
//   GET /netbar/terminal/logout.jsp?memberId=N&termId=T
//
// Both answer "status=0&balance=<cents>&name=<name>&className=<class>"
// (GBK, percent-encoded), or "status=3" for an unknown member.

#include "sim/center/simcenter_internal.h"

#include "platform/text/codepage.h"

namespace nomi::sim {

bool SimCenter::serveTerminalPage(int fd, const QByteArray& target)
{
    const qsizetype q = target.indexOf('?');
    const QByteArray path = q < 0 ? target : target.left(q);
    const bool login = path.endsWith("/netbar/terminal/login.jsp");
    if (!login && !path.endsWith("/netbar/terminal/logout.jsp"))
        return false;
    const QByteArray query = q < 0 ? QByteArray() : target.mid(q + 1);
    const qint64 memberId = queryValue(query, "memberId").toLongLong();
    const QString termId = queryValue(query, "termId").trimmed();
    QByteArray body;
    {
        std::lock_guard lock(d_->mutex);
        Member* m = d_->member(memberId);
        if (m == nullptr || (login && termId.isEmpty())) {
            body = "status=" + QByteArray::number(kNoMember);
        } else {
            if (login) {
                m->online = true;
                m->termId = termId;
                m->logoutTime.clear();
            } else if (m->online && (termId.isEmpty() || m->termId.compare(termId, Qt::CaseInsensitive) == 0)) {
                // Only the terminal the member is at logs them out.
                m->online = false;
                m->termId.clear();
                m->logoutTime = d_->now();
            }
            const Impl::Class* cls = d_->classById(m->classId);
            body = "status=0&balance=" + QByteArray::number(m->cash + m->present + m->usePresent) +
                   "&name=" + platform::toAnsi(m->name).toPercentEncoding() +
                   "&className=" + platform::toAnsi(cls ? cls->name : QString()).toPercentEncoding();
        }
    }
    sendAll(fd, httpAnswer(200, body));
    return true;
}

} // namespace nomi::sim
