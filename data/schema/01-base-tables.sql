-- Base tables of the café database ("netbar").
--
-- These tables exist before Nomi runs; the café's own installation creates
-- them. This file creates them in a private or demo server, with every column
-- that Nomi reads or writes. Nomi itself creates and alters only its own
-- tables when it starts (core/db/updatedbthread.cpp):
--   created when missing: localconsume, memberupgrade, idreader,
--     storemanagevoucher, storemanagedetail, netbarcashier, checkoutinfo,
--     pendingrowsdone;
--   columns added when missing: activemember.remark, registerBT,
--     dynamicMaxAmount, isLocal, password, netIdAlias, roomMemberId;
--     cashregister.password; checkoutinfo.returnState; credited.category;
--     storetotal.accountYear, accountMonth, netBarId, member.changedAt,
--     shiftcash.LocalDeposit, LocalCostExpense (present below too; the update adds them to databases made before
--     they were);
--     the upload marks of localconsume and checkoutinfo (uploadState,
--     uploadStatus, uploadTime, localconsume.centerMemberId), returned.pending
--     (localconsume also moves to InnoDB);
--   widened at every start: systemconfig.keyValue3 (varchar(500)),
--     member.name (varchar(100)); where narrower, localconsume.netBarId,
--     ClassId, PayType, PCClass (int), serialNum (varchar(50)), termId
--     (varchar(30)), name (varchar(100)) and checkoutinfo.serialNum,
--     personalId, className, userName.
-- The base tables below therefore have the older layout of those columns, so
-- that Nomi's own update brings them up to date.
--
-- Conventions: money in integer cents; text in utf8mb4 (every GBK text fits);
-- times as DATETIME, none as NULL (the server runs MySQL's default sql_mode,
-- which refuses the zero date: no default here is one). Table names are
-- lower case, as a café's database keeps them: Nomi's statements name them
-- so, and a server with lower_case_table_names=0 finds them by that name.

SET NAMES utf8mb4;

-- ---- settings --------------------------------------------------------------

