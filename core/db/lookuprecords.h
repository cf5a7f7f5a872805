#pragma once
// Records of the café's lookup tables: ID-document kinds and PC classes
// (CIdNameInfo), the cafés of the chain (CNetBarInfo) and the member classes
// (CMemberClassInfo, also the member-class record of the login answer).

#include <QString>

struct CIdNameInfo {
    int id = 0;
    QString name;
};

struct CNetBarInfo {
    int netbarid = 0;
    QString netBarCaption;
    QString netBarName;
    QString address;
    QString manager;
    QString openDate;
    QString parentNetBar;
    int pcNum = 0;
    QString tel;
    int netBarType = 0;
};

struct CMemberClassInfo {
    int classId = 0;
    QString className;
    int costExpense = 0;   // card cost, cents
    int deposit = 0;       // cents
    int isMember = 0;      // 0: temporary user
};
