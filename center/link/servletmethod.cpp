/*
 * Runs one request to the center from start to finish for a command described by its table. The
 * constructor turns the table into a parameter list and a field list. Execute then has BuildParams
 * pack and sign a record, DoHttpRequest try the hosts through GetHttpData, DecodeResp cut the
 * answer, VerifyResp check its MAC and OnExecuted settle the outcome. The objects share state
 * through CenterLink: the serial counter, the last host that answered and the centerDown flag.
 * Parameters must be set before Execute, and fields and records hold the last answer only until
 * the next Execute resets them.
 */
#include "center/link/servletmethod.h"

#include "center/link/centerenv.h"
#include "core/crypto/crypto.h"
#include "core/db/actiondeadline.h"
#include "platform/text/codepage.h"

#include <cstring>
#include <stdexcept>

using namespace nomi::center;

// The name is compared exactly, letter case included, unlike parameter and field names. Command
// objects keep a reference to the returned table, so the tables must outlive them. Nothing is
// returned after tableFault, so it must not come back.
const CenterCommandTable& centerCommandTable(const char* name)
{
    for (const CenterCommandTable& def : centerCommandTables()) {
        if (std::strcmp(def.name, name) == 0)
            return def;
    }
    tableFault(QStringLiteral("CServletMethod Error:command %1 not Found!").arg(QLatin1String(name)));
}

// The key and the net bar number are read from the configuration once, here. An object built
// before a configuration change goes on signing and checking with the old key.
CServletMethod::CServletMethod(const CenterCommandTable& def)
    : def_(def)
    , name_(QLatin1String(def.name))
{
    const auto config = CenterLink::instance().config();
    key_ = config->NetBarPsk();
    netBarId_ = config->NetBarId();
    if (def.loginKey) {
        // Keyed with this PC's adapter address (12 hex digits) and the
        // filler the center appends to the registered address.
        QString adapter = config->AdapterAddress();
        // Either way of writing the address gives the same key: "0a-1b" and "0A:1B" both become
        // "0A1B" before the filler is added.
        adapter.remove(QLatin1Char('-')).remove(QLatin1Char(':'));
        key_ = adapter.toUpper() + config->LoginKeyFiller();
    }
    queryMode_ = def.queryMode ? 1 : 0;
    receiveTimeout_ = def.queryMode ? 120 : 20;

    for (const CenterParamDef& p : def.params) {
        // Only the first table entry, spelled exactly "NetbarId", takes this path; its table
        // width, fill and kind are then replaced by those in AppendNetBarIdParam. Another spelling
        // or position is added as the table says and gets its value below.
        if (std::strcmp(p.name, "NetbarId") == 0 && &p == &def.params.front() && def.netBarIdFromConfig) {
            AppendNetBarIdParam();
            continue;
        }
        params_.AddParam(QLatin1String(p.name), p.fill, p.width, p.kind);
    }
    // FindParam comes first because setting an unknown name is a table fault, and not every
    // command has this parameter. The lookup ignores letter case, so it also finds the "NetbarId"
    // added above and sets the same number again.
    if (def.netBarIdFromConfig && params_.FindParam(QStringLiteral("netBarId")) >= 0)
        params_.SetValueUInt(QStringLiteral("netBarId"), netBarId_);
    // Presets come last: their parameters must already exist, and a preset may replace the net bar
    // number set above.
    for (const auto& [name, value] : def.presets)
        params_.SetValue(QLatin1String(name), QLatin1String(value));

    AddBaseRespFields();
    for (const CenterFieldDef& f : def.fields)
        fields_.AddRespField(QLatin1String(f.name), f.numeric, f.width, f.fixed, f.repeat);
    // A list's count and block fields must be in the table, and its record
    // table must be sound: build one record now.
    if (def.countField)
        fields_.GetValueAsString(QLatin1String(def.countField));
    if (def.blockField)
        fields_.GetValueAsString(QLatin1String(def.blockField));
    if (!def.record.empty())
        makeRecord();
}

CServletMethod::~CServletMethod() = default;

// Five characters filled with zeros: 123 is sent as "00123". A number above 99999 does not fit, so
// the list records an error and Execute sends nothing.
void CServletMethod::AppendNetBarIdParam()
{
    params_.AddParam(QStringLiteral("NetbarId"), kFillZero, 5, kParamFixed);
    params_.SetValueUInt(QStringLiteral("NetbarId"), netBarId_);
}