-- One row per setting, found by KeyString.
CREATE TABLE IF NOT EXISTS systemconfig (
    keyId       INT          NOT NULL,
    keyType     VARCHAR(50)  DEFAULT NULL,
    keyName     VARCHAR(100) DEFAULT NULL,
    keyString   VARCHAR(100) NOT NULL DEFAULT '',
    keyValue1   INT          DEFAULT 0,
    keyValue2   INT          DEFAULT 0,
    keyValue3   VARCHAR(250) DEFAULT NULL,
    description VARCHAR(250) DEFAULT NULL,
    PRIMARY KEY (keyId),
    KEY sc_keystring (keyString)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The cash registers (desks) of the café.
CREATE TABLE IF NOT EXISTS cashregister (
    ID                INT         NOT NULL,
    Name              VARCHAR(30) DEFAULT NULL,
    ComputerIP        VARCHAR(50) DEFAULT NULL,
    dutyID            INT         DEFAULT 0,
    NetIdentityManage INT         DEFAULT 0,
    PRIMARY KEY (ID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- ---- member accounts ----------------------------------------------------------

CREATE TABLE IF NOT EXISTS member (
    memberId          INT          NOT NULL,
    netBarId          INT          DEFAULT 0,
    accountNetBarId   INT          DEFAULT 0,
    serialNum         VARCHAR(50)  DEFAULT NULL,
    name              VARCHAR(50)  DEFAULT NULL,
    membername        VARCHAR(50)  DEFAULT NULL,
    sex               INT          DEFAULT 0,
    idType            INT          DEFAULT 0,
    idNumber          VARCHAR(50)  DEFAULT NULL,
    classId           INT          DEFAULT 0,
    cardId            INT          DEFAULT 0,
    deposit           INT          DEFAULT 0,
    costExpense       INT          DEFAULT 0,
    available         INT          DEFAULT 0,
    isMember          INT          DEFAULT 0,
    allowReturn       INT          DEFAULT 0,
    disallowLogout    INT          DEFAULT 0,
    operator          VARCHAR(30)  DEFAULT NULL,
    CashRegisterID    INT          DEFAULT 0,
    operationDateTime DATETIME     DEFAULT NULL,
    startTime         DATETIME     DEFAULT NULL,
    expireTime        DATETIME     DEFAULT NULL,
    -- When the row last changed, on the server's clock, by any statement
    changedAt         DATETIME(6)  NULL DEFAULT CURRENT_TIMESTAMP(6) ON UPDATE CURRENT_TIMESTAMP(6),
    PRIMARY KEY (memberId),
    KEY m_serialnum (serialNum),
    KEY m_idnumber (idNumber),
    KEY m_name (name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Members online at the café (mirror of the online-member list).
CREATE TABLE IF NOT EXISTS activemember (
    memberId         INT          NOT NULL DEFAULT 0,
    netId            VARCHAR(50)  DEFAULT NULL,
    name             VARCHAR(50)  DEFAULT NULL,
    sex              INT          DEFAULT 0,
    idType           INT          DEFAULT 0,
    idNumber         VARCHAR(50)  DEFAULT NULL,
    classId          INT          DEFAULT 0,
    netBarId         INT          DEFAULT 0,
    lastNetBarId     INT          DEFAULT 0,
    refNo            INT          DEFAULT 0,
    payType          INT          DEFAULT 0,
    pcClass          INT          DEFAULT 0,
    termId           VARCHAR(30)  DEFAULT NULL,
    lastRemainAmount INT          DEFAULT 0,
    advancePayment   INT          DEFAULT 0,
    amount           INT          DEFAULT 0,
    creditProcess    VARCHAR(500) DEFAULT NULL,
    PolicyInfo       VARCHAR(100) DEFAULT NULL,
    nextCheckinTime  INT UNSIGNED DEFAULT 0,
    checkinTime      DATETIME     DEFAULT NULL,
    updateTime       DATETIME     DEFAULT NULL,
    activationTime   DATETIME     DEFAULT NULL,
    status           INT          DEFAULT 0,
    isActive         INT          DEFAULT 0,
    KEY am_memberid (memberId),
    KEY am_netid (netId),
    KEY am_termid (termId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The last user seen on each terminal.
CREATE TABLE IF NOT EXISTS lastuser (
    termId     VARCHAR(30) NOT NULL DEFAULT '',
    netId      VARCHAR(50) DEFAULT NULL,
    password   VARCHAR(50) DEFAULT NULL,
    memberId   INT         DEFAULT 0,
    UpdateTime DATETIME    DEFAULT NULL,
    suspend    INT         DEFAULT 0,
    loginStyle INT         DEFAULT 0,
    KEY lu_termid (termId),
    KEY lu_memberid (memberId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- ---- history ---------------------------------------------------------------

CREATE TABLE IF NOT EXISTS credited (
    creditDate     DATETIME    DEFAULT NULL,
    netBarId       INT         DEFAULT 0,
    refNo          INT         DEFAULT 0,
    serialNo       INT         DEFAULT 0,
    memberId       INT         DEFAULT 0,
    creditAmount   INT         DEFAULT 0,
    point          INT         DEFAULT 0,
    creditPresent  INT         DEFAULT 0,
    operator       VARCHAR(30) DEFAULT NULL,
    CashRegisterID INT         DEFAULT 0,
    week           INT         DEFAULT 0,
    classId        INT         DEFAULT 0,
    status         INT         DEFAULT 0,
    category       VARCHAR(10) DEFAULT NULL,
    KEY cr_memberid (memberId),
    KEY cr_creditdate (creditDate)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS cardcredited (
    creditDate     DATETIME    DEFAULT NULL,
    netBarId       INT         DEFAULT 0,
    refNo          INT         DEFAULT 0,
    serialNo       INT         DEFAULT 0,
    memberId       INT         DEFAULT 0,
    creditAmount   INT         DEFAULT 0,
    category       VARCHAR(10) DEFAULT NULL,
    cardSerial     VARCHAR(50) DEFAULT NULL,
    point          INT         DEFAULT 0,
    creditPresent  INT         DEFAULT 0,
    operator       VARCHAR(30) DEFAULT NULL,
    CashRegisterID INT         DEFAULT 0,
    week           INT         DEFAULT 0,
    classId        INT         DEFAULT 0,
    status         INT         DEFAULT 0,
    KEY cc_memberid (memberId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS cardopen (
    operationDateTime DATETIME    DEFAULT NULL,
    netBarId          INT         DEFAULT 0,
    refNo             INT         DEFAULT 0,
    serialNo          INT         DEFAULT 0,
    memberId          INT         DEFAULT 0,
    cardId            INT         DEFAULT 0,
    deposit           INT         DEFAULT 0,
    costExpense       INT         DEFAULT 0,
    operator          VARCHAR(30) DEFAULT NULL,
    CashRegisterID    INT         DEFAULT 0,
    week              INT         DEFAULT 0,
    classId           INT         DEFAULT 0,
    status            INT         DEFAULT 0,
    KEY co_memberid (memberId),
    KEY co_time (operationDateTime)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS returned (
    returnDate     DATETIME    DEFAULT NULL,
    netBarId       INT         DEFAULT 0,
    refNo          INT         DEFAULT 0,
    serialNo       INT         DEFAULT 0,
    memberId       INT         DEFAULT 0,
    CardId         INT         DEFAULT 0,
    returnAmount   INT         DEFAULT 0,
    deposit        INT         DEFAULT 0,
    costExpense    INT         DEFAULT 0,
    roundAmount    INT         DEFAULT 0,
    operator       VARCHAR(30) DEFAULT NULL,
    CashRegisterID INT         DEFAULT 0,
    classId        INT         DEFAULT 0,
    -- 1 while a card return made in local mode waits for the center's answer
    pending        TINYINT     NOT NULL DEFAULT 0,
    KEY rt_memberid (memberId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Stays of members at terminals, as the café's billing records them.
CREATE TABLE IF NOT EXISTS consume (
    netBarId      INT         DEFAULT 0,
    refNo         INT         DEFAULT 0,
    memberId      INT         DEFAULT 0,
    serialNum     VARCHAR(50) DEFAULT NULL,
    termId        VARCHAR(30) DEFAULT NULL,
    pcClass       INT         DEFAULT 0,
    classId       INT         DEFAULT 0,
    checkinTime   DATETIME    DEFAULT NULL,
    checkoutTime  DATETIME    DEFAULT NULL,
    consumeAmount INT         DEFAULT 0,
    KEY cs_memberid (memberId),
    KEY cs_checkin (checkinTime)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- ---- shifts and messages --------------------------------------------------------

CREATE TABLE IF NOT EXISTS shiftcash (
    id                 INT          NOT NULL AUTO_INCREMENT,
    StartDate          DATETIME     DEFAULT NULL,
    EndDate            DATETIME     DEFAULT NULL,
    StandbyAmount      INT          DEFAULT 0,
    Deposit            INT          DEFAULT 0,
    CreditAmount       INT          DEFAULT 0,
    PresentAmount      INT          DEFAULT 0,
    ReturnAmount       INT          DEFAULT 0,
    CardSoldAmount     INT          DEFAULT 0,
    CashSoldAmount     INT          DEFAULT 0,
    CardCreditedAmount INT          DEFAULT 0,
    TotalAmount        INT          DEFAULT 0,
    CostExpense        INT          DEFAULT 0,
    LocalDeposit       INT          DEFAULT 0,
    LocalCostExpense   INT          DEFAULT 0,
    remainAmount       INT          DEFAULT 0,
    Payout             INT          DEFAULT 0,
    CountAmount        INT          DEFAULT 0,
    Operator           VARCHAR(30)  DEFAULT NULL,
    NextOperator       VARCHAR(30)  DEFAULT NULL,
    Description        VARCHAR(250) DEFAULT NULL,
    CashRegisterID     INT          DEFAULT 0,
    PRIMARY KEY (id),
    KEY sh_register_end (CashRegisterID, EndDate)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Messages between the terminals and the desk (side 0: sent by a terminal).
CREATE TABLE IF NOT EXISTS shortmessage (
    id       INT          NOT NULL DEFAULT 0,
    MsgType  INT          DEFAULT 0,
    MemberId INT          DEFAULT 0,
    ip       VARCHAR(50)  DEFAULT NULL,
    TermID   VARCHAR(30)  DEFAULT NULL,
    MsgBody  VARCHAR(500) DEFAULT NULL,
    SendTime DATETIME     DEFAULT NULL,
    side     INT          DEFAULT 0,
    -- A message's once-only key, made when the desk queues it: a message
    -- written again after its answer was lost is stored once.
    MsgKey   VARCHAR(40)  DEFAULT NULL,
    KEY sm_sendtime (SendTime),
    UNIQUE KEY sm_msgkey (MsgKey)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- ---- goods and stock --------------------------------------------------------------

CREATE TABLE IF NOT EXISTS commoditygroup (
    groupId       VARCHAR(10) NOT NULL,
    groupName     VARCHAR(50) DEFAULT NULL,
    parentGroupId VARCHAR(10) DEFAULT NULL,
    PRIMARY KEY (groupId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS commodityunit (
    unitCode VARCHAR(10) NOT NULL,
    unitName VARCHAR(20) DEFAULT NULL,
    PRIMARY KEY (unitCode)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS commodity (
    commodityCode VARCHAR(16)  NOT NULL,
    commodityName VARCHAR(100) DEFAULT NULL,
    shortName     VARCHAR(50)  DEFAULT NULL,
    groupId       VARCHAR(10)  DEFAULT NULL,
    barCode       VARCHAR(50)  DEFAULT NULL,
    statusFlag    VARCHAR(2)   DEFAULT NULL,
    coreFlag      VARCHAR(2)   DEFAULT NULL,
    deliveryFlag  VARCHAR(2)   DEFAULT NULL,
    storeFlag     VARCHAR(2)   DEFAULT NULL,
    purchaseFlag  VARCHAR(2)   DEFAULT NULL,
    storeUnit     VARCHAR(10)  DEFAULT NULL,
    retailUnit    VARCHAR(10)  DEFAULT NULL,
    producerCode  VARCHAR(20)  DEFAULT NULL,
    productCode   VARCHAR(20)  DEFAULT NULL,
    description   VARCHAR(200) DEFAULT NULL,
    image         VARCHAR(200) DEFAULT NULL,
    unitMultiple  INT          DEFAULT 1,
    contractPrice INT          DEFAULT 0,
    unitCost      INT          DEFAULT 0,
    accountType   INT          DEFAULT 0,
    PRIMARY KEY (commodityCode),
    KEY cm_group (groupId),
    KEY cm_barcode (barCode)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Retail price (cents) and points price of each commodity.
CREATE TABLE IF NOT EXISTS retailprice (
    commodityCode VARCHAR(16) NOT NULL,
    price         INT         DEFAULT 0,
    point         INT         DEFAULT 0,
    PRIMARY KEY (commodityCode)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS netbarstore (
    storeId   INT         NOT NULL,
    storeName VARCHAR(50) DEFAULT NULL,
    PRIMARY KEY (storeId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Stock of each commodity in each store.
CREATE TABLE IF NOT EXISTS storetotal (
    storeId        INT         NOT NULL,
    commodityCode  VARCHAR(16) NOT NULL,
    remainQuantity INT         DEFAULT 0,
    accountYear    CHAR(4)     DEFAULT NULL,
    accountMonth   CHAR(2)     DEFAULT NULL,
    netBarId       INT         DEFAULT 0,
    PRIMARY KEY (storeId, commodityCode)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS retailvoucher (
    voucherNo      VARCHAR(20)  NOT NULL,
    oldVoucherNo   VARCHAR(20)  DEFAULT NULL,
    netBarId       INT          DEFAULT 0,
    storeId        INT          DEFAULT 0,
    refNo          INT          DEFAULT 0,
    serialNo       INT          DEFAULT 0,
    payType        INT          DEFAULT 0,
    retailType     INT          DEFAULT 0,
    memberId       INT          DEFAULT 0,
    week           INT          DEFAULT 0,
    classId        INT          DEFAULT 0,
    userId         VARCHAR(30)  DEFAULT NULL,
    voucherTime    DATETIME     DEFAULT NULL,
    description    VARCHAR(200) DEFAULT NULL,
    cashRegisterID INT          DEFAULT 0,
    point          INT          DEFAULT 0,
    accountYear    CHAR(4)      DEFAULT NULL,
    accountMonth   CHAR(2)      DEFAULT NULL,
    voucherStatus  VARCHAR(10)  DEFAULT NULL,
    PRIMARY KEY (voucherNo),
    KEY rv_time (voucherTime)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS retaildetail (
    voucherNo      VARCHAR(20) NOT NULL,
    commodityCode  VARCHAR(16) NOT NULL,
    quantity       INT         DEFAULT 0,
    price          INT         DEFAULT 0,
    amount         INT         DEFAULT 0,
    cost           INT         DEFAULT 0,
    Point          INT         DEFAULT 0,
    returnQuantity INT         DEFAULT 0,
    KEY rd_voucher (voucherNo),
    KEY rd_commodity (commodityCode)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- ---- lookup tables -------------------------------------------------------------

-- Kinds of identity documents.
CREATE TABLE IF NOT EXISTS idtype (
    id   INT         NOT NULL,
    name VARCHAR(50) DEFAULT NULL,
    PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- PC classes: terminal areas and private rooms.
CREATE TABLE IF NOT EXISTS pcclass (
    id   INT         NOT NULL,
    name VARCHAR(50) DEFAULT NULL,
    PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The cafés of the chain, with the rounding rule of each.
CREATE TABLE IF NOT EXISTS netbarinfo (
    netbarId      INT          NOT NULL,
    netBarCaption VARCHAR(100) DEFAULT NULL,
    netBarName    VARCHAR(100) DEFAULT NULL,
    address       VARCHAR(200) DEFAULT NULL,
    manager       VARCHAR(50)  DEFAULT NULL,
    openDate      VARCHAR(20)  DEFAULT NULL,
    parentNetBar  VARCHAR(20)  DEFAULT NULL,
    pcNum         INT          DEFAULT 0,
    tel           VARCHAR(50)  DEFAULT NULL,
    netBarType    INT          DEFAULT 0,
    roundType     INT          DEFAULT 0,
    PRIMARY KEY (netbarId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Member classes: card cost and deposit in cents; isMember 0 = temporary user.
CREATE TABLE IF NOT EXISTS memberclass (
    classId     INT         NOT NULL,
    className   VARCHAR(50) DEFAULT NULL,
    costExpense INT         DEFAULT 0,
    deposit     INT         DEFAULT 0,
    isMember    INT         DEFAULT 0,
    PRIMARY KEY (classId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The terminals (client PCs) of the café and their PC class.
CREATE TABLE IF NOT EXISTS sm_terminfo (
    termId  VARCHAR(30) NOT NULL,
    pcClass INT         DEFAULT 0,
    ip      VARCHAR(50) DEFAULT NULL,
    PRIMARY KEY (termId),
    KEY ti_pcclass (pcClass)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
