/*
 * Offers the stores found in the database and keeps the chosen store's id and the stock-in payment
 * flag in the configuration. OnInitDialog calls loadStores to fill the list, with each entry
 * carrying its store id as item data, and OnOK reads the controls directly, without a data
 * exchange.
 */
#include "mainwnd/settings/setpageofjxc.h"

#include "core/config/cashierconfig.h"
#include "core/db/nomidal.h"
#include "core/log/applog.h"
#include "mainwnd/settings/pagehelpers.h"

#include <QCheckBox>
#include <QComboBox>

using namespace nomi::settings;

CSetPageOfJXC::CSetPageOfJXC(CCashierConfig* config, CNomiDAL* dal, QWidget* parent)
    : CLocalizedPropertyPage(IDD, 0, parent), m_config(config ? *config : *CCashierConfig::GetInstance()),
      m_dal(dal)
{
    setWindowTitle(QStringLiteral("进 销 存"));
    addLabel(this, IDC_STATIC_STORE, QStringLiteral("选择仓库："), 14, 14, 70);
    m_stores = addList(this, IDC_COMBO_STORE, 88, 14, 120);
    addLabel(this, IDC_STATIC_PAYCASH, QStringLiteral("商品入库："), 14, 36, 70);
    m_payCash = addCheck(this, IDC_CHECK_PAYCASH, QStringLiteral("从吧台付款(不选中表示不付款)"), 88, 36, 188);
    setPageSize(this, 344, 200);
}

CSetPageOfJXC::~CSetPageOfJXC() = default;

bool CSetPageOfJXC::OnInitDialog()
{
    const bool result = CLocalizedPropertyPage::OnInitDialog();
    loadStores();
    m_payCash->setChecked(m_config.GetJXCPayCash() != 0);
    return result;
}

void CSetPageOfJXC::loadStores()
{
    CNomiDAL* dal = m_dal ? m_dal : CNomiDAL::GetInstance();
    CADODBConnInfo* conn = nullptr;
    if (!dal->GetDBConnInfo(conn, true))
        return;
    CADORecordset records(conn->GetConn());
    if (records.Open(QStringLiteral("select * from netbarstore"))) {
        const int stored = m_config.GetStoreID();
        for (; !records.IsEOF(); records.MoveNext()) {
            int id = 0;
            QString name;
            // A row without a readable id is skipped, since OnOK would have no id to store; the
            // loop still advances.
            if (!records.GetFieldValue("storeId", id))
                continue;
            records.GetFieldValue("storeName", name);
            // Adding to an empty list selects its first entry by itself. With 7 stored and stores
            // 3 and 5, store 3 would stay selected and OnOK would save it, hence the findData
            // check below.
            m_stores->addItem(name, id);
            if (id == stored)
                m_stores->setCurrentIndex(m_stores->count() - 1);
        }
        // Only the stored store is selected; none matching selects nothing.
        if (m_stores->findData(stored) < 0)
            m_stores->setCurrentIndex(-1);
        records.Close();
    } else {
        CAppLog::GetInstance()->Write(QStringLiteral("The stores of netbarstore could not be read: %1")
                                          .arg(conn->GetConn()->GetErrorDescription()));
    }
    // Reached after a read and after a failed open, so the connection obtained above is released
    // once either way.
    conn->Release();
}

void CSetPageOfJXC::OnOK()
{
    if (!IsInitialised())
        return;
    if (m_stores->currentIndex() >= 0)
        m_config.SetStoreID(m_stores->currentData().toInt());
    m_config.SetJXCPayCash(m_payCash->isChecked() ? 1 : 0);
}