// The order and widths here are the layout of the answer header and must add up to HeaderLength.
// Status and ErrCode start at -1 because an empty value reads as 0, which would look like success
// before any answer has come.
void CServletMethod::AddBaseRespFields()
{
    fields_.AddRespField(QStringLiteral("MAC"), 0, 16, 1, 0);
    fields_.AddRespField(QStringLiteral("serialNo"), 1, 6, 1, 0);
    if (def_.header == CenterHeader::CheckCard) {
        fields_.AddRespField(QStringLiteral("ErrCode"), 1, 2, 1, 0);
        fields_.SetValue(QStringLiteral("ErrCode"), QStringLiteral("-1"));
    }
    fields_.AddRespField(QStringLiteral("Status"), 1, 2, 1, 0);
    fields_.SetValue(QStringLiteral("Status"), QStringLiteral("-1"));
}

CRespFieldList CServletMethod::makeRecord() const
{
    CRespFieldList record;
    for (const CenterFieldDef& f : def_.record)
        record.AddRespField(QLatin1String(f.name), f.numeric, f.width, f.fixed, f.repeat);
    return record;
}

// 16 + 6 + 2 = 24, and two more for ErrCode. looksLikeRecord finds the status by counting back
// from this length, so it must change together with AddBaseRespFields.
int CServletMethod::HeaderLength() const
{
    return def_.header == CenterHeader::CheckCard ? 26 : 24;
}

int CServletMethod::GetStatus() const
{
    return fields_.GetValueAsInt(QStringLiteral("Status"));
}

int CServletMethod::GetRespSerialNo() const
{
    return fields_.GetValueAsInt(QStringLiteral("serialNo"));
}

// The fallback text is cached as well, so the hook is asked at most once per number for each
// object.
QString CServletMethod::loadText(int id) const
{
    if (const auto it = texts_.constFind(id); it != texts_.constEnd())
        return *it;
    QString text = CenterLink::instance().hooks()->LoadText(id);
    if (text.isEmpty())
        text = builtInCenterText(id);
    texts_.insert(id, text);
    return text;
}

// A positive status sends a second request, StatusMessage, so this call can block for as long as a
// request takes. Negative and zero statuses are answered from local texts, which keeps a missing
// answer from causing more traffic here.
QString CServletMethod::GetStatusText()
{
    const int status = GetStatus();
    if (status < 0)
        return loadText(165);
    if (status == 0)
        return loadText(209);
    CServletMethod message(centerCommandTable("StatusMessage"));
    message.SetInt(QStringLiteral("statusCode"), status);
    message.Execute();
    return message.GetText(QStringLiteral("Message"));
}

QString CServletMethod::RecordText(int index, const QString& name) const
{
    if (index < 0 || index >= int(records_.size()))
        throw std::invalid_argument("record index out of range");
    return records_[size_t(index)].GetValueAsString(name);
}

int CServletMethod::RecordInt(int index, const QString& name) const
{
    if (index < 0 || index >= int(records_.size()))
        throw std::invalid_argument("record index out of range");
    return records_[size_t(index)].GetValueAsInt(name);
}

// ---- Virtual operations -------------------------------------------------------

QString CServletMethod::GetMethodName() const
{
    if (def_.idPrefix && idFlag_ == 1)
        return QStringLiteral("ID") + name_;
    return name_;
}

QString CServletMethod::MakeUrl(int kind) const
{
    const auto config = CenterLink::instance().config();
    QString base;
    switch (kind) {
    case 1:
        base = QStringLiteral("http://%1:%2/%3").arg(config->MainHost()).arg(config->MainPort()).arg(config->MainPath());
        break;
    case 2:
        base = QStringLiteral("http://%1:%2/%3").arg(config->BackupHost()).arg(config->BackupPort()).arg(config->BackupPath());
        break;
    case 3:
        base = QStringLiteral("http://%1/netbar").arg(config->StandbyHost());
        break;
    case 4:
        base = QStringLiteral("http://%1/netbar").arg(config->QueryHost());
        break;
    default:
        base = QStringLiteral("http://%1/netbar").arg(config->QueryHost2());
        break;
    }
    // Only the base is logged. The record, which may hold secrets, is appended later by
    // DoHttpRequest after "param=" and is logged masked by BuildParams.
    centerLog(kLogUrl, QStringLiteral("URL:") + base);
    return base + QStringLiteral("/servlet/CommonRequest?command=") + GetMethodName() + QStringLiteral("&version=2&param=");
}

QString CServletMethod::MakeParamString()
{
    return params_.GetAll();
}

