#pragma once
// CComputerList: every terminal of the café, with a key index (term id +
// "+" + IP), an index from a member id to the terminals of that member and a
// display order (term id, case-insensitive). A terminal is named to the rest
// of the program by its index in the list.

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

#include "terminals/computerinfo.h"

class CComputerList {
public:
    // A terminal's key: its term id and IP, which compare and hash as the
    // text term id + "+" + IP, without that text being made.
    struct Key {
        QString termId;
        QString ip;
        friend bool operator==(const Key& a, const Key& b);
        friend size_t qHash(const Key& key, size_t seed);
    };

    struct Counts {
        int total = 0;
        int online = 0;
        int locked = 0;
        int maintenance = 0;
        int suspicious = 0;
        int memberUsers = 0;
        int ordinaryUsers = 0;
        int bundleUsers = 0;
        friend bool operator==(const Counts&, const Counts&) = default;
    };

    int GetCount() const { return int(m_terminals.size()); }
    // Throws std::invalid_argument for an index outside the list.
    const CComputerInfo& GetAt(int index) const;
    bool IsBadIndex(int index) const { return index < 0 || index >= GetCount(); }

    int FindByKey(const QString& termId, const QString& ip) const;
    // The same for a caller that looks the same terminal up again and again
    // (the link, with each terminal's last report): `note` (0 at first) is
    // where the key was found the last time, taken while the index has not
    // been rebuilt since, and noted afresh otherwise.
    int FindByKey(const QString& termId, const QString& ip, quint64& note) const;
    // The first terminal (lowest index) of the member, -1 for none.
    int FindByMemberId(int memberId) const;
    // mode 0: term id contains text; 1: net id contains text; 2: IP ends
    // with text. Case-insensitive, in display order.
    int FindByText(int mode, const QString& text) const;
    bool CopyByMemberId(int memberId, CComputerInfo& out) const;
    void ClearMemberById(int memberId);

    // 1 when appended, 0 when an existing terminal was updated. The record
    // is left as stored (the member's name, source and PC class set); the
    // overload of a temporary moves it into the list.
    int AddOrUpdate(CComputerInfo& record);
    int AddOrUpdate(CComputerInfo&& record);
    // Takes a terminal's status report: the terminal's record (a new one
    // for a key not listed) is filled from the report's fields where it is
    // kept, `adjust` is applied to it, and it is kept as AddOrUpdate keeps a
    // record (the member's name taken, source 2, PC class kept). Texts the
    // report repeats are not copied again. `note` as for FindByKey. Returns
    // 1 when the terminal was added, 0 when it was updated.
    template <class Adjust>
    int TakeReport(const nomi::terminals::StatusRecordFields& fields, quint64& note, Adjust&& adjust)
    {
        const Report report = OpenReport(fields, note);
        try {
            adjust(*report.record);
        } catch (...) {
            CloseReport(report);
            throw;
        }
        return CloseReport(report);
    }

    // 1, or 0 when the index is outside the list. The record's source and
    // PC class are set as stored.
    int UpdateAt(int index, CComputerInfo& record);

    // Starts a full load: empties the list; AddOrUpdate then appends
    // without touching the index until EndFullLoad rebuilds it once.
    void BeginFullLoad();
    void EndFullLoad();

    void RebuildIndex();
    void Clear();

    int GetNextChanged();
    void UpdateAllDisplayStatus();
    void GetCounts(Counts& counts) const;

    // Indexes in display order.
    const QVector<int>& DisplayOrder() const { return m_displayOrder; }

private:
    void TakeMemberName(CComputerInfo& record) const;
    // AddOrUpdate and UpdateAt: the record is copied into the list, or
    // moved with `take`.
    int Put(CComputerInfo& record, bool take);
    int PutAt(int index, CComputerInfo& record, bool take);
    // TakeReport: the record filled (the listed one, or m_newReport) and,
    // for a listed one, its index and member before the report.
    struct Report {
        CComputerInfo* record;
        int index;
        int memberBefore;
    };
    Report OpenReport(const nomi::terminals::StatusRecordFields& fields, quint64& note);
    int CloseReport(const Report& report);
    // Display order: term id, case-insensitive.
    bool DisplayedBefore(int a, int b) const;
    void AddKey(int index);
    void InsertIntoIndex(int index);
    // The member index: a terminal's index under its member id (0, no
    // member, is not kept), the indexes of one member in ascending order.
    void IndexMember(int memberId, int index);
    void UnindexMember(int memberId, int index);
    void RebuildMemberIndex();

    // The counts of the status bar, kept with every change of a terminal:
    // a report must not recount the whole café. The user classes are
    // counted by name and looked up in the configuration when asked.
    struct Tally {
        int online = 0;
        int locked = 0;
        int maintenance = 0;
        int suspicious = 0;
        int bundleUsers = 0;
        QHash<QString, int> inUseByClass;
    };
    void Count(const CComputerInfo& terminal, int sign);

    QVector<CComputerInfo> m_terminals;
    // The record of a report of a terminal not listed yet.
    CComputerInfo m_newReport;
    Tally m_tally;
    QList<int> m_changed;
    QHash<Key, int> m_keyIndex;
    QHash<int, QVector<int>> m_memberIndex;
    QVector<int> m_displayOrder;
    bool m_fullLoad = false;
    // Counts the times the key index was emptied or rebuilt: the other
    // changes of the list leave every key where it is.
    quint32 m_keyGeneration = 1;
    void NewKeyGeneration();
};
