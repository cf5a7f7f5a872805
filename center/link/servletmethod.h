#pragma once
// CServletMethod: one request to the billing center. A command is described
// by a CenterCommandTable (its wire name, its parameter and field tables and
// the few switches in which commands differ); the command classes are thin
// shells over their tables. Execute builds the record (MAC, serial,
// parameters), sends it by HTTP GET to the center's servlet, trying the
// known hosts in turn, checks the answer and cuts it into the fields.

#include "center/link/records.h"

#include <QHash>
#include <QString>

#include <initializer_list>
#include <vector>

struct CenterParamDef {
    const char* name;
    int kind;       // kParamFixed, kParamLengthPrefixed, kParamRaw
    unsigned width; // fixed: characters; length-prefixed: prefix digits
    int fill;       // kFillZero, kFillSpace (fixed only)
};

struct CenterFieldDef {
    const char* name;
    unsigned width;
    int numeric;
    int fixed = 1;
    int repeat = 0;
};

enum class CenterHeader {
    Common,   // MAC 16, serialNo 6, Status 2
    CheckCard // MAC 16, serialNo 6, ErrCode 2, Status 2
};

enum class CenterMacRule {
    Normal,      // request signed, Status-0 answers checked
    None,        // sixteen zeros as request MAC, every answer accepted
    AcceptAnswer // request signed, every answer accepted
};

enum class CenterListKind {
    None,
    Records,       // records follow the command's own fields
    RecordsIfCut,  // the same, only when the fields were cut
    Blocks,        // fixed-width blocks inside a repeated field
    Tail           // everything after the fields is one text
};

struct CenterCommandTable {
    const char* name;
    std::vector<CenterParamDef> params{};
    std::vector<CenterFieldDef> fields{}; // after the header
    bool idPrefix = false;     // sent as "ID" + name
    bool queryMode = false;    // query hosts, receive time-out 120 s
    CenterHeader header = CenterHeader::Common;
    CenterMacRule mac = CenterMacRule::Normal;
    bool zeroSerial = false;   // serial 0, no number drawn
    bool loginKey = false;     // keyed with adapter address + filler
    bool netBarIdFromConfig = true; // the constructor fills netBarId
    std::vector<std::pair<const char*, const char*>> presets{}; // constructor values
    CenterListKind list = CenterListKind::None;
    const char* countField = nullptr;
    const char* blockField = nullptr;
    std::vector<CenterFieldDef> record{};
};

// All command tables, and one by name (a missing name is a table fault).
const std::vector<CenterCommandTable>& centerCommandTables();
const CenterCommandTable& centerCommandTable(const char* name);

class CServletMethod {
public:
    explicit CServletMethod(const CenterCommandTable& def);
    virtual ~CServletMethod();
    CServletMethod(const CServletMethod&) = delete;
    CServletMethod& operator=(const CServletMethod&) = delete;

    // True: an answer was received and cut (and, with Status 0, its MAC was
    // right); read GetStatus. False: no valid answer, or the request was
    // refused before sending (LastError says why).
    bool Execute();

    int GetStatus() const;
    QString GetStatusText();
    int GetRespSerialNo() const;
    int GetRequestSerialNo() const { return lastSerial_; }
    QString GetPsk() const { return key_; }
    int GetIdFlag() const { return idFlag_; }
    QString LastError() const { return lastError_; }
    const CenterCommandTable& CommandTable() const { return def_; }

    // Parameters and fields by name (any letter case).
    void SetText(const QString& name, const QString& value) { params_.SetValue(name, value); }
    void SetUInt(const QString& name, quint32 value) { params_.SetValueUInt(name, value); }
    void SetInt(const QString& name, qint32 value) { params_.SetValueInt(name, value); }
    QString GetParam(const QString& name) const { return params_.GetValue(name); }
    QString GetText(const QString& name) const { return fields_.GetValueAsString(name); }
    int GetInt(const QString& name) const { return fields_.GetValueAsInt(name); }

    // The setters shared by the commands that have these parameters.
    void SetMemberId(quint32 id) { SetUInt(QStringLiteral("memberId"), id); }
    void SetNetBarId(quint32 id) { SetUInt(QStringLiteral("netBarId"), id); }
    void SetCardId(quint32 id) { SetUInt(QStringLiteral("cardId"), id); }
    void SetCardId(const QString& id) { SetText(QStringLiteral("cardId"), id); }
    void SetOperator(const QString& name) { SetText(QStringLiteral("operator"), name); }
    void SetCashRegisterId(quint32 id) { SetUInt(QStringLiteral("cashRegisterId"), id); }
    void SetDutyId(quint32 id) { SetUInt(QStringLiteral("dutyId"), id); }
    void SetMemberName(const QString& name) { SetText(QStringLiteral("memberName"), name); }

    // List answers: records (or blocks) cut from the last answer. An index
    // outside the list throws std::invalid_argument.
    int GetRecordCount() const { return int(records_.size()); }
    QString RecordText(int index, const QString& name) const;
    int RecordInt(int index, const QString& name) const;
    // Tail lists: the text after the command's own fields.
    QString GetRecordText() const { return tail_; }

    // The request record of the next Execute, built now (draws a serial).
    QString BuildParams();
    CInputParamList& Params() { return params_; }
    const CInputParamList& Params() const { return params_; }
    CRespFieldList& Fields() { return fields_; }
    // Length of the answer header (24, or 26 with ErrCode).
    int HeaderLength() const;

    // Virtual operations, in the order of the design.
    virtual QString GetMethodName() const;
    virtual QString MakeUrl(int kind) const;
    virtual QString MakeParamString();
    virtual QString EncodeParams(const QString& record);
    virtual int GetSerialNo();
    virtual QString MakeMac(const QString& text);
    virtual bool VerifyResp(const QString& answer);
    virtual bool DecodeResp(const QString& answer);
    virtual bool GetHttpData(const QByteArray& url, QString& answer);
    virtual bool DoHttpRequest(const QString& record, QString& answer);
    virtual bool CanExecute();
    virtual void OnExecuted(bool success);

protected:
    void AppendNetBarIdParam();
    void AddBaseRespFields();
    CRespFieldList makeRecord() const;
    // Whether an HTTP body can be an answer record of this command.
    bool looksLikeRecord(int httpStatus, const QString& answer) const;
    // A text by number through the hooks (the built-in one when they give
    // none), looked up once per command object: a list answer's records
    // share them.
    QString loadText(int id) const;
    // The café key, for the password setters.
    const QString& key() const { return key_; }

    CInputParamList params_;
    CRespFieldList fields_;
    mutable QHash<int, QString> texts_;
    std::vector<CRespFieldList> records_;
    QString tail_;

private:
    void logAnswer(const QString& answer) const;

    const CenterCommandTable& def_;
    QString name_;
    QString key_;
    int idFlag_ = 1;
    int lastSerial_ = 0;
    quint32 netBarId_ = 0;
    int queryMode_ = 0;
    int receiveTimeout_ = 20;
    QString lastError_;
    // The last request found no HTTP library (not a center outage).
    bool noHttpLibrary_ = false;
};