QString CServletMethod::EncodeParams(const QString& record)
{
    return record;
}

int CServletMethod::GetSerialNo()
{
    if (def_.zeroSerial)
        return 0;
    return CenterLink::instance().nextSerial();
}

// An empty result means the command is not signed; BuildParams then writes sixteen zeros so that
// the fields after the MAC keep their positions.
QString CServletMethod::MakeMac(const QString& text)
{
    if (def_.mac == CenterMacRule::None)
        return {};
    return QString::fromLatin1(nomi::core::CalcMacHexAnsi(nomi::platform::toAnsi(text), nomi::platform::toAnsi(key_), 1));
}

// The MAC covers everything after its own 16 characters. The answer was converted from ANSI in
// GetHttpData and is converted back here, so the check holds only if that round trip restores the
// bytes the center signed.
bool CServletMethod::VerifyResp(const QString& answer)
{
    if (def_.mac != CenterMacRule::Normal)
        return true;
    const QString mac = QString::fromLatin1(nomi::core::CalcMacHexAnsi(nomi::platform::toAnsi(answer.mid(16)), nomi::platform::toAnsi(key_), 1));
    if (answer.left(16).compare(mac, Qt::CaseInsensitive) == 0)
        return true;
    centerLog(QStringLiteral("CServletMethod::VerifyResp - the answer's MAC does not verify"));
    logAnswer(answer);
    return false;
}

// Cuts the command's own fields first, since the count, the block text and the start of the list
// all come from that cut. The result speaks for those fields alone, not for the records.
bool CServletMethod::DecodeResp(const QString& answer)
{
    const bool result = fields_.DecodeResp(answer);
    switch (def_.list) {
    case CenterListKind::None:
        break;
    case CenterListKind::Records:
    case CenterListKind::RecordsIfCut: {
        records_.clear();
        if (def_.list == CenterListKind::RecordsIfCut && !result)
            break;
        const int count = fields_.GetValueAsInt(QLatin1String(def_.countField));
        // Each record is cut where the one before it ended, from a view into
        // the answer: no copy of the rest of the answer per record.
        const QStringView whole(answer);
        // If the command's own fields take 30 characters and the first two records 12 and 15, the
        // records start at 30, 42 and 57. Once the text is used up, the remaining records are cut
        // from an empty view, so the list still has as many entries as the count says.
        qsizetype offset = fields_.ConsumedLength();
        const CRespFieldList blank = makeRecord();
        for (int i = 0; i < count; ++i) {
            CRespFieldList record = blank;
            record.DecodeResp(offset < whole.size() ? whole.mid(offset) : QStringView());
            offset += record.ConsumedLength();
            records_.push_back(std::move(record));
        }
        break;
    }
    case CenterListKind::Blocks: {
        records_.clear();
        const int count = fields_.GetValueAsInt(QLatin1String(def_.countField));
        const QString blocks = fields_.GetValueAsString(QLatin1String(def_.blockField));
        const QStringView view(blocks);
        // Blocks start at multiples of the summed table widths: fields of 8 and 4 make 12, so the
        // block with index 2 starts at 24. This is right only while the record table holds fields
        // that take exactly their width.
        unsigned width = 0;
        for (const CenterFieldDef& f : def_.record)
            width += f.width;
        const CRespFieldList blank = makeRecord();
        for (int i = 0; i < count; ++i) {
            CRespFieldList record = blank;
            const qsizetype at = qsizetype(i) * width;
            record.DecodeResp(at < view.size() ? view.mid(at) : QStringView());
            records_.push_back(std::move(record));
        }
        break;
    }
    case CenterListKind::Tail:
        tail_ = fields_.ConsumedLength() < answer.size() ? answer.mid(fields_.ConsumedLength()) : QString();
        break;
    }
    return result;
}

bool CServletMethod::looksLikeRecord(int httpStatus, const QString& answer) const
{
    if (httpStatus != 200)
        return false;
    const int header = HeaderLength();
    if (answer.size() < header)
        return false;
    // The status is two characters of a signed number: " 0", "12", and a
    // refusal such as "-1" is as much the center's answer as a success (a
    // request the center answered is never repeated at another host).
    const char16_t first = answer[header - 2].unicode();
    const char16_t second = answer[header - 1].unicode();
    const bool firstOk = (first >= u'0' && first <= u'9') || first == u' ' || first == u'-' || first == u'+';
    return firstOk && second >= u'0' && second <= u'9';
}

