#pragma once
// CSetPageOfJXC: the store this cash register sells from, chosen among the
// stores of the local table netbarstore, and whether stock-in is paid from
// the counter (template 247). No database or no stores: the list stays
// empty and OK keeps the stored store.

#include "ui/dialogs/localizedpage.h"

class CCashierConfig;
class CNomiDAL;
class QCheckBox;
class QComboBox;

class CSetPageOfJXC : public CLocalizedPropertyPage {
    Q_OBJECT
public:
    enum {
        IDD = 247,
        IDC_COMBO_STORE = 1286,
        IDC_STATIC_STORE = 1486,
        IDC_CHECK_PAYCASH = 1454,
        IDC_STATIC_PAYCASH = 1487,
    };

    explicit CSetPageOfJXC(CCashierConfig* config = nullptr, CNomiDAL* dal = nullptr, QWidget* parent = nullptr);
    ~CSetPageOfJXC() override;

    void OnOK() override;

    QComboBox* StoreList() const { return m_stores; }
    QCheckBox* PayCashBox() const { return m_payCash; }

protected:
    bool OnInitDialog() override;

private:
    void loadStores();

    CCashierConfig& m_config;
    CNomiDAL* m_dal;

    QComboBox* m_stores;
    QCheckBox* m_payCash;
};