// On every failure the answer is left empty, and DoHttpRequest may go on to the next host. Only a
// transport that got no answer marks the center as down; an upgrade page or a body that is no
// record does not.
bool CServletMethod::GetHttpData(const QByteArray& url, QString& answer)
{
    answer.clear();
    auto& link = CenterLink::instance();
    // The center's time is not the database's: the action open on this
    // thread ends here, and the database work after the answer is an
    // action of its own with its whole bound, however long the center took.
    nomi::core::db::ActionDeadline::End();
    try {
        const HttpResult result = link.transport()->Get(url, link.timeoutsFor(receiveTimeout_));
        if (!result.answered) {
            if (!result.error.isEmpty())
                centerLog(result.error);
            if (result.noLibrary) {
                // Nothing was sent: the center is not down, and local mode
                // would not help. The request fails with the reason.
                noHttpLibrary_ = true;
                lastError_ = result.error;
                return false;
            }
            int expected = 0;
            // Only the change from 0 to 1 notifies, so several failing hosts or several threads
            // report one outage once.
            if (link.centerDown.compare_exchange_strong(expected, 1))
                link.hooks()->NotifyLocalModeState(true);
            return false;
        }
        answer = nomi::platform::fromAnsi(result.body);
        if (answer.startsWith(QLatin1Char('<'))) {
            answer.clear();
            centerLog(QStringLiteral("Center is being upgraded!"));
            return false;
        }
        if (!looksLikeRecord(result.httpStatus, answer)) {
            // An empty, short or non-record body (or an HTTP error page) is
            // no answer: it must not read as Status 0.
            centerLog(QStringLiteral("CServletMethod::GetHttpData - no answer record (HTTP %1, %2 characters)")
                          .arg(result.httpStatus)
                          .arg(answer.size()));
            answer.clear();
            return false;
        }
        return true;
    } catch (...) {
        // Nothing thrown in the try block leaves this method; it counts as a failed attempt, so
        // the next host still gets its turn.
        centerLog(QStringLiteral("CServletMethod::GetHttpData Error!"));
        answer.clear();
        return false;
    }
}

bool CServletMethod::DoHttpRequest(const QString& record, QString& answer)
{
    auto& link = CenterLink::instance();
    // The record's GBK bytes are percent-encoded (all but the unreserved
    // characters), so that "&", "#", "+" or "%" in a name cannot change the
    // query; the servlet container decodes them back.
    const QByteArray param = nomi::platform::toAnsi(record).toPercentEncoding();
    bool ok = false;
    if (queryMode_ == 0) {
        // Begins with the host that answered last and wraps round: from kind 2 the order is 2, 3,
        // 1. The starting point moves only on success.
        const int first = link.lastGoodCenterKind.load();
        const bool haveStandby = !link.config()->StandbyHost().isEmpty();
        for (int j = 0; j < 3; ++j) {
            int kind = first + j;
            if (kind > 3)
                kind -= 3;
            if (kind == 3 && !haveStandby)
                continue;
            ok = GetHttpData(nomi::platform::toAnsi(MakeUrl(kind)) + param, answer);
            // A missing library would fail in the same way for each host, so trying the others is
            // pointless.
            if (noHttpLibrary_)
                break;
            if (ok) {
                link.lastGoodCenterKind = kind;
                break;
            }
        }
    } else {
        // Index 1 stands for MakeUrl kind 4 and index 2 for kind 5; starting from 2, the order is
        // kind 5, then kind 4.
        const int first = link.lastGoodQueryIndex.load();
        for (int i = 0; i < 2; ++i) {
            int n = first + i;
            if (n > 2)
                n -= 2;
            ok = GetHttpData(nomi::platform::toAnsi(MakeUrl(n + 3)) + param, answer);
            if (noHttpLibrary_)
                break;
            if (ok) {
                link.lastGoodQueryIndex = n;
                break;
            }
        }
    }
    return ok;
}

bool CServletMethod::CanExecute()
{
    return true;
}

void CServletMethod::OnExecuted(bool success)
{
    centerLog(QStringLiteral("CServletMethod::Status - %1").arg(fields_.GetValueAsString(QStringLiteral("Status"))));
    auto& link = CenterLink::instance();
    // The exchange returns the old value, so only the request that ends the outage announces it.
    if (success) {
        // The center answered: whatever the path, it is back.
        if (link.centerDown.exchange(0) == 1)
            link.hooks()->NotifyLocalModeState(false);
        return;
    }
    // An answer that failed its cut or its MAC check may have filled the fields already; clearing
    // them keeps callers from reading its values.
    fields_.ClearValues();
    fields_.SetValue(QStringLiteral("Status"), QStringLiteral("-1"));
    if (noHttpLibrary_)
        return; // no probe, no local mode: the center was never asked
    // This ends the recursion: the probe below is itself a GetTime, and if it fails too, local
    // mode is entered instead of another probe being sent.
    if (name_ == QLatin1String("GetTime")) {
        link.hooks()->EnterLocalMode();
        return;
    }
    // The result is not needed here, because the probe's own OnExecuted either clears the outage
    // or enters local mode.
    CServletMethod probe(centerCommandTable("GetTime"));
    probe.Execute();
}

// ---- Non-virtual ------------------------------------------------------------------

QString CServletMethod::BuildParams()
{
    const int serial = GetSerialNo();
    lastSerial_ = serial;
    // The serial is right-aligned in six characters, so 42 becomes four spaces and "42". The MAC
    // is computed over this whole text and then put in front of it.
    const QString text = QStringLiteral("%1").arg(serial, 6, 10, QLatin1Char(' ')) + MakeParamString();
    QString mac = MakeMac(text);
    if (mac.isEmpty())
        mac = QString(16, QLatin1Char('0'));
    const QString record = EncodeParams(mac + text);
    // The spans count from the start of the parameters, which follow 16 characters of MAC and 6 of
    // serial, hence 22. An EncodeParams override that moves characters would make the mask miss
    // the secrets.
    if (centerLogEnabled(kLogPackedRecords))
        centerLog(kLogPackedRecords,
                  QStringLiteral("Params:") + maskRecordForLog(record, params_.SecretSpans(), params_.IdNumberSpans(), 22));
    return record;
}

// The spans come from the last cut, so this must run after DecodeResp has cut the same answer.
void CServletMethod::logAnswer(const QString& answer) const
{
    if (!centerLogEnabled(kLogPackedRecords))
        return;
    std::vector<std::pair<int, int>> secrets = fields_.SecretSpans();
    std::vector<std::pair<int, int>> idNumbers = fields_.IdNumberSpans();
    if (def_.list == CenterListKind::Records || def_.list == CenterListKind::RecordsIfCut) {
        // Each record was cut where the one before it ended.
        int offset = fields_.ConsumedLength();
        // Record spans count from the record's own start. With 30 characters of command fields and
        // a first record of 12, a secret at 4 in the second record is masked at 46.
        for (const CRespFieldList& record : records_) {
            for (const auto& [start, length] : record.SecretSpans())
                secrets.emplace_back(offset + start, length);
            for (const auto& [start, length] : record.IdNumberSpans())
                idNumbers.emplace_back(offset + start, length);
            offset += record.ConsumedLength();
        }
    }
    centerLog(kLogPackedRecords, QStringLiteral("Resp:") + maskRecordForLog(answer, secrets, idNumbers));
}

bool CServletMethod::Execute()
{
    if (!CanExecute())
        return false;
    centerLog(QStringLiteral("CServletMethod::Execute - %1").arg(GetMethodName()));
    // The object can be executed again: results of the previous run are dropped, while the
    // parameters stay. With Status at -1, a request refused below cannot show the previous
    // answer's status.
    fields_.ClearValues();
    fields_.SetValue(QStringLiteral("Status"), QStringLiteral("-1"));
    if (def_.header == CenterHeader::CheckCard)
        fields_.SetValue(QStringLiteral("ErrCode"), QStringLiteral("-1"));
    records_.clear();
    tail_.clear();
    lastError_.clear();
    noHttpLibrary_ = false;
    // Returns before a serial is drawn and before OnExecuted, so a bad value neither probes the
    // center nor starts local mode. The error stays in the list until ClearError is called, and
    // repeated calls are refused until then.
    if (params_.HasError()) {
        // A value that did not fit its field: nothing is sent.
        lastError_ = params_.ErrorText();
        centerLog(QStringLiteral("CServletMethod::Execute - %1 not sent: %2").arg(GetMethodName(), lastError_));
        return false;
    }
    const QString record = BuildParams();
    QString answer;
    bool result = DoHttpRequest(record, answer);
    if (result) {
        result = DecodeResp(answer);
        logAnswer(answer);
        // The fields must be cut first, since Status decides whether the MAC is checked. A refusal
        // with another status still returns true, so the caller has to read GetStatus as well.
        if (result && GetStatus() == 0)
            result = VerifyResp(answer);
    }
    OnExecuted(result);
    return result;
}
